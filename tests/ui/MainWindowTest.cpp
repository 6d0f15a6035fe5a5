/*
 * Drives the main trade window through Qt test events against a demo server, with each test
 * putting its checks in a lambda that Run executes while the window runs, then returns the
 * window's result code. The fixture shares m_window, m_boxes (recorded message-box requests and a
 * scripted answer), m_server (fault injection) and g_TradeData (the records the lists are filled
 * from). Most tests call LogIn first, check visibility, registry, layout or keys, and end the run
 * by reject, close or Escape, then assert Ok or Cancel. AWorkingDay is reused by three fixtures:
 * the plain one, one where client and server load another cipher library, and one over TLS. The
 * derived fixtures change g_ClientConfig before the base SetUp and reset it after the base
 * TearDown.
 */
#include <QApplication>
#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "MainWindowFixture.h"
#include "UiTestSupport.h"
#include "net/FunctionNumbers.h"
#include "server/DemoServer.h"
#include "tests/support/ClientTarget.h"
#include "tests/support/DemoServerTarget.h"
#include "tests/support/TlsTestPeers.h"
#include "trade/TradeData.h"
#include "trade/TradeUi.h"
#include "ui/HalvornDlg.h"
#include "ui/LockDlg.h"
#include "ui/LoginDlg.h"
#include "ui/QtTradeUi.h"
#include "ui/pages/ConfirmDlg.h"
#include "ui/pages/CurEntrustDlg.h"
#include "ui/pages/EntrustDlg.h"
#include "ui/pages/HisEntrustDlg.h"
#include "ui/skin/SkinList.h"

namespace
{
using namespace MainWindowTesting;

// Before login, the only visible top-level widget is the login dialog. The main window stays
// hidden with an empty geometry, and BringForward targets the login dialog. Closing the login
// dialog ends the run with kResultOk and no prompt, unlike closing the logged-in window.
TEST_F(MainWindowTest, BeforeLoginOnlyTheLoginDialogShowsAndClosingItEndsTheRun)
{
    // An ASSERT inside the lambda only returns from the lambda, so this flag, set at the end of
    // the body, shows afterwards that every check was reached.
    bool checked = false;
    const int result = Run([&] {
        CLoginDlg* const login = m_window->LoginDialog();
        ASSERT_NE(login, nullptr);
        std::vector<QWidget*> visible;
        for (QWidget* const window : QApplication::topLevelWidgets())
            if (window->isVisible())
                visible.push_back(window);
        // Comparing whole vectors proves that exactly one top-level widget is visible, not merely
        // that the login dialog is among them.
        EXPECT_EQ(visible, std::vector<QWidget*>{login});
        EXPECT_FALSE(m_window->isVisible());
        EXPECT_EQ(m_window->geometry(), QRect(0, 0, 0, 0));
        EXPECT_EQ(m_window->WindowToBringForward(), login);
        // The spy is created just before the call, so it counts only the emission caused by this
        // BringForward.
        const QSignalSpy forward(m_window.get(), &CHalvornDlg::BroughtForward);
        m_window->BringForward();
        ASSERT_EQ(forward.count(), 1);
        EXPECT_EQ(forward.at(0).at(0).value<QWidget*>(), login);
        EXPECT_FALSE(m_window->isVisible()) << "the window itself stays hidden";
        checked = true;
        login->close();
    });
    EXPECT_TRUE(checked);
    EXPECT_EQ(result, CHalvornDlg::kResultOk);
    EXPECT_TRUE(m_boxes.Requests().empty()) << "no prompt";
    EXPECT_TRUE(m_window->IsEnded());
}

// The login dialog is on the screen first; the hidden window's pages follow right after its
// first paint, registered as ever, before anyone could have typed a login.
TEST_F(MainWindowTest, TheLoginDialogPaintsBeforeThePagesAreBuiltAndThePagesFollowAtOnce)
{
    // An event filter that runs its callback once, on the first Paint event of the watched widget.
    class PaintSpy : public QObject
    {
    public:
        explicit PaintSpy(std::function<void()> onPaint) : m_onPaint(std::move(onPaint)) {}

    protected:
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint && m_onPaint)
                std::exchange(m_onPaint, {})();
            // Returning false lets the paint go through to the dialog.
            return false;
        }

