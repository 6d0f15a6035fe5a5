/*
 * Turns server exchanges into signs of life for the user interface. As the process-wide exchange
 * observer it pushes a wait cursor when an exchange starts and pops it when the exchange finishes.
 * It also keeps the three pieces of the status line: the server, the time of the last successful
 * refresh, and either the waiting text or the last failure. ShowWaiting is called from outside
 * with the elapsed time, and every change of the line is sent as StatusChanged. Calls from any
 * thread but the application's are dropped, so the counters and the cursor are touched only there.
 */
#include "ui/common/ExchangeActivity.h"

#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QThread>

#include <algorithm>

#include "config/ClientConfig.h"
#include "net/CipherLibrary.h"
#include "net/FunctionNumbers.h"
#include "ui/common/GbkText.h"
#include "util/Clock.h"

namespace
{
const QString kSeparator = QStringLiteral(" · ");

// False while no QCoreApplication exists, so exchanges made before the application exists or after
// it is gone are not shown either.
bool OnUiThread()
{
    const QCoreApplication* const app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Only these queries count as refreshes: a successful login, entrust or cancel leaves the last
// refresh time as it was.
bool IsRefresh(int32_t funId)
{
    switch (funId) {
    case kFunQryStockAcc:
    case kFunQryEntrust:
    case kFunQryHisEntrust:
    case kFunQryOptCode:
    case kFunQryPosCode:
        return true;
    default:
        return false;
    }
}

QString ServerText(const QString& host, uint16_t port)
{
    return host + QLatin1Char(':') + QString::number(port);
}

/// The configured server as the user wrote it: the port as text, so that one out of
/// range shows as written.
QString ConfiguredServer()
{
    return FromGbk(g_ClientConfig.GetTradeSrvIP()) + QLatin1Char(':') +
           FromGbk(g_ClientConfig.GetTradeSrvPort());
}
} // namespace

// The observer this one replaced is kept so that the destructor can put it back; m_server starts
// as the configured address, so the line names a server before any exchange.
CExchangeActivity::CExchangeActivity(QObject* parent)
    : QObject(parent), m_previous(SetExchangeObserver(this)), m_server(ConfiguredServer())
{}

CExchangeActivity::~CExchangeActivity()
{
    // Only while this object is still the installed observer: if another replaced it since,
    // putting m_previous back would remove that one.
    if (GetExchangeObserver() == this)
        SetExchangeObserver(m_previous);
    // Whatever happens, the cursor comes back.
    for (; m_depth > 0; --m_depth)
        QApplication::restoreOverrideCursor();
}

void CExchangeActivity::OnExchangeStarted(int32_t funId)
{
    if (!OnUiThread())
        return;
    // The override cursor is a stack: m_depth counts the pushes, one per started exchange, so
    // nested exchanges each pop their own.
    ++m_depth;
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    emit ExchangeStarted(funId);
}

void CExchangeActivity::OnExchangeFinished(const ExchangeReport& report)
{
    if (!OnUiThread())
        return;
    // A finish without a matching start (m_depth 0) pops nothing, so a cursor set by other code
    // stays.
    if (m_depth > 0) {
        --m_depth;
        QApplication::restoreOverrideCursor();
    }
    if (!m_waiting.isEmpty()) {
        m_waiting.clear();
        emit WaitingChanged(m_waiting);
    }
    // With a bad port the report's port cannot stand for what was configured, so the configured
    // text is shown as written; otherwise the address actually used is shown.
    m_server = report.outcome == ExchangeOutcome::BadPort
                   ? ConfiguredServer()
                   : ServerText(FromGbk(report.serverHost), report.serverPort);
    if (report.Succeeded()) {
        m_failure.clear();
        if (IsRefresh(report.funId))
            m_lastRefresh = Clock::Now();
    } else {
        // For example, a query of today's entrusts that timed out reads 查询当日委托失败：等待服务器应答超时.
        m_failure = RequestName(report.funId) + QStringLiteral("失败：") + FailureReason(report);
    }
    emit StatusChanged(StatusText());
}

void CExchangeActivity::ShowWaiting(int32_t funId, qint64 elapsedMs)
{
    // Whole seconds: a line that changes a few times a second is hard to read.
    const qint64 seconds = elapsedMs / std::max<qint64>(1, m_second.count());
    // Whole seconds are elapsedMs divided by m_second, at least 1 ms: with the default 1000, 2500
    // ms gives 2 and 800 ms gives 0, which shows only 正在….
    const QString text =
        seconds == 0 ? QStringLiteral("正在%1…").arg(RequestName(funId))
                     : QStringLiteral("正在%1，已等待 %2 秒").arg(RequestName(funId)).arg(seconds);
    // Signals go out only when the text changes, so repeated calls within one second send nothing.
    if (text == m_waiting)
        return;
    m_waiting = text;
    emit WaitingChanged(m_waiting);
    emit StatusChanged(StatusText());
}

QString CExchangeActivity::StatusText() const
{
    QString text = QStringLiteral("服务器 ") + m_server + kSeparator;
    // The stored time is read as seconds since the epoch and shown in local time.
    if (m_lastRefresh) {
        const QDateTime when = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(*m_lastRefresh));
        text += QStringLiteral("最近刷新 ") + when.toString(QStringLiteral("HH:mm:ss"));
    } else {
        text += QStringLiteral("尚未刷新");
    }
    // A wait in progress hides the last failure; the finish that ends the wait then clears or
    // replaces it.
    if (!m_waiting.isEmpty())
        text += kSeparator + m_waiting;
    else if (!m_failure.isEmpty())
        text += kSeparator + m_failure;
    return text;
}

