#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "WrappedMessage.pb.h"
#include "net/Crc32.h"
#include "net/ExchangeObserver.h"
#include "net/FunctionNumbers.h"
#include "net/NetworkAdapters.h"
#include "net/TcpExchange.h"

/// The session token shared by every CClientUtil of the process. Empty until the
/// first reply that carries one; replaced by every later non-empty token, never cleared.
extern std::string g_strTokenKey;

/// The configured port as a number: the standard text-to-integer conversion (leading white
/// space, an optional sign, decimal digits; what follows them is ignored), accepted only
/// from 1 to 65535. Anything else names no port (nullopt); the exchange then fails with
/// ExchangeOutcome::BadPort before any connection is tried.
std::optional<uint16_t> ServerPortNumber(const std::string& text);

/// The client session: one request message turned into one exchange with the trade
/// server, over a fresh TCP connection, with the reply message handed back.
class CClientUtil
{
public:
    CClientUtil();
    ~CClientUtil();
    CClientUtil(const CClientUtil&) = delete;
    CClientUtil& operator=(const CClientUtil&) = delete;

    /// Each returns true when an exchange took place, the reply envelope parsed, it
    /// carried a token and its payload parsed into the reply message.
    bool ReqLogin(const quorvanta::MsgLogin_req& req, quorvanta::MsgLogin_res& res);
    bool ReqEntrust(const quorvanta::MsgEntrust_req& req, quorvanta::MsgEntrust_res& res);
    bool ReqCanEntrust(const quorvanta::MsgCanEntrust_req& req, quorvanta::MsgCanEntrust_res& res);
    bool ReqQryStockAcc(const quorvanta::MsgQryStockAcc_req& req,
                        quorvanta::MsgQryStockAcc_res_collection& res);
    bool ReqQryEntrust(const quorvanta::MsgQryEntrust_req& req,
                       quorvanta::MsgQryEntrust_res_collection& res);
    bool ReqQryHisEntrust(const quorvanta::MsgQryHisEntrust_req& req,
                          quorvanta::MsgQryHisEntrust_res_collection& res);
    bool ReqQryOptCode(const quorvanta::MsgQryOptCode_req& req,
                       quorvanta::MsgQryOptCode_res_collection& res);
    bool ReqQryPosCode(const quorvanta::MsgQryPosCode_req& req,
                       quorvanta::MsgQryPosCode_res_collection& res);

    /// ErrorCode of the last reply envelope; 0 when none came.
    int32_t GetErrorCode() const;
    /// MsgDesc of the last reply envelope up to its first zero byte (GBK bytes); empty when none.
    std::string GetErrorMsg() const;

    /// How this session's last operation ended at the transport (Completed when none ran
    /// yet); every operation also reports it to the exchange observer.
    ExchangeOutcome GetLastOutcome() const { return m_lastOutcome; }
    /// The last operation as the exchange observer was told of it: function number, how it
    /// ended, the reply's ErrorCode and MsgDesc, and the server it went to.
    ExchangeReport GetLastReport() const;

    /// The MACID this session sends.
    const std::string& MacAddress() const { return m_strMacAddress; }

private:
    bool SendRequest(quorvanta::WrappedMessage& request, quorvanta::WrappedMessage& reply,
                     int32_t funId);
    bool Transact(const quorvanta::WrappedMessage& request, quorvanta::WrappedMessage& reply);
    template <typename Req, typename Res> bool Exchange(const Req& req, Res& res, int32_t funId);
    void GetMacAddress();
    static void AppendHexDigit(std::string& out, unsigned value);

    std::string m_strMacAddress;
    CCrc32 m_crc;
    quorvanta::WrappedMessage m_request;
    quorvanta::WrappedMessage m_reply;
    ExchangeOutcome m_lastOutcome = ExchangeOutcome::Completed;
    int32_t m_lastFunId = 0;
    std::string m_lastDetail; ///< see ExchangeReport::detail
    int m_lastCipherProblem = 0;
};
