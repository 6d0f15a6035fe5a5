// The password goes on the wire and nowhere else: not into the configuration, not into any
// file, not onto standard output or standard error, not into the demo server's log, and no
// core dump can carry it away.

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "MainWindowFixture.h"
#include "PasswordCanary.h"
#include "UiTestSupport.h"
#include "config/ClientConfig.h"
#include "net/ClientUtil.h"
#include "net/FunctionNumbers.h"
#include "server/DemoBook.h"
#include "server/DemoServer.h"
#include "tests/support/ClientTarget.h"
#include "tests/support/DemoServerTarget.h"
#include "trade/TradeData.h"
#include "trade/TradeUi.h"
#include "ui/HalvornDlg.h"
#include "ui/LockDlg.h"
#include "ui/LoginDlg.h"
#include "ui/QtTradeUi.h"
#include "ui/common/GbkText.h"
#include "ui/pages/ConfirmDlg.h"
#include "ui/pages/CurEntrustDlg.h"
#include "ui/pages/EntrustDlg.h"
#include "ui/skin/SkinList.h"
#include "util/ProcessHardening.h"

namespace fs = std::filesystem;

namespace
{
constexpr const char* kCanary = kPasswordCanary;

constexpr int kWaitMs = 5000;
/// Files bigger than this are not the terminal's; they are not read.
constexpr std::uintmax_t kMaxScannedBytes = 8 * 1024 * 1024;
constexpr int kMaxScannedFiles = 5000;

/// The canary as bytes and as UTF-16 (what a Qt string would leave behind).
std::vector<std::string> CanaryForms()
{
    std::string wide;
    for (const char c : std::string_view(kCanary)) {
        wide.push_back(c);
        wide.push_back('\0');
    }
    return {kCanary, wide};
}

bool HoldsCanary(std::string_view text)
{
    for (const std::string& form : CanaryForms())
        if (text.find(form) != std::string_view::npos)
            return true;
    return false;
}

std::string ReadWholeFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// Files below root, written since `since`, that hold the canary (skipping `except`).
std::vector<std::string> FilesHoldingCanary(const fs::path& root,
                                            fs::file_time_type since = fs::file_time_type::min(),
                                            const fs::path& except = {})
{
    std::vector<std::string> found;
    std::error_code error;
    int scanned = 0;
    for (auto it = fs::recursive_directory_iterator(
             root, fs::directory_options::skip_permission_denied, error);
         !error && it != fs::recursive_directory_iterator() && scanned < kMaxScannedFiles;
         it.increment(error), ++scanned) {
        const fs::path& path = it->path();
        if (!except.empty() && path == except) {
            it.disable_recursion_pending();
            continue;
        }
        std::error_code ignored;
        if (!it->is_regular_file(ignored) || it->file_size(ignored) > kMaxScannedBytes ||
            it->last_write_time(ignored) < since)
            continue;
        if (HoldsCanary(ReadWholeFile(path)))
            found.push_back(path.string());
    }
    return found;
}

/// Sends standard output and standard error into files while it lives; what was written
/// comes back through Output().
class CapturedOutput
{
public:
    CapturedOutput()
    {
        std::fflush(stdout);
        std::fflush(stderr);
        m_path = m_dir.path().toStdString() + "/output";
        const int file = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        EXPECT_GE(file, 0);
        for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
            m_saved.push_back(::dup(fd));
            ::dup2(file, fd);
        }
        ::close(file);
    }
    ~CapturedOutput() { Restore(); }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    /// Puts the real outputs back; then the captured text can be read.
    void Restore()
    {
        if (m_saved.empty())
            return;
        std::fflush(stdout);
        std::fflush(stderr);
        const int fds[] = {STDOUT_FILENO, STDERR_FILENO};
        for (std::size_t i = 0; i < m_saved.size(); ++i) {
            ::dup2(m_saved[i], fds[i]);
            ::close(m_saved[i]);
        }
        m_saved.clear();
    }
    std::string Output() const { return ReadWholeFile(m_path); }

private:
    QTemporaryDir m_dir;
    std::string m_path;
    std::vector<int> m_saved;
};