    private:
        std::function<void()> m_onPaint;
    };

    bool painted = false;
    // The flag starts true, so the later EXPECT_FALSE fails both when the pages already existed
    // and when no paint ever set it.
    bool pagesAtFirstPaint = true;
    bool checked = false;
    const int result = Run([&] {
        CLoginDlg* const login = m_window->LoginDialog();
        ASSERT_NE(login, nullptr);
        PaintSpy spy([&] {
            painted = true;
            pagesAtFirstPaint = m_window->EntrustPage() != nullptr;
        });
        // The filter is installed before control returns to the event loop, so the dialog's first
        // paint cannot be missed. The spy lives on this lambda's stack and is removed before it
        // goes out of scope.
        login->installEventFilter(&spy);
        // qWaitFor spins the event loop until the pages exist or kWaitMs passes, which also lets
        // the login dialog paint.
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_window->EntrustPage() != nullptr; }, kWaitMs));
        login->removeEventFilter(&spy);
        EXPECT_TRUE(painted);
        EXPECT_FALSE(pagesAtFirstPaint) << "the pages were built before the login dialog painted";

        // The array order follows the registry ids: id 0 is the current-orders page, 1 the history
        // page and 2 the exercise page.
        const QWidget* const pages[] = {m_window->CurEntrustPage(), m_window->HisEntrustPage(),
                                        m_window->EntrustPage()};
        for (int32_t id = 0; id < 3; ++id) {
            DialogInstance* record = nullptr;
            ASSERT_TRUE(m_window->Registry().FindById(id, record) && record) << id;
            EXPECT_EQ(record->GetDialog(), pages[id]) << id;
        }
        // isVisibleTo is relative to the still hidden window, so the exercise page is the one that
        // will show once the window does.
        EXPECT_TRUE(m_window->EntrustPage()->isVisibleTo(m_window.get()));
        EXPECT_FALSE(m_window->CurEntrustPage()->isVisibleTo(m_window.get()));
        EXPECT_FALSE(m_window->HisEntrustPage()->isVisibleTo(m_window.get()));
        EXPECT_TRUE(Button("entrustTabButton")->isChecked());
        EXPECT_FALSE(m_window->isVisible());
        checked = true;
        login->close();
    });
    EXPECT_TRUE(checked);
    EXPECT_EQ(result, CHalvornDlg::kResultOk);
}

// After a successful login the window is maximised on the exercise page, greets the user and
// becomes the BringForward target. The list data arrive through three ready messages handled after
// the login message.
TEST_F(MainWindowTest, LoginShowsTheExercisePageMaximisedAndFillsTheListsAfterTheHandler)
{
    bool checked = false;
    const int result = Run([&] {
        ASSERT_TRUE(LogIn());
        EXPECT_TRUE(m_window->isMaximized());
        EXPECT_TRUE(m_window->EntrustPage()->isVisible());
        EXPECT_FALSE(m_window->CurEntrustPage()->isVisible());
        EXPECT_FALSE(m_window->HisEntrustPage()->isVisible());
        EXPECT_TRUE(Button("entrustTabButton")->isChecked());
        EXPECT_FALSE(Button("curEntrustTabButton")->isChecked());
        EXPECT_FALSE(Button("hisEntrustTabButton")->isChecked());
        EXPECT_EQ(Child<QLabel>(*m_window, "greetingLabel")->text(), QStringLiteral("您好，张伟"));
        EXPECT_EQ(m_window->WindowToBringForward(), m_window.get());
        EXPECT_TRUE(m_boxes.Requests().empty());
        // Minimising first lets BringForward prove that it restores the window to its maximised
        // state.
        m_window->showMinimized();
        const QSignalSpy forward(m_window.get(), &CHalvornDlg::BroughtForward);
        m_window->BringForward();
        ASSERT_EQ(forward.count(), 1);
        EXPECT_EQ(forward.at(0).at(0).value<QWidget*>(), m_window.get());
        EXPECT_FALSE(m_window->isMinimized()) << "restored";
        EXPECT_TRUE(m_window->isMaximized()) << "as it was";

        // Nothing was filled by the time the login handler returned; then the ready
        // messages fill one list each, in the order the queries ran.
        const auto& handled = m_window->HandledMessages();
        // Each handled record keeps the row counts at the time of handling. Four records means the
        // login message plus one ready message for each of the three lists.
        ASSERT_EQ(handled.size(), 4u);
        EXPECT_EQ(handled[0].message, WM_LOGIN_SUCCESS);
        EXPECT_EQ(handled[0].curRows + handled[0].hisRows + handled[0].posRows, 0);
        EXPECT_EQ(handled[1].message, WM_CURENTRUST_READY);
        EXPECT_GT(handled[1].curRows, 0);
        EXPECT_EQ(handled[1].hisRows + handled[1].posRows, 0);
        EXPECT_EQ(handled[2].message, WM_HISENTRUST_READY);
        EXPECT_GT(handled[2].hisRows, 0);
        EXPECT_EQ(handled[2].posRows, 0);
        EXPECT_EQ(handled[3].message, WM_POSITION_READY);
        EXPECT_GT(handled[3].posRows, 0);
        // The final counts match g_TradeData, so each list shows every record of its kind.
        EXPECT_EQ(m_window->CurRows(), static_cast<int>(g_TradeData.m_curEntrusts.size()));
        EXPECT_EQ(m_window->HisRows(), static_cast<int>(g_TradeData.m_hisEntrusts.size()));
        EXPECT_EQ(m_window->PosRows(), static_cast<int>(g_TradeData.m_positions.size()));
        checked = true;
        // Escape on a window control ends the run with kResultCancel, as a later test checks.
        QTest::keyClick(Button("lockButton"), Qt::Key_Escape);
    });
    EXPECT_TRUE(checked);
    EXPECT_EQ(result, CHalvornDlg::kResultCancel);
}

