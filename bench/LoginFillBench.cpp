// From the click on 登 录 to the last list painted, in-process against the demo trade
// server on loopback: the main window's whole login (the login exchange, the five queries,
// the account box, the greeting, the window maximised, the ready messages refilling the
// lists) up to the first paint of the visible page's list with its rows. Beside it, the same
// window with the same records filled directly into the same widgets, without any request:
// the three lists, the account box, the login dialog hidden and the window maximised, up to
// the same paint. Each run has a fresh window whose login dialog has painted and whose pages
// exist, as when a user clicks; the two run alternately and the ratio is that of the medians.
// Run:
//   build/bench/halvorn_login_fill_bench

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/BenchRatio.h"
#include "bench/WidgetBenchMain.h"
#include "config/ClientConfig.h"
#include "net/ClientUtil.h"
#include "server/DemoServer.h"
#include "trade/TradeData.h"
#include "trade/TradeUi.h"
#include "ui/HalvornDlg.h"
#include "ui/LoginDlg.h"
#include "ui/QtTradeUi.h"
#include "ui/WindowEvents.h"
#include "ui/common/MessageBoxes.h"
#include "ui/pages/CurEntrustDlg.h"
#include "ui/pages/EntrustDlg.h"
#include "ui/pages/HisEntrustDlg.h"
#include "ui/skin/SkinEngine.h"
#include "ui/skin/SkinList.h"

namespace
{
using Clock = std::chrono::steady_clock;
constexpr int kWaitMs = 10000; ///< bound for each wait of one run

/// The records of one login, kept to fill the baseline's lists.
struct Records
{
    login_result login;
    std::vector<qry_stock_account_result> stockAccounts;
    std::vector<qry_entrust_result> curEntrusts;
    std::vector<qry_his_entrust_result> hisEntrusts;
    std::vector<qry_opt_code_result> optCodes;
    std::vector<qry_pos_code_result> positions;

    void Take()
    {
        login = g_TradeData.m_login;
        stockAccounts = g_TradeData.m_stockAccounts;
        curEntrusts = g_TradeData.m_curEntrusts;
        hisEntrusts = g_TradeData.m_hisEntrusts;
        optCodes = g_TradeData.m_optCodes;
        positions = g_TradeData.m_positions;
    }
    void Restore() const
    {
        g_TradeData.m_login = login;
        g_TradeData.m_stockAccounts = stockAccounts;
        g_TradeData.m_curEntrusts = curEntrusts;
        g_TradeData.m_hisEntrusts = hisEntrusts;
        g_TradeData.m_optCodes = optCodes;
        g_TradeData.m_positions = positions;
    }
    bool IsFull() const
    {
        return !positions.empty() && !curEntrusts.empty() && !hisEntrusts.empty();
    }
};

/// Takes the time once a list's viewport has been painted with its rows: it delivers the
/// paint itself so that the time is taken after it, then ends the window's run.
class CListPaintWatch : public QObject
{
public:
    CListPaintWatch(CHalvornDlg& window, CSkinListCtrl& list) : m_window(window), m_list(list)
    {
        m_list.viewport()->installEventFilter(this);
    }
    ~CListPaintWatch() override { m_list.viewport()->removeEventFilter(this); }