/// Writes the built-in demo book with the main account's password replaced by the canary
/// into the folder; returns the file's path (empty, with a failure, when it cannot).
std::string WriteCanaryBook(const std::string& folder)
{
    std::string book(BuiltInDemoBookJson());
    const std::string from = std::string("\"password\": \"") + DemoAccounts::kMainPassword + "\"";
    const std::size_t at = book.find(from);
    EXPECT_NE(at, std::string::npos) << "the book names the main account's password";
    if (at == std::string::npos)
        return {};
    book.replace(at, from.size(), std::string("\"password\": \"") + kCanary + "\"");
    const std::string path = folder + "/book.json";
    std::ofstream(path, std::ios::binary) << book;
    return path;
}

/// The built-in demo book with the main account's password replaced by the canary; it
/// keeps every line the demo server that serves it logs, and notes which requests carried
/// the canary.
class CanaryBook
{
public:
    CanaryBook() : m_path(WriteCanaryBook(m_bookDir.path().toStdString())) {}

    /// Options of a demo server that serves this book and reports here (so this object
    /// outlives the server).
    DemoServerOptions ServerOptions()
    {
        DemoServerOptions options;
        options.bookPath = m_path;
        options.logSink = [this](const std::string& line) {
            const std::lock_guard<std::mutex> hold(m_mutex);
            m_log += line;
            m_log += '\n';
        };
        options.requestObserver = [this](int32_t funId, const std::string& payload) {
            if (HoldsCanary(payload)) {
                const std::lock_guard<std::mutex> hold(m_mutex);
                m_carriers.insert(funId);
            }
        };
        return options;
    }

    std::string Log() const
    {
        const std::lock_guard<std::mutex> hold(m_mutex);
        return m_log;
    }
    /// Function numbers of the requests whose payload held the canary.
    std::set<int32_t> Carriers() const
    {
        const std::lock_guard<std::mutex> hold(m_mutex);
        return m_carriers;
    }

private:
    QTemporaryDir m_bookDir;
    std::string m_path;
    mutable std::mutex m_mutex;
    std::string m_log;
    std::set<int32_t> m_carriers;
};

std::string BoxTexts(const MessageRecorder& boxes)
{
    std::string texts;
    for (const QString& text : boxes.Texts())
        texts += text.toStdString() + "\n";
    return texts;
}

// ---------------------------------------------------------------------------------------

TEST(CoreDumpTest, AfterTheSwitchTheCoreLimitIsZeroAndTheProcessIsNotDumpable)
{
    // In a child, so that this test program keeps its own settings.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int failures = 0;
        if (!DisableCoreDumps())
            failures |= 1;
        rlimit limit{};
        if (::getrlimit(RLIMIT_CORE, &limit) != 0 || limit.rlim_cur != 0 || limit.rlim_max != 0)
            failures |= 2;
        if (::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0)
            failures |= 4;
        // Nothing later in the process can turn the limit up again (without privileges:
        // root could, and the dumpable flag still holds for root).
        const rlimit raise{RLIM_INFINITY, RLIM_INFINITY};
        if (::geteuid() != 0 && ::setrlimit(RLIMIT_CORE, &raise) == 0)
            failures |= 8;
        ::_exit(failures);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: call failed, 2: core limit not 0, 4: still "
                                         "dumpable, 8: limit could be raised again";
}

/// A full run of the terminal against the demo server with the canary as the password.
class PasswordHygieneTest : public MainWindowTesting::MainWindowTest
{
protected:
    void SetUp() override
    {
        m_started = fs::file_time_type::clock::now() - std::chrono::seconds(2);
        MainWindowTest::SetUp();
    }

    void TearDown() override
    {
        MainWindowTest::TearDown();
        m_server.reset(); // it reports into m_canary
    }

    DemoServerOptions ServerOptions() override { return m_canary.ServerOptions(); }