// One query refused: its own box, its list stays empty, the others fill, the window
// comes up all the same.
TEST_F(MainWindowTest, AFailedQueryShowsItsBoxAndTheOthersStillFill)
{
    // Each function number is paired with the prefix its failure box puts before the server's
    // reason text.
    const struct
    {
        int32_t funId;
        const char* prefix;
    } cases[] = {
        {kFunQryEntrust, "查询委托列表失败,错误原因:"},
        {kFunQryHisEntrust, "查询历史委托列表失败,错误原因:"},
        {kFunQryPosCode, "查询失败,错误原因:"},
    };
    const QString reason = QStringLiteral("柜台暂停服务");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.funId);
        // Each case gets a fresh window, an empty box log, a reset session token and cleared trade
        // data, so nothing from the previous case is carried over.
        NewWindow();
        m_boxes.Clear();
        TestSupport::ResetSessionToken();
        g_TradeData.ClearAll();
        // The server refuses only this function number and returns the reason as the refusal text.
        FaultOptions fault;
        fault.mode = FaultMode::Refuse;
        fault.funId = c.funId;
        fault.refuseText = reason.toStdString();
        m_server->SetFault(fault);

        const int result = Run([&] {
            ASSERT_TRUE(LogIn());
            EXPECT_TRUE(m_window->isMaximized());
            // Positions are asked for one shareholder account at a time, each with its box.
            const std::size_t boxes =
                c.funId == kFunQryPosCode ? g_TradeData.m_stockAccounts.size() : 1;
            // The expected list holds the same text, prefix plus reason, once per box; for
            // example, three boxes for positions when there are three shareholder accounts.
            EXPECT_EQ(m_boxes.Texts(),
                      std::vector<QString>(boxes, QString::fromUtf8(c.prefix) + reason));
            // Comparing the two booleans checks that a list is empty exactly when its own query
            // was refused and is filled otherwise.
            EXPECT_EQ(m_window->CurRows() == 0, c.funId == kFunQryEntrust);
            EXPECT_EQ(m_window->HisRows() == 0, c.funId == kFunQryHisEntrust);
            EXPECT_EQ(m_window->PosRows() == 0, c.funId == kFunQryPosCode);
            m_window->reject();
        });
        EXPECT_EQ(result, CHalvornDlg::kResultCancel);
        // The fault is cleared after every case, so the next case and later tests see a normal
        // server.
        m_server->SetFault(FaultOptions{});
    }
}