QString CExchangeActivity::RequestName(int32_t funId)
{
    switch (funId) {
    case kFunLogin:
        return QStringLiteral("登录");
    case kFunEntrust:
        return QStringLiteral("委托行权");
    case kFunCanEntrust:
        return QStringLiteral("撤单");
    case kFunQryStockAcc:
        return QStringLiteral("查询股东帐号");
    case kFunQryEntrust:
        return QStringLiteral("查询当日委托");
    case kFunQryHisEntrust:
        return QStringLiteral("查询历史委托");
    case kFunQryOptCode:
        return QStringLiteral("查询权证代码");
    case kFunQryPosCode:
        return QStringLiteral("查询可行权持仓");
    default:
        return QStringLiteral("请求 %1").arg(funId);
    }
}

QString CExchangeActivity::Detail(const ExchangeReport& report)
{
    // Paths and the TLS library's words: the system's file names and ASCII, not GBK.
    return QString::fromLocal8Bit(report.detail.c_str());
}

QString CExchangeActivity::CipherReason(const ExchangeReport& report)
{
    const QString library = Detail(report);
    // The stored number is cast to CipherLibrary::Problem; None, NoDecrypt and any number outside
    // the listed values fall through to the general text below.
    switch (static_cast<CipherLibrary::Problem>(report.cipherProblem)) {
    case CipherLibrary::Problem::NotAbsolute:
        return QStringLiteral("配置的加密库“%1”不是绝对路径，请求未发出").arg(library);
    case CipherLibrary::Problem::Missing:
        return QStringLiteral("找不到加密库 %1，请求未发出").arg(library);
    case CipherLibrary::Problem::NotRegularFile:
        return QStringLiteral("加密库 %1 不是普通文件，请求未发出").arg(library);
    case CipherLibrary::Problem::WritableByOthers:
        return QStringLiteral("加密库 %1 或其所在目录可被 root 和本用户以外的人修改，已拒绝使用，"
                              "请求未发出")
            .arg(library);
    case CipherLibrary::Problem::NotLoadable:
        return QStringLiteral("加密库 %1 无法加载，请求未发出").arg(library);
    case CipherLibrary::Problem::MissingEntryPoint:
        return QStringLiteral("加密库 %1 缺少入口函数，请求未发出").arg(library);
    case CipherLibrary::Problem::None:
    case CipherLibrary::Problem::NoDecrypt:
        break;
    }
    return QStringLiteral("加密库 %1 未能加密请求，请求未发出").arg(library);
}

