#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "net/ClientUtil.h"
#include "trade/OrderCheck.h"
#include "trade/Records.h"

/// The trading context: the logged-in account, the five result lists, the code-name
/// tables and the session of the five queries. One instance, g_TradeData.
class CTradeData
{
public:
    CTradeData();
    ~CTradeData();
    CTradeData(const CTradeData&) = delete;
    CTradeData& operator=(const CTradeData&) = delete;

    /// Empties every result list.
    void ClearAll();

    /// Takes over the login reply: each of its 17 fields into the like-named field of
    /// m_login. The password is not part of the reply and stays as it is.
    void StoreLoginReply(const quorvanta::MsgLogin_res& reply);

    /// The first record of m_optCodes whose sopt_code equals the code byte for byte, or
    /// nullptr: the one lookup of an option by its code.
    const qry_opt_code_result* FindOption(const std::string& soptCode) const;
    /// Option-code lookups: the field of FindOption's record; "" when there is none.
    std::string GetApplyPrice(const std::string& soptCode) const;
    std::string GetSoptName(const std::string& soptCode) const;
    std::string GetSourceCode(const std::string& soptCode) const;
    std::string GetStockName(const std::string& soptCode) const;

    /// Code-to-name lookups; an absent code gives "".
    std::string GetStatusName(const std::string& code) const;
    std::string GetPropName(const std::string& code) const;

    /// Queries. Each reports its own failure to the user and returns 0 when rows were
    /// stored, -1 after a reported failure.
    int QueryStockAcc();
    int QueryOptCode();
    int QueryPosCode();
    int QueryEntrust();
    int QueryHisEntrust();

    login_result m_login;
    std::vector<qry_stock_account_result> m_stockAccounts;
    std::vector<qry_entrust_result> m_curEntrusts;
    std::vector<qry_his_entrust_result> m_hisEntrusts;
    std::vector<qry_opt_code_result> m_optCodes;
    std::vector<qry_pos_code_result> m_positions;
    CClientUtil m_session;
    std::map<std::string, std::string> m_statusNames;
    std::map<std::string, std::string> m_propNames;

private:
    void InitStatusNames();
    void InitPropNames();
    /// A query's failure box: the fixed prefix (UTF-8 source text) followed directly by
    /// the server's description, as one GBK text.
    void ReportFailure(const char* prefix);
    /// Whether the session's exchange succeeded and the server reported no error.
    bool Succeeded(bool exchanged) const;
};

/// The terminal's one trading context.
extern CTradeData g_TradeData;

namespace OrderCheck
{
/// Finds the order's terms and position in the trading context the way its lookups do:
/// the first option code record with that code, the first position of that account and
/// code; the funds of the login reply.
Context ContextFor(const CTradeData& trade, const std::string& account, const std::string& code,
                   std::time_t now);
} // namespace OrderCheck