TEST_F(MainWindowTest, EachTabShowsExactlyItsPageAndChecksOnlyItsButton)
{
    bool checked = false;
    const int result = Run([&] {
        ASSERT_TRUE(LogIn());
        QWidget* const pages[] = {m_window->EntrustPage(), m_window->CurEntrustPage(),
                                  m_window->HisEntrustPage()};
        const char* const tabs[] = {"entrustTabButton", "curEntrustTabButton",
                                    "hisEntrustTabButton"};
        // The tab buttons must be in one exclusive QButtonGroup; the checks below rely on only one
        // of them being checked at a time.
        ASSERT_TRUE(Button(tabs[0])->group() && Button(tabs[0])->group()->exclusive());
        // The sequence visits every tab, repeats some and goes back to earlier ones. It ends on
        // tab 1, the current-orders tab, which the assertion after the loop relies on.
        for (const int clicked : {1, 2, 0, 2, 1}) {
            SCOPED_TRACE(tabs[clicked]);
            QTest::mouseClick(Button(tabs[clicked]), Qt::LeftButton);
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(pages[i]->isVisible(), i == clicked)
                    << pages[i]->objectName().toStdString();
                EXPECT_EQ(Button(tabs[i])->isChecked(), i == clicked) << tabs[i];
            }
        }
        // The registry unchecks the checked button of the exclusive group too.
        ASSERT_TRUE(Button("curEntrustTabButton")->isChecked());
        // Switching pages through the registry by id rather than by a click must still uncheck the
        // previously checked tab.
        m_window->Registry().ShowOnly(CHalvornDlg::kEntrustPageId);
        EXPECT_FALSE(Button("curEntrustTabButton")->isChecked());
        EXPECT_FALSE(m_window->CurEntrustPage()->isVisible());
        checked = true;
        m_window->reject();
    });
    EXPECT_TRUE(checked);
    EXPECT_EQ(result, CHalvornDlg::kResultCancel);
}

// An order waiting in its confirmation goes out of sight with the window and comes back.
TEST_F(MainWindowTest, LockHidesTheWindowAndUnlockShowsItAgain)
{
    bool checked = false;
    const int result = Run([&] {
        ASSERT_TRUE(LogIn());
        // A confirmation can only be opened when the position list has rows.
        ASSERT_GT(m_window->PosRows(), 0);
        CConfirmDlg* const confirm = OpenConfirmation(0);
        ASSERT_TRUE(confirm->isVisible());

        bool hiddenWhileLocked = false;
        // The callback runs while the lock dialog is up, before LockAndUnlock unlocks, so the
        // state there reflects the locked window.
        EXPECT_TRUE(LockAndUnlock([&](CLockDlg& lock) {
            // This is captured inside the callback because after unlocking the window and the
            // confirmation are visible again.
            hiddenWhileLocked = !m_window->isVisible() && !confirm->isVisible() && lock.isVisible();
            EXPECT_EQ(m_window->WindowToBringForward(), &lock);
            const QSignalSpy forward(m_window.get(), &CHalvornDlg::BroughtForward);
            m_window->BringForward();
            ASSERT_EQ(forward.count(), 1);
            EXPECT_EQ(forward.at(0).at(0).value<QWidget*>(), &lock);
            EXPECT_FALSE(m_window->isVisible()) << "the data stay behind the lock";
        }));
        EXPECT_TRUE(hiddenWhileLocked);
        EXPECT_TRUE(m_window->isVisible());
        EXPECT_TRUE(m_window->isMaximized());
        EXPECT_TRUE(confirm->isVisible()) << "the order still waits";
        EXPECT_EQ(m_window->WindowToBringForward(), m_window.get());
        // Cancelling the waiting confirmation must not produce any box; an empty log shows that no
        // order was sent.
        QTest::mouseClick(Child<QPushButton>(*confirm, "cancelConfirmButton"), Qt::LeftButton);
        EXPECT_TRUE(m_boxes.Requests().empty()) << "nothing sent";
        checked = true;
        m_window->reject();
    });
    EXPECT_TRUE(checked);
    EXPECT_EQ(result, CHalvornDlg::kResultCancel);
}