    /// Logs in through the login dialog; a wrong check code first, then the right one.
    bool LogIn()
    {
        return SubmitLogin(DemoAccounts::kMainAccount, kCanary, QStringLiteral("ZZ")) &&
               MainWindowTest::LogIn(DemoAccounts::kMainAccount, kCanary);
    }

    /// Locks, types a wrong password, then the right one.
    bool LockAndUnlock()
    {
        return MainWindowTest::LockAndUnlock(
            [](CLockDlg& lock) {
                auto* const edit = Child<QLineEdit>(lock, "lockPasswordEdit");
                auto* const unlock = Child<QPushButton>(lock, "unlockButton");
                ASSERT_TRUE(edit && unlock);
                TypeText(edit, QStringLiteral("not-the-password"));
                QTest::mouseClick(unlock, Qt::LeftButton);
            },
            kCanary);
    }

    fs::file_time_type m_started;
    CanaryBook m_canary;
};

TEST_F(PasswordHygieneTest, LoginOrderCancelAndLockLeaveThePasswordOnlyOnTheWire)
{
    const QString code = QStringLiteral("1000012");
    bool reachedTheEnd = false;
    CapturedOutput output;
    const int result = Run([&] {
        ASSERT_TRUE(LogIn());

        // An exercise order, confirmed.
        CEntrustDlg& entrust = *m_window->EntrustPage();
        auto* const positions = Child<CSkinListCtrl>(entrust, "positionList");
        ASSERT_NE(positions, nullptr);
        const int position = FindRow(*positions, 1, code);
        ASSERT_GE(position, 0);
        CConfirmDlg* const confirm = OpenConfirmation(position);
        ASSERT_TRUE(confirm && confirm->isVisible());
        QTest::mouseClick(Child<QPushButton>(*confirm, "confirmButton"), Qt::LeftButton);
        const QString orderNo = QString::fromStdString(confirm->EntrustReply().entrust_no());
        ASSERT_FALSE(orderNo.isEmpty());
        QCoreApplication::sendPostedEvents();

        // The order cancelled from today's orders.
        QTest::mouseClick(Child<QPushButton>(*m_window, "curEntrustTabButton"), Qt::LeftButton);
        auto* const orders = Child<CSkinListCtrl>(*m_window->CurEntrustPage(), "entrustList");
        ASSERT_NE(orders, nullptr);
        const int orderRow = FindRow(*orders, 2, orderNo);
        ASSERT_GE(orderRow, 0);
        ClickRow(*orders, orderRow);
        QTest::mouseClick(Child<QPushButton>(*m_window->CurEntrustPage(), "cancelEntrustButton"),
                          Qt::LeftButton);
        QCoreApplication::sendPostedEvents();

        EXPECT_TRUE(LockAndUnlock());

        // What served its purpose keeps no copy: the login dialog's request and box, the
        // order's and the cancel's requests. The trading context holds the one copy.
        EXPECT_TRUE(m_window->LoginDialog()->LoginRequest().password().empty());
        EXPECT_TRUE(Child<QLineEdit>(*m_window->LoginDialog(), "passwordEdit")->text().isEmpty());
        EXPECT_TRUE(confirm->EntrustRequest().password().empty());
        EXPECT_TRUE(m_window->CurEntrustPage()->CancelRequest().password().empty());
        EXPECT_EQ(g_TradeData.m_login.password, kCanary);
        reachedTheEnd = true;
        m_window->close();
    });
    output.Restore();

    EXPECT_TRUE(reachedTheEnd);
    EXPECT_EQ(result, CHalvornDlg::kResultOk);
    // The run went as meant: the orders went through and the wrong unlock was refused.
    const std::string boxes = BoxTexts(m_boxes);
    EXPECT_NE(boxes.find("委托成功"), std::string::npos) << boxes;
    EXPECT_NE(boxes.find("撤单委托成功"), std::string::npos) << boxes;
    EXPECT_NE(boxes.find("解锁密码不正确"), std::string::npos) << boxes;
    EXPECT_NE(boxes.find("验证码错误"), std::string::npos) << boxes;

    // The wire: the login, the order, the cancel and the queries carried the password.
    const std::set<int32_t> carriers = m_canary.Carriers();
    for (const int32_t funId : {kFunLogin, kFunEntrust, kFunCanEntrust, kFunQryEntrust})
        EXPECT_EQ(carriers.count(funId), 1u) << "function " << funId;

    // Nowhere else.
    EXPECT_FALSE(HoldsCanary(boxes)) << "a message box shows the password";
    const std::string captured = output.Output();
    EXPECT_FALSE(HoldsCanary(captured)) << "standard output or error holds the password";
    // Failures inside the run were reported into the capture; show them (the password
    // never: the run's output is shown only when it does not hold it).
    if (HasFailure() && !HoldsCanary(captured))
        std::fprintf(stderr, "output of the run:\n%s\n", captured.c_str());
    EXPECT_FALSE(m_canary.Log().empty()) << "the server logged the run";
    EXPECT_FALSE(HoldsCanary(m_canary.Log())) << "the server's log holds the password";
    EXPECT_EQ(FilesHoldingCanary(m_config.Path()), std::vector<std::string>{});
    EXPECT_EQ(FilesHoldingCanary(fs::current_path(), m_started), std::vector<std::string>{});
    const CClientConfig written = m_config.Reread();
    EXPECT_EQ(written.GetClientID(), DemoAccounts::kMainAccount) << "the account is remembered";
}

