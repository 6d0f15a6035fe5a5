#include "net/ClientUtil.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "config/ClientConfig.h"
#include "net/DesCipher.h"
#include "net/ProtobufDiagnostics.h"
#include "net/RequestFrame.h"
#include "net/TlsTransport.h"
#include "util/util.h"

std::string g_strTokenKey;

namespace
{
using SteadyClock = std::chrono::steady_clock;

constexpr std::size_t kMacBytes = 6;

/// Tells the exchange observer that a session's exchange starts and, when it goes out of
/// scope however the exchange ended, how it ended: the two calls always come in pairs.
class ExchangeNotice
{
public:
    ExchangeNotice(const CClientUtil& session, int32_t funId)
        : m_session(session), m_observer(GetExchangeObserver())
    {
        if (m_observer)
            m_observer->OnExchangeStarted(funId);
    }
    ~ExchangeNotice()
    {
        if (!m_observer)
            return;
        m_observer->OnExchangeFinished(m_session.GetLastReport());
    }
    ExchangeNotice(const ExchangeNotice&) = delete;
    ExchangeNotice& operator=(const ExchangeNotice&) = delete;

private:
    const CClientUtil& m_session;
    IExchangeObserver* const m_observer;
};
} // namespace

std::optional<uint16_t> ServerPortNumber(const std::string& text)
{
    errno = 0;
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (errno == ERANGE || value < 1 || value > 65535)
        return std::nullopt;
    return static_cast<uint16_t>(value);
}

CClientUtil::CClientUtil()
{
    SilenceProtobufDiagnostics();
    GetMacAddress();
    DesCipher::Init();
}

CClientUtil::~CClientUtil()
{
    DesCipher::Release();
}

template <typename Req, typename Res>
bool CClientUtil::Exchange(const Req& req, Res& res, int32_t funId)
{
    m_lastFunId = funId;
    const ExchangeNotice notice(*this, funId);
    m_lastOutcome = ExchangeOutcome::LocalFailure;
    m_lastDetail.clear();
    m_lastCipherProblem = 0;
    m_request.Clear();
    m_reply.Clear();
    m_request.set_buff(req.SerializePartialAsString());
    const bool sent = SendRequest(m_request, m_reply, funId);
    // The serialised request holds the password: gone once it has served.
    SecureErase(*m_request.mutable_buff());
    if (!sent)
        return false;
    if (!res.ParsePartialFromString(m_reply.buff())) {
        m_lastOutcome = ExchangeOutcome::PayloadUnreadable;
        return false;
    }
    m_lastOutcome = ExchangeOutcome::Completed;
    return true;
}

bool CClientUtil::ReqLogin(const quorvanta::MsgLogin_req& req, quorvanta::MsgLogin_res& res)
{
    return Exchange(req, res, kFunLogin);
}

bool CClientUtil::ReqEntrust(const quorvanta::MsgEntrust_req& req, quorvanta::MsgEntrust_res& res)
{
    return Exchange(req, res, kFunEntrust);
}

bool CClientUtil::ReqCanEntrust(const quorvanta::MsgCanEntrust_req& req,
                                quorvanta::MsgCanEntrust_res& res)
{
    return Exchange(req, res, kFunCanEntrust);
}

bool CClientUtil::ReqQryStockAcc(const quorvanta::MsgQryStockAcc_req& req,
                                 quorvanta::MsgQryStockAcc_res_collection& res)
{
    return Exchange(req, res, kFunQryStockAcc);
}

bool CClientUtil::ReqQryEntrust(const quorvanta::MsgQryEntrust_req& req,
                                quorvanta::MsgQryEntrust_res_collection& res)
{
    return Exchange(req, res, kFunQryEntrust);
}

bool CClientUtil::ReqQryHisEntrust(const quorvanta::MsgQryHisEntrust_req& req,
                                   quorvanta::MsgQryHisEntrust_res_collection& res)
{
    return Exchange(req, res, kFunQryHisEntrust);
}

bool CClientUtil::ReqQryOptCode(const quorvanta::MsgQryOptCode_req& req,
                                quorvanta::MsgQryOptCode_res_collection& res)
{
    return Exchange(req, res, kFunQryOptCode);
}

bool CClientUtil::ReqQryPosCode(const quorvanta::MsgQryPosCode_req& req,
                                quorvanta::MsgQryPosCode_res_collection& res)
{
    return Exchange(req, res, kFunQryPosCode);
}

int32_t CClientUtil::GetErrorCode() const
{
    return m_reply.errorcode();
}

std::string CClientUtil::GetErrorMsg() const
{
    const std::string& description = m_reply.msgdesc();
    return description.substr(0, description.find('\0'));
}

ExchangeReport CClientUtil::GetLastReport() const
{
    ExchangeReport report;
    report.funId = m_lastFunId;
    report.outcome = m_lastOutcome;
    report.errorCode = GetErrorCode();
    report.errorMsg = GetErrorMsg();
    report.serverHost = g_ClientConfig.GetTradeSrvIP();
    report.serverPort = ServerPortNumber(g_ClientConfig.GetTradeSrvPort()).value_or(0);
    report.detail = m_lastDetail;
    report.cipherProblem = m_lastCipherProblem;
    return report;
}

bool CClientUtil::SendRequest(quorvanta::WrappedMessage& request, quorvanta::WrappedMessage& reply,
                              int32_t funId)
{
    // Set even when empty, so the first request of a run carries an empty TokenKey.
    request.set_tokenkey(g_strTokenKey);
    request.set_macid(m_strMacAddress);
    request.set_crc(m_crc.Calc(request.buff()));
    request.set_funid(funId);
    if (!Transact(request, reply))
        return false;
    // A reply without a token failed, whatever its ErrorCode says.
    if (reply.tokenkey().empty()) {
        // No bytes at all parse as an envelope without a token too; that was no reply.
        if (m_lastOutcome != ExchangeOutcome::ClosedWithoutReply)
            m_lastOutcome = ExchangeOutcome::NoToken;
        return false;
    }
    g_strTokenKey = reply.tokenkey();
    return true;
}