TEST_F(MainWindowTest, CloseAsksAndCancelKeepsItRunningOkEndsTheRun)
{
    bool keptRunning = false;
    const int result = Run([&] {
        ASSERT_TRUE(LogIn());
        // The scripted answer applies to the close prompt, so the first close is declined and the
        // second accepted.
        m_boxes.SetAnswer(MessageBoxes::kCancel);
        m_window->close();
        // This is read between the two closes: a declined prompt must leave the window shown and
        // the run going.
        keptRunning = m_window->isVisible() && !m_window->IsEnded();
        m_boxes.SetAnswer(MessageBoxes::kOk);
        m_window->close();
    });
    EXPECT_TRUE(keptRunning);
    EXPECT_EQ(result, CHalvornDlg::kResultOk);
    // Both closes raised the same skinned prompt, owned by the window and offering Cancel.
    ASSERT_EQ(m_boxes.Requests().size(), 2u);
    for (const MessageBoxes::Request& box : m_boxes.Requests()) {
        EXPECT_EQ(box.kind, MessageBoxes::Kind::Skinned);
        EXPECT_EQ(box.owner, m_window.get());
        EXPECT_EQ(box.text, kCloseQuestion);
        EXPECT_EQ(box.caption, kCloseCaption);
        EXPECT_TRUE(box.withCancel);
    }
}

// Enter on the window's own controls does nothing; Escape there ends the run at once.
TEST_F(MainWindowTest, EnterDoesNothingAndEscapeEndsTheRun)
{
    bool stillRunning = false;
    const int result = Run([&] {
        ASSERT_TRUE(LogIn());
        for (const char* const name :
             {"lockButton", "entrustTabButton", "curEntrustTabButton", "hisEntrustTabButton"}) {
            // Both the main Return key and the keypad Enter are tried on every header button.
            QTest::keyClick(Button(name), Qt::Key_Return);
            QTest::keyClick(Button(name), Qt::Key_Enter, Qt::KeypadModifier);
        }
        // A null LockDialog shows that Enter on the lock button did not lock, and a visible
        // exercise page shows that Enter on a tab did not switch.
        stillRunning = m_window->isVisible() && !m_window->IsEnded() &&
                       m_window->EntrustPage()->isVisible() && !m_window->LockDialog();
        QTest::keyClick(Button("curEntrustTabButton"), Qt::Key_Escape);
    });
    EXPECT_TRUE(stillRunning);
    EXPECT_EQ(result, CHalvornDlg::kResultCancel);
    EXPECT_TRUE(m_boxes.Requests().empty()) << "no prompt";
}

// Keys inside a page stay in the page: the run goes on.
TEST_F(MainWindowTest, EscapeAndEnterInsideAPageDoNotEndTheRun)
{
    bool stillRunning = false;
    const int result = Run([&] {
        ASSERT_TRUE(LogIn());
        const struct
        {
            QWidget* page;
            const char* tab;
            const char* control;
        } places[] = {
            {m_window->EntrustPage(), "entrustTabButton", "quantityEdit"},
            {m_window->CurEntrustPage(), "curEntrustTabButton", "entrustList"},
            {m_window->HisEntrustPage(), "hisEntrustTabButton", "hisEntrustList"},
        };
        for (const auto& place : places) {
            SCOPED_TRACE(place.control);
            // The tab is clicked first so its page, and the control inside it, is visible before
            // keys are sent to it.
            QTest::mouseClick(Button(place.tab), Qt::LeftButton);
            auto* const control = Child<QWidget>(*place.page, place.control);
            ASSERT_NE(control, nullptr);
            QTest::keyClick(control, Qt::Key_Escape);
            QTest::keyClick(control, Qt::Key_Return);
            EXPECT_TRUE(m_window->isVisible());
            // Escape inside a page must not reach the window's own Escape handling, which would
            // end the run.
            EXPECT_FALSE(m_window->IsEnded());
        }
        // Enter on the exercise page presses its 委托行权, which finds the code empty.
        EXPECT_EQ(m_boxes.Texts(), std::vector<QString>{QStringLiteral("权证代码不能为空！")});
        stillRunning = !m_window->IsEnded();
        m_window->reject();
    });
    EXPECT_TRUE(stillRunning);
    EXPECT_EQ(result, CHalvornDlg::kResultCancel);
}