/// A login that does not succeed, whatever the reason, leaves the remembered account and
/// the remember flag as they were, on disk byte for byte.
TEST(RefusedLoginTest, LeavesTheRememberedAccountAndFlagAsTheyWere)
{
    const struct
    {
        const char* name;
        FaultMode fault;
        bool serverUp;
    } refusals[] = {
        {"WrongPassword", FaultMode::None, true},
        {"Refused", FaultMode::Refuse, true},
        {"NoToken", FaultMode::NoToken, true},
        {"NoServer", FaultMode::None, false},
    };
    const char* const files[] = {
        "[ClientID]\nISRECORD = true\nCLIENTID = 20005678\n",
        "[TradeSrv]\nIP = 127.0.0.1\n\n[ClientID]\n; who logged in last\nISRECORD = false\n"
        "CLIENTID = 20005678\n",
    };
    MessageRecorder boxes;
    MessageCatcher mainWindow;
    SetTransportTimeouts({std::chrono::milliseconds(500), std::chrono::milliseconds(3000)});
    for (const auto& refusal : refusals) {
        for (const char* const file : files) {
            SCOPED_TRACE(testing::Message() << refusal.name << " / " << file);
            TestSupport::ResetSessionToken();
            g_TradeData.m_login.password.clear();
            const ScopedTempConfig config(file);
            FaultOptions fault;
            fault.mode = refusal.fault;
            DemoServerOptions options;
            options.fault = fault;
            std::unique_ptr<DemoServer> server = TestSupport::StartDemoServer(std::move(options));
            ASSERT_NE(server, nullptr);
            const uint16_t port = server->Port();
            if (!refusal.serverUp)
                server.reset();
            const std::string iniPath = config.Path() + "/config/ClientConfig.ini";
            // The address is set before the bytes are taken: the login is what must not
            // write anything.
            g_ClientConfig.SetTradeSrvPort(std::to_string(port));
            const std::string before = ReadWholeFile(iniPath);

            CLoginDlg dialog;
            dialog.show();
            auto* const user = Child<QLineEdit>(dialog, "userNameEdit");
            auto* const secret = Child<QLineEdit>(dialog, "passwordEdit");
            auto* const code = Child<QLineEdit>(dialog, "checkCodeEdit");
            ASSERT_TRUE(user && secret && code);
            user->clear();
            TypeText(user, QString::fromLatin1(DemoAccounts::kMainAccount));
            TypeText(secret, QString::fromLatin1(kCanary));
            TypeText(code, QString::fromStdString(dialog.CheckCode()));
            QTest::mouseClick(Child<QPushButton>(dialog, "loginButton"), Qt::LeftButton);

            ASSERT_FALSE(boxes.Texts().empty());
            EXPECT_TRUE(boxes.Texts().back().startsWith(QStringLiteral("登录失败,错误原因:")));
            EXPECT_FALSE(HoldsCanary(BoxTexts(boxes)));
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_TRUE(g_TradeData.m_login.password.empty());
            EXPECT_EQ(ReadWholeFile(iniPath), before);
            const CClientConfig reread = config.Reread();
            EXPECT_EQ(reread.GetClientID(), "20005678");
            EXPECT_EQ(reread.GetIsRecord(),
                      std::string_view(file).find("false") == std::string_view::npos);
            EXPECT_EQ(FilesHoldingCanary(config.Path()), std::vector<std::string>{});
        }
    }
    SetTransportTimeouts(TransportTimeouts{});
}
} // namespace