bool CClientUtil::Transact(const quorvanta::WrappedMessage& request,
                           quorvanta::WrappedMessage& reply)
{
    const TransportTimeouts timeouts = GetTransportTimeouts();
    const SteadyClock::time_point start = SteadyClock::now();
    const SteadyClock::time_point exchangeDeadline = start + timeouts.exchange;
    const SteadyClock::time_point connectDeadline =
        std::min(exchangeDeadline, start + timeouts.connect);

    // Read on every exchange; an address that is not dotted IPv4 text fails like an
    // unreachable server (no name look-up).
    const std::string host = g_ClientConfig.GetTradeSrvIP();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
        m_lastOutcome = ExchangeOutcome::BadAddress;
        return false;
    }
    // A port out of range is no port at all: taken modulo 65536 it would name another.
    const std::optional<uint16_t> port = ServerPortNumber(g_ClientConfig.GetTradeSrvPort());
    if (!port) {
        m_lastOutcome = ExchangeOutcome::BadPort;
        return false;
    }
    address.sin_port = htons(*port);

    // How the request is protected on its way. A setting that is not understood, or a
    // cipher library that is refused, sends nothing: neither in the clear nor elsewhere.
    const CClientConfig::ConnectionSecurity security = g_ClientConfig.GetConnectionSecurity();
    TlsSettings tls;
    if (!ParseTlsSettings(security.tlsEnabled, security.tlsServerName, security.tlsCaFile,
                          security.tlsPins, tls, m_lastDetail)) {
        m_lastOutcome = ExchangeOutcome::SettingInvalid;
        return false;
    }
    const CipherLibrary::LoadResult cipher = DesCipher::Select(security.cipherLibrary);
    if (!cipher.Loaded()) {
        m_lastOutcome = ExchangeOutcome::CipherUnavailable;
        m_lastCipherProblem = static_cast<int>(cipher.problem);
        m_lastDetail = cipher.path;
        if (!cipher.detail.empty() && (cipher.problem == CipherLibrary::Problem::NotLoadable ||
                                       cipher.problem == CipherLibrary::Problem::MissingEntryPoint))
            m_lastDetail += " (" + cipher.detail + ")";
        return false;
    }

    // The cipher module's entry point, as every session uses it; a request it does not take
    // is not sent: in the clear it would carry the password.
    const auto moduleCipher = [](std::string_view plain, unsigned char* encryptedOut) {
        const unsigned char* const encrypted = DesCipher::Encrypt(
            reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), 0);
        if (!encrypted)
            return false;
        std::memcpy(encryptedOut, encrypted, plain.size());
        return true;
    };
    std::string wire;
    if (!EncodeRequest(request, wire, moduleCipher)) {
        m_lastOutcome = ExchangeOutcome::CipherUnavailable;
        m_lastDetail = cipher.path;
        return false;
    }

    // The part that waits on the network runs wherever the waiter puts it; everything it
    // touches is its own until it ends.
    std::string received;
    std::string transportDetail;
    ExchangeOutcome transport = ExchangeOutcome::LocalFailure;
    const auto exchange = [&] {
        if (tls.enabled) {
            transport = TlsExchangeBytes(tls, address, wire, connectDeadline, exchangeDeadline,
                                         received, transportDetail);
        } else {
            transport = ExchangeBytes(address, wire, connectDeadline, exchangeDeadline, received);
        }
    };
    if (IExchangeWaiter* const waiter = GetExchangeWaiter())
        waiter->WaitFor(m_lastFunId, exchange);
    else
        exchange();
    m_lastDetail = std::move(transportDetail);
    if (transport != ExchangeOutcome::Completed) {
        m_lastOutcome = transport;
        return false;
    }
    // A TLS server answers a plain request with a TLS alert: say so rather than "unreadable".
    if (!tls.enabled && LooksLikeTlsRecord(received)) {
        m_lastOutcome = ExchangeOutcome::TlsRequired;
        return false;
    }

    // The reply is a plain envelope, never padded or encrypted.
    if (!reply.ParsePartialFromArray(received.data(), static_cast<int>(received.size()))) {
        // Fields read before the fault are not the server's word; report nothing of them.
        reply.Clear();
        m_lastOutcome = ExchangeOutcome::ReplyUnreadable;
        return false;
    }
    m_lastOutcome =
        received.empty() ? ExchangeOutcome::ClosedWithoutReply : ExchangeOutcome::Completed;
    return true;
}

void CClientUtil::GetMacAddress()
{
    m_strMacAddress.clear();
    for (const NetworkAdapter& adapter : ListNetworkAdapters()) {
        if (adapter.gateway == kNoGateway)
            continue;
        // The first six bytes; a shorter address reads as zero bytes beyond its end, as
        // the fixed-size address field of the adapter list does elsewhere.
        for (std::size_t i = 0; i < kMacBytes; ++i) {
            const unsigned byte =
                i < adapter.hardwareAddress.size() ? adapter.hardwareAddress[i] : 0u;
            AppendHexDigit(m_strMacAddress, byte >> 4);
            AppendHexDigit(m_strMacAddress, byte & 0x0Fu);
        }
        return;
    }
}

void CClientUtil::AppendHexDigit(std::string& out, unsigned value)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out.push_back(kDigits[value & 0x0Fu]);
}