TEST_F(MainWindowTest, SizeLaysOutTheHeaderAndThePages)
{
    bool checked = false;
    const int result = Run([&] {
        ASSERT_TRUE(LogIn());
        // showNormal leaves the maximised state so that resize can set the size under test.
        m_window->showNormal();
        for (const QSize size : {QSize(1000, 500), QSize(1280, 720)}) {
            SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
            m_window->resize(size);
            // Resizing may not take effect at once, so the loop waits until the window reports the
            // requested size.
            ASSERT_TRUE(QTest::qWaitFor([&] { return m_window->size() == size; }, kWaitMs));
            const int w = size.width();
            const int h = size.height();
            // The header widgets are anchored to the right edge and the pages fill the area below
            // the tabs with 7 px side margins. At 1000x500 the greeting spans x 754 to 855, the
            // tabs are 79 px wide with 2 px gaps (640, 721, 802), and each page is QRect(7, 86,
            // 986, 410).
            const struct
            {
                QWidget* window;
                int left, top, right, bottom;
            } table[] = {
                {Child<QLabel>(*m_window, "greetingLabel"), w - 246, 4, w - 145, 20},
                {Button("lockButton"), w - 140, 4, w - 100, 18},
                {Button("entrustTabButton"), w - 360, 55, w - 281, 85},
                {Button("curEntrustTabButton"), w - 279, 55, w - 200, 85},
                {Button("hisEntrustTabButton"), w - 198, 55, w - 119, 85},
                {m_window->EntrustPage(), 7, 86, w - 7, h - 4},
                {m_window->CurEntrustPage(), 7, 86, w - 7, h - 4},
                {m_window->HisEntrustPage(), 7, 86, w - 7, h - 4},
            };
            for (const auto& row : table) {
                ASSERT_NE(row.window, nullptr);
                // The width and height are right minus left and bottom minus top, so right and
                // bottom are exclusive edges.
                EXPECT_EQ(row.window->geometry(),
                          QRect(row.left, row.top, row.right - row.left, row.bottom - row.top))
                    << row.window->objectName().toStdString();
            }
        }
        checked = true;
        m_window->reject();
    });
    EXPECT_TRUE(checked);
    EXPECT_EQ(result, CHalvornDlg::kResultCancel);
}

TEST_F(MainWindowTest, F1OpensTheAboutBox)
{
    QString caption;
    QString text;
    QString ok;
    const int result = Run([&] {
        ASSERT_TRUE(LogIn());
        // The window is activated and the test waits until it is active, so the F1 key press on
        // its button is delivered within an active window.
        m_window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get(), kWaitMs));
        const auto f1 = [this] { QTest::keyClick(Button("lockButton"), Qt::Key_F1); };
        // The second callback finds the box through activeModalWidget, so it must run while the
        // box is open. Clicking the box's OK button closes it before the outer checks run.
        InsideModalRun(f1, [&] {
            auto* const about = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(about, nullptr);
            caption = about->windowTitle();
            text = Child<QLabel>(*about, "aboutTextLabel")->text();
            auto* const button = Child<QPushButton>(*about, "aboutOkButton");
            ok = button->text();
            QTest::mouseClick(button, Qt::LeftButton);
        });
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the box is closed";
        m_window->reject();
    });
    EXPECT_EQ(result, CHalvornDlg::kResultCancel);
    EXPECT_EQ(caption, QStringLiteral("关于 Halvorn"));
    EXPECT_EQ(text, QStringLiteral("Halvorn，1.0 版"));
    EXPECT_EQ(ok, QStringLiteral("确定"));
}

// A working day as a user goes through it: log in, exercise part of a position, see the
// order and the lower available quantity, cancel the order, lock and unlock, close.
TEST_F(MainWindowTest, AWorkingDayFromLoginToClose)
{
    // Shared with the cipher and TLS fixtures below, so one scenario covers all three connection
    // setups.
    AWorkingDay();
}