// After login, an order, a cancel, a wrong and a right unlock, the terminal keeps at most two
// copies of the password anywhere in its writable memory, freed memory and stacks
// included: the trading context's, which the lock and the requests need, and at most one
// that the toolkit keeps out of reach. The server runs in a process of its own so that its
// copies do not count; the probe types the password key by key, so it makes none itself.
TEST(PasswordAtRestTest, TheTerminalKeepsAtMostTwoCopiesAfterTheDay)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const std::string folder = work.path().toStdString();
    const std::string book = WriteCanaryBook(folder);
    ASSERT_FALSE(book.empty());

    QProcess server;
    server.setProgram(QStringLiteral(HALVORN_DEMO_SERVER));
    server.setArguments({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--book"),
                         QString::fromStdString(book), QStringLiteral("--quiet")});
    server.start();
    ASSERT_TRUE(server.waitForStarted(kWaitMs));
    QString announced;
    const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    QRegularExpressionMatch match;
    for (int i = 0; i < 50 && !match.hasMatch(); ++i) {
        server.waitForReadyRead(100);
        announced += QString::fromUtf8(server.readAllStandardOutput());
        match = listening.match(announced);
    }
    ASSERT_TRUE(match.hasMatch()) << announced.toStdString();

    CClientConfig config(folder);
    config.SetTradeSrvIP("127.0.0.1");
    config.SetTradeSrvPort(match.captured(1).toStdString());
    ASSERT_EQ(config.SaveConfig(), 0);

    QProcess probe;
    probe.setProgram(QStringLiteral(HALVORN_PASSWORD_PROBE));
    probe.setWorkingDirectory(work.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    probe.setProcessEnvironment(environment);
    probe.start();
    const bool ended = probe.waitForFinished(60000);
    if (!ended) {
        probe.kill();
        probe.waitForFinished(kWaitMs);
    }
    server.terminate();
    server.waitForFinished(kWaitMs);
    ASSERT_TRUE(ended) << "the probe did not end";
    const QString report = QString::fromUtf8(probe.readAllStandardOutput());
    EXPECT_EQ(probe.exitCode(), 0) << report.toStdString();
    if (report.startsWith(QStringLiteral("skipped")))
        GTEST_SKIP() << report.toStdString();
    const QRegularExpressionMatch counted =
        QRegularExpression(QStringLiteral("^copies (\\d+)$"), QRegularExpression::MultilineOption)
            .match(report);
    ASSERT_TRUE(counted.hasMatch()) << report.toStdString();
    EXPECT_LE(counted.captured(1).toInt(), 2) << report.toStdString();
}

// Emptying a password box overwrites its characters where the box keeps them, so the text
// the box lets go of holds nothing: a copy that shares the box's buffer sees only zeros.
TEST(EraseTextTest, OverwritesTheCharactersWhereTheBoxKeepsThem)
{
    QLineEdit box;
    box.setEchoMode(QLineEdit::Password);
    TypeText(&box, QStringLiteral("typed-secret"));
    const QString shared = box.text();
    ASSERT_EQ(shared.size(), 12);
    EraseText(box);
    EXPECT_TRUE(box.text().isEmpty());
    EXPECT_EQ(shared, QString(12, QChar(u'\0')));
}