QString CExchangeActivity::FailureReason(const ExchangeReport& report)
{
    // Success is checked first, so a successful report yields empty text even if it carries a
    // message or a code.
    if (report.Succeeded())
        return {};
    // What the server said, where it said anything, is the reason the user should read.
    if (!report.errorMsg.empty())
        return QStringLiteral("服务器拒绝：") + FromGbk(report.errorMsg);
    if (report.errorCode != 0)
        return QStringLiteral("服务器拒绝，代码 %1").arg(report.errorCode);
    // The outcome is consulted only when the server gave neither a message nor a code; Completed,
    // and any value outside the enumerators, end at 原因不明 below.
    switch (report.outcome) {
    case ExchangeOutcome::Completed:
        break;
    case ExchangeOutcome::BadAddress:
        return QStringLiteral("配置的服务器地址不是有效的 IPv4 地址");
    case ExchangeOutcome::BadPort:
        return QStringLiteral("配置的服务器端口不在 1 到 65535 之间");
    case ExchangeOutcome::LocalFailure:
        return QStringLiteral("本机无法发出请求");
    case ExchangeOutcome::ConnectionRefused:
        return QStringLiteral("连接被拒绝，服务器没有运行，或地址、端口不对");
    case ExchangeOutcome::ConnectFailed:
        return QStringLiteral("无法连接服务器，网络不通");
    case ExchangeOutcome::ConnectTimedOut:
        return QStringLiteral("连接服务器超时");
    case ExchangeOutcome::ReplyTimedOut:
        return QStringLiteral("等待服务器应答超时");
    case ExchangeOutcome::ClosedWithoutReply:
        return QStringLiteral("服务器没有应答就关闭了连接");
    case ExchangeOutcome::ReplyUnreadable:
        return QStringLiteral("服务器的应答无法读取");
    case ExchangeOutcome::ReplyTooLong:
        return QStringLiteral("服务器的应答过长");
    case ExchangeOutcome::NoToken:
        return QStringLiteral("服务器的应答缺少会话令牌");
    case ExchangeOutcome::PayloadUnreadable:
        return QStringLiteral("服务器的应答内容无法读取");
    case ExchangeOutcome::CipherUnavailable:
        return CipherReason(report);
    case ExchangeOutcome::SettingInvalid:
        return QStringLiteral("配置项 %1 的值无法识别，请求未发出").arg(Detail(report));
    case ExchangeOutcome::TlsUnavailable:
        return QStringLiteral("本机无法加载 TLS 支持库，请求未发出");
    case ExchangeOutcome::TlsUntrusted:
        return QStringLiteral("服务器证书不是受信任的机构签发的，请求未发出");
    case ExchangeOutcome::TlsNameMismatch:
        return QStringLiteral("服务器证书与配置的服务器名称或地址不符，请求未发出");
    case ExchangeOutcome::TlsExpired:
        return QStringLiteral("服务器证书已过期或尚未生效，请求未发出");
    case ExchangeOutcome::TlsPinMismatch:
        return QStringLiteral("服务器公钥与配置的指纹不符，请求未发出");
    case ExchangeOutcome::TlsNotSpoken:
        return QStringLiteral("服务器不使用 TLS 加密连接，请求未发出");
    case ExchangeOutcome::TlsFailed:
        return report.detail.empty()
                   ? QStringLiteral("TLS 加密连接建立失败，请求未发出")
                   : QStringLiteral("TLS 加密连接建立失败（%1），请求未发出").arg(Detail(report));
    case ExchangeOutcome::TlsRequired:
        return QStringLiteral("服务器要求 TLS 加密连接，而本机没有配置 TLS");
    case ExchangeOutcome::ReplyTruncated:
        return QStringLiteral("服务器的应答不完整，TLS 连接没有正常结束");
    }
    return QStringLiteral("原因不明");
}