/// The same day with the terminal and the demo server both given another firm's cipher
/// library instead of the bundled one.
class MainWindowWithAFirmsCipherTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        // The library path goes into the client configuration before the base SetUp and is cleared
        // only after the base TearDown, so it covers the base fixture's whole lifetime.
        UseCipherLibrary(HALVORN_TEST_XTEA_CIPHER);
        MainWindowTest::SetUp();
    }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        UseCipherLibrary({});
    }
    // The demo server loads the same library as the terminal. The observer counts every request it
    // receives, which lets the test check that the day really went over this connection.
    DemoServerOptions ServerOptions() override
    {
        DemoServerOptions options;
        options.cipherLibrary = HALVORN_TEST_XTEA_CIPHER;
        options.requestObserver = [this](int32_t, const std::string&) { ++m_requests; };
        return options;
    }
    // Copies the current security settings and changes only the cipher library path, keeping every
    // other setting.
    static void UseCipherLibrary(const std::string& path)
    {
        CClientConfig::ConnectionSecurity security = g_ClientConfig.GetConnectionSecurity();
        security.cipherLibrary = path;
        g_ClientConfig.SetConnectionSecurity(security);
    }
    std::atomic<int> m_requests{0};
};

TEST_F(MainWindowWithAFirmsCipherTest, AWorkingDayFromLoginToClose)
{
    AWorkingDay();
    // Login, five queries, the order and its two refreshes, the cancel and its refresh.
    EXPECT_GE(m_requests.load(), 10);
}

/// The same day over TLS, through the demo server's TLS front, verified against the test
/// authority for the configured server name.
class MainWindowOverTlsTest : public MainWindowWithAFirmsCipherTest
{
protected:
    // SetUp and TearDown call MainWindowTest directly, skipping the cipher-library steps of the
    // parent. Only m_requests and the counting observer are reused from the parent.
    void SetUp() override
    {
        const TestSupport::TlsTestPki* const pki = TestSupport::TestPki();
        // If no test PKI is available, this returns from SetUp before the base fixture starts, and
        // the test body is skipped.
        ASSERT_NE(pki, nullptr);
        m_pki = pki;
        // A fresh settings object is used instead of a copy, so only TLS is configured. The client
        // checks both the test CA and the SHA-256 pin of the good certificate for the test server
        // name.
        CClientConfig::ConnectionSecurity security;
        security.tlsEnabled = "true";
        security.tlsServerName = TestSupport::kTlsTestServerName;
        security.tlsCaFile = pki->caFile;
        security.tlsPins = pki->good.pinSha256;
        g_ClientConfig.SetConnectionSecurity(security);
        MainWindowTest::SetUp();
    }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        // A default settings object puts the client configuration back for the tests that follow.
        g_ClientConfig.SetConnectionSecurity({});
    }
    DemoServerOptions ServerOptions() override
    {
        DemoServerOptions options;
        // The server presents the good certificate and key, which match both the CA file and the
        // pin the client was given.
        options.tlsCertFile = m_pki->good.cert;
        options.tlsKeyFile = m_pki->good.key;
        options.requestObserver = [this](int32_t, const std::string&) { ++m_requests; };
        return options;
    }
    // Set in SetUp before the base SetUp runs, so ServerOptions, which dereferences it, has it
    // from the start.
    const TestSupport::TlsTestPki* m_pki = nullptr;
};

TEST_F(MainWindowOverTlsTest, AWorkingDayFromLoginToClose)
{
    AWorkingDay();
    EXPECT_GE(m_requests.load(), 10);
}
} // namespace