    Clock::time_point PaintedAt() const { return m_paintedAt; }
    bool Painted() const { return m_painted; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (m_painted || m_delivering || event->type() != QEvent::Paint ||
            m_list.GetItemCount() == 0 || !m_window.isVisible())
            return false;
        m_delivering = true;
        QCoreApplication::sendEvent(watched, event);
        m_delivering = false;
        m_paintedAt = Clock::now();
        m_painted = true;
        QTimer::singleShot(0, &m_window, [this] { m_window.EndDialog(CHalvornDlg::kResultOk); });
        return true;
    }

private:
    CHalvornDlg& m_window;
    CSkinListCtrl& m_list;
    Clock::time_point m_paintedAt;
    bool m_painted = false;
    bool m_delivering = false;
};

/// One fresh main window, run until `act` (called once the login dialog has painted and
/// the pages exist) has led to the position list painted with rows. Returns the time from
/// the start of `act` to that paint, or a negative duration on failure.
Clock::duration RunWindow(const std::function<void(CHalvornDlg&)>& act)
{
    CHalvornDlg window;
    SetMainWindow(&window);
    Clock::time_point started;
    std::unique_ptr<CListPaintWatch> watch;
    QTimer::singleShot(0, &window, [&] {
        if (!QTest::qWaitFor([&] { return window.EntrustPage() != nullptr; }, kWaitMs)) {
            window.EndDialog(CHalvornDlg::kResultCancel);
            return;
        }
        auto* const list =
            window.EntrustPage()->findChild<CSkinListCtrl*>(QStringLiteral("positionList"));
        if (!list) {
            window.EndDialog(CHalvornDlg::kResultCancel);
            return;
        }
        watch = std::make_unique<CListPaintWatch>(window, *list);
        started = Clock::now();
        act(window);
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, &window,
                     [&window] { window.EndDialog(CHalvornDlg::kResultCancel); });
    watchdog.start(kWaitMs);
    const int result = window.DoModal();
    SetMainWindow(nullptr);
    if (result != CHalvornDlg::kResultOk || !watch || !watch->Painted())
        return Clock::duration(-1);
    return watch->PaintedAt() - started;
}

/// The subject: the demo account typed in and 登 录 clicked.
void ClickLogin(CHalvornDlg& window)
{
    CLoginDlg* const login = window.LoginDialog();
    auto* const user = login->findChild<QLineEdit*>(QStringLiteral("userNameEdit"));
    auto* const password = login->findChild<QLineEdit*>(QStringLiteral("passwordEdit"));
    auto* const code = login->findChild<QLineEdit*>(QStringLiteral("checkCodeEdit"));
    auto* const button = login->findChild<QPushButton*>(QStringLiteral("loginButton"));
    if (!user || !password || !code || !button)
        return;
    user->setText(QString::fromLatin1(DemoAccounts::kMainAccount));
    password->setText(QString::fromLatin1(DemoAccounts::kMainPassword));
    code->setText(QString::fromStdString(login->CheckCode()));
    button->click();
}

Clock::duration RunLogin()
{
    g_strTokenKey.clear();
    g_TradeData.ClearAll();
    g_TradeData.m_login = login_result{};
    return RunWindow(ClickLogin);
}

/// The baseline: the records already there, the same widgets filled from them directly.
Clock::duration RunDirectFill(const Records& records)
{
    records.Restore();
    return RunWindow([](CHalvornDlg& window) {
        window.EntrustPage()->FillAccountCombo();
        window.CurEntrustPage()->FillEntrustList();
        window.HisEntrustPage()->FillHisEntrustList();
        window.EntrustPage()->FillPositionList();
        window.LoginDialog()->hide();
        // Back from its zero size, as the login handler brings it back.
        window.resize(CHalvornDlg::kInitialWidth, CHalvornDlg::kInitialHeight);
        window.showMaximized();
    });
}

struct Environment
{
    QTemporaryDir configDir;
    std::unique_ptr<DemoServer> server;
    CQtTradeUi tradeUi;
    Records records;
    int boxes = 0;
    std::string error;

    Environment()
    {
        // The login remembers the account in the configuration: a folder of our own.
        g_ClientConfig.LoadConfig(configDir.path().toStdString());
        DemoServerOptions options;
        options.logRequests = false;
        server = std::make_unique<DemoServer>(options);
        if (!server->Start(error))
            return;
        g_ClientConfig.SetTradeSrvIP("127.0.0.1");
        g_ClientConfig.SetTradeSrvPort(std::to_string(server->Port()));
        SetTradeUi(&tradeUi);
        // A box would wait for a click; every box is a failure of the run.
        MessageBoxes::SetHandler([this](const MessageBoxes::Request&) {
            ++boxes;
            return MessageBoxes::kOk;
        });
        if (RunLogin() < Clock::duration::zero())
            error = "the login did not bring the lists up";
        records.Take();
        if (error.empty() && !records.IsFull())
            error = "the demo account's lists are not all filled";
    }
    ~Environment()
    {
        MessageBoxes::SetHandler({});
        SetTradeUi(nullptr);
        g_ClientConfig.LoadConfig();
    }
};

std::unique_ptr<Environment> g_environment;

void BM_LoginToListsPainted(benchmark::State& state)
{
    Environment& env = *g_environment;
    if (!env.error.empty()) {
        state.SkipWithError(env.error.c_str());
        return;
    }
    RatioTimes times;
    for (auto _ : state) {
        const Clock::duration login = RunLogin();
        const Clock::duration direct = RunDirectFill(env.records);
        if (login < Clock::duration::zero() || direct < Clock::duration::zero() || env.boxes != 0) {
            state.SkipWithError("a run did not paint its lists, or showed a box");
            return;
        }
        times.Add(login, direct);
    }
    times.Report(state, "login_us", "direct_fill_us");
}
BENCHMARK(BM_LoginToListsPainted)->Iterations(30)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    return RunWidgetBenchmarks(
        argc, argv, [] { g_environment = std::make_unique<Environment>(); },
        [] { g_environment.reset(); });
}