void MainWindowTesting::MainWindowTest::AWorkingDay()
{
    // The account and the code identify the position row the scenario expects in the demo data.
    const QString account = QStringLiteral("A123456789");
    const QString code = QStringLiteral("1000012");
    bool reachedTheEnd = false;
    const int result = Run([&] {
        ASSERT_TRUE(LogIn());
        CEntrustDlg& entrust = *m_window->EntrustPage();
        auto* const positions = Child<CSkinListCtrl>(entrust, "positionList");
        ASSERT_NE(positions, nullptr);
        // In the position list, column 1 holds the code, column 0 the account and column 4 the
        // available quantity.
        const int position = FindRow(*positions, 1, code);
        ASSERT_GE(position, 0);
        ASSERT_EQ(positions->Model().Text(position, 0), account);
        const int availableBefore = positions->Model().Text(position, 4).toInt();
        // At least 100 must be available, because 100 is the quantity exercised below.
        ASSERT_GE(availableBefore, 100);

        // Pick the position, type the quantity, 委托行权, 确认.
        ClickRow(*positions, position);
        // Clicking the row must fill the code field and move the focus to the quantity field, as
        // the next two checks assert.
        auto* const quantity = Child<QLineEdit>(entrust, "quantityEdit");
        EXPECT_EQ(Child<QLineEdit>(entrust, "codeEdit")->text(), code);
        EXPECT_EQ(entrust.focusWidget(), quantity);
        TypeText(quantity, QStringLiteral("100"));
        QTest::mouseClick(Child<QPushButton>(entrust, "entrustButton"), Qt::LeftButton);
        CConfirmDlg* const confirm = entrust.ConfirmDialog();
        ASSERT_TRUE(confirm && confirm->isVisible());
        EXPECT_EQ(Child<QLineEdit>(*confirm, "confirmQuantityEdit")->text(), QStringLiteral("100"));
        QTest::mouseClick(Child<QPushButton>(*confirm, "confirmButton"), Qt::LeftButton);
        // The order number comes from the reply held by the confirmation dialog, and it must
        // appear both in the success box and in the order list.
        const QString orderNo = QString::fromStdString(confirm->EntrustReply().entrust_no());
        ASSERT_FALSE(orderNo.isEmpty());
        EXPECT_EQ(m_boxes.Texts(),
                  std::vector<QString>{QStringLiteral("委托成功，委托号是：") + orderNo});
        // Delivers the queued refresh messages, so the lists are updated before they are read.
        QCoreApplication::sendPostedEvents();

        // The order among today's orders, the position lower by the quantity.
        const int positionAfter = FindRow(*positions, 1, code);
        ASSERT_GE(positionAfter, 0);
        // The available quantity drops by exactly the ordered 100; for example, 500 before becomes
        // 400.
        EXPECT_EQ(positions->Model().Text(positionAfter, 4).toInt(), availableBefore - 100);
        QTest::mouseClick(Button("curEntrustTabButton"), Qt::LeftButton);
        auto* const orders = Child<CSkinListCtrl>(*m_window->CurEntrustPage(), "entrustList");
        ASSERT_NE(orders, nullptr);
        // In the order list, column 2 holds the order number, column 5 the code, column 8 the
        // quantity and column 9 the status.
        const int orderRow = FindRow(*orders, 2, orderNo);
        ASSERT_GE(orderRow, 0);
        EXPECT_EQ(orders->Model().Text(orderRow, 5), code);
        EXPECT_EQ(orders->Model().Text(orderRow, 8), QStringLiteral("100"));
        EXPECT_EQ(orders->Model().Text(orderRow, 9), QStringLiteral("已报"));

        // Select it, 撤 单: the status turns to cancelled and the quantity comes back.
        ClickRow(*orders, orderRow);
        // The log is cleared so that the check below sees only the box raised by the cancel.
        m_boxes.Clear();
        QTest::mouseClick(Child<QPushButton>(*m_window->CurEntrustPage(), "cancelEntrustButton"),
                          Qt::LeftButton);
        EXPECT_EQ(m_boxes.Texts(),
                  std::vector<QString>{QStringLiteral("撤单委托成功，委托号是：") + orderNo});
        QCoreApplication::sendPostedEvents();
        const int cancelledRow = FindRow(*orders, 2, orderNo);
        ASSERT_GE(cancelledRow, 0);
        EXPECT_EQ(orders->Model().Text(cancelledRow, 9), QStringLiteral("已撤"));
        // After the cancel, the available quantity is back to its value before the order.
        EXPECT_EQ(positions->Model().Text(FindRow(*positions, 1, code), 4).toInt(),
                  availableBefore);

        // Away for a moment: lock, then unlock to the same page.
        EXPECT_TRUE(LockAndUnlock());
        EXPECT_TRUE(m_window->isVisible());
        // Unlocking returns to the page that was showing before the lock, here the current-orders
        // page.
        EXPECT_TRUE(m_window->CurEntrustPage()->isVisible());

        // Done for the day: close and confirm.
        m_boxes.Clear();
        // Set just before close, so the flag shows that every step before the close was reached.
        reachedTheEnd = true;
        m_window->close();
    });
    EXPECT_TRUE(reachedTheEnd);
    EXPECT_EQ(result, CHalvornDlg::kResultOk);
    // Since the log was last cleared, the close question is the only box, so closing raised no
    // other prompt.
    EXPECT_EQ(m_boxes.Texts(), std::vector<QString>{kCloseQuestion});
}
