/*
 * Keeps the logged-in account record and the lists the trading pages show: shareholder accounts,
 * option codes, positions, today's orders and the history. Each Query method builds its request
 * through Requests from m_login, sends it through m_session via Ask, converts every reply row into
 * a record and, for the lists the pages redraw, posts a window message. A query needs m_login
 * filled first, and QueryPosCode asks once per account already in m_stockAccounts, so it follows
 * QueryStockAcc. ContextFor turns the stored lists into the OrderCheck context for one account and
 * code.
 */
#include "trade/TradeData.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <limits>

#include "trade/Requests.h"
#include "trade/TradeUi.h"
#include "trade/WindowMessages.h"
#include "util/Clock.h"
#include "util/util.h"

using namespace quorvanta;

// A global instance; its constructor fills the status and property name tables before any lookup
// can use them.
CTradeData g_TradeData;

namespace
{
/// Sends a query through the session, then wipes the password from the request: the
/// account record keeps the one copy of it that the session needs.
template <typename Req, typename Res>
bool Ask(CClientUtil& session, bool (CClientUtil::*operation)(const Req&, Res&), Req& req,
         Res& reply)
{
    // The return value only says whether the exchange itself completed; the server's error code is
    // checked separately by Succeeded.
    const bool exchanged = (session.*operation)(req, reply);
    // Erased whether or not the exchange went through, so a failed query leaves no copy of the
    // password in the request either.
    SecureErase(*req.mutable_password());
    return exchanged;
}

// Failure prefixes, shown directly followed by the server's own description.
constexpr const char* kQueryFailed = "查询失败,错误原因:";
constexpr const char* kQueryEntrustFailed = "查询委托列表失败,错误原因:";
constexpr const char* kQueryHisEntrustFailed = "查询历史委托列表失败,错误原因:";

// Does nothing when no UI is registered, so queries can run without a window.
void PostToMainWindow(WindowMessage message)
{
    if (ITradeUi* ui = GetTradeUi())
        ui->PostToMainWindow(message);
}

// The ToRecord overloads copy every field by name; AppendRows picks one by the row type of the
// reply it walks.
qry_stock_account_result ToRecord(const MsgQryStockAcc_res& row)
{
    qry_stock_account_result r;
    r.exchange_type = row.exchange_type();
    r.exchange_name = row.exchange_name();
    r.stock_account = row.stock_account();
    r.holder_status = row.holder_status();
    r.holder_rights = row.holder_rights();
    r.main_flag = row.main_flag();
    r.register_ = row.register_();
    r.seat_no = row.seat_no();
    r.enable_amount = row.enable_amount();
    return r;
}

qry_opt_code_result ToRecord(const MsgQryOptCode_res& row)
{
    qry_opt_code_result r;
    r.exchange_type = row.exchange_type();
    r.exchange_type_name = row.exchange_type_name();
    r.sopt_code = row.sopt_code();
    r.sopt_name = row.sopt_name();
    r.apply_code = row.apply_code();
    r.source_code = row.source_code();
    r.stock_name = row.stock_name();
    r.grant_price = row.grant_price();
    r.apply_price = row.apply_price();
    r.apply_begin_date = row.apply_begin_date();
    r.apply_end_date = row.apply_end_date();
    r.apply_unit = row.apply_unit();
    r.apply_low_amount = row.apply_low_amount();
    r.apply_high_amount = row.apply_high_amount();
    r.sopttax_kind = row.sopttax_kind();
    r.sopttax_kind_name = row.sopttax_kind_name();
    r.seat_no = row.seat_no();
    r.apply_status = row.apply_status();
    r.status_name = row.status_name();
    r.tax_months = row.tax_months();
    r.soptwindow_flag = row.soptwindow_flag();
    r.soptwindow_flag_name = row.soptwindow_flag_name();
    r.position_str = row.position_str();
    return r;
}

qry_pos_code_result ToRecord(const MsgQryPosCode_res& row)
{
    qry_pos_code_result r;
    r.exchange_type = row.exchange_type();
    r.exchange_type_name = row.exchange_type_name();
    r.stock_account = row.stock_account();
    r.sopt_code = row.sopt_code();
    r.sopt_name = row.sopt_name();
    r.source_code = row.source_code();
    r.stock_name = row.stock_name();
    r.register_amount = row.register_amount();
    r.confirm_amount = row.confirm_amount();
    r.used_amount = row.used_amount();
    r.frozen_amount = row.frozen_amount();
    r.enable_amount = row.enable_amount();
    r.sopttax_kind = row.sopttax_kind();
    r.sopttax_kind_name = row.sopttax_kind_name();
    r.seat_no = row.seat_no();
    r.executives_flag = row.executives_flag();
    r.limitsell_days = row.limitsell_days();
    r.soptmatch_flag = row.soptmatch_flag();
    r.soptreg_status = row.soptreg_status();
    r.status_name = row.status_name();
    r.tax_months = row.tax_months();
    r.sum_payable_tax = row.sum_payable_tax();
    r.sum_paid_tax = row.sum_paid_tax();
    r.position_str = row.position_str();
    return r;
}

/// Today's orders and the history share their row layout but not their types.
template <typename Record, typename Row> Record ToEntrustRecord(const Row& row)
{
    Record r;
    r.init_date = row.init_date();
    r.entrust_no = row.entrust_no();
    r.exchange_type = row.exchange_type();
    r.exchange_type_name = row.exchange_type_name();
    r.stock_account = row.stock_account();
    r.sopt_code = row.sopt_code();
    r.sopt_name = row.sopt_name();
    r.entrust_bs = row.entrust_bs();
    r.entrust_price = row.entrust_price();
    r.entrust_amount = row.entrust_amount();
    r.report_no = row.report_no();
    r.report_time = row.report_time();
    r.entrust_type = row.entrust_type();
    r.type_name = row.type_name();
    r.entrust_status = row.entrust_status();
    r.status_name = row.status_name();
    r.entrust_way = row.entrust_way();
    r.entrust_way_name = row.entrust_way_name();
    r.entrust_time = row.entrust_time();
    r.entrust_prop = row.entrust_prop();
    r.cancel_info = row.cancel_info();
    r.withdraw_flag = row.withdraw_flag();
    r.position_str = row.position_str();
    return r;
}

qry_entrust_result ToRecord(const MsgQryEntrust_res& row)
{
    return ToEntrustRecord<qry_entrust_result>(row);
}

qry_his_entrust_result ToRecord(const MsgQryHisEntrust_res& row)
{
    return ToEntrustRecord<qry_his_entrust_result>(row);
}

template <typename Record, typename Collection>
void AppendRows(std::vector<Record>& list, const Collection& reply)
{
    // Reserves on top of the current size because some lists are appended to rather than replaced.
    list.reserve(list.size() + static_cast<std::size_t>(reply.res_collection_size()));
    for (const auto& row : reply.res_collection())
        list.push_back(ToRecord(row));
}

/// The name of a code, or empty text; the table is left as it is.
std::string LookUp(const std::map<std::string, std::string>& table, const std::string& code)
{
    // An unknown code gives "", so a caller cannot tell a missing code from one whose name is
    // empty.
    const auto found = table.find(code);
    return found != table.end() ? found->second : std::string();
}

} // namespace

// A linear scan where the first record with the code wins. The pointer points into m_optCodes and
// is good only until that vector is appended to or cleared.
const qry_opt_code_result* CTradeData::FindOption(const std::string& soptCode) const
{
    for (const auto& record : m_optCodes) {
        if (record.sopt_code == soptCode)
            return &record;
    }
    return nullptr;
}

// Examples: "  -12abc" reads as -12 and is sent as 4294967284; "3000000000" is clamped to
// 2147483647; "", "abc" and "+" give 0.
uint32_t FundAccountNumber(const std::string& text)
{
    // The C library's text-to-integer rules, with the out-of-range results pinned to the
    // ends of the signed 32-bit range instead of left undefined.
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    // The widest steps in int64_t keep both the clamp and the negation below free of overflow.
    constexpr int64_t kMin = std::numeric_limits<int32_t>::min();

    std::size_t i = 0;
    const auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    };
    while (i < text.size() && isSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int64_t magnitude = 0;
    // Digits stop at the first non-digit; anything after them is ignored.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Past 2^31 the value is clamped anyway; stop growing so nothing overflows.
        if (magnitude <= kMax + 1)
            magnitude = magnitude * 10 + (text[i] - '0');
    }
    // The magnitude may reach 2^31 exactly, so "-2147483648" comes out as itself, not clamped one
    // short.
    const int64_t value = negative ? std::max(-magnitude, kMin) : std::min(magnitude, kMax);
    // Sent unsigned: a negative number travels as its two's complement.
    return static_cast<uint32_t>(static_cast<int32_t>(value));
}

CTradeData::CTradeData()
{
    InitStatusNames();
    InitPropNames();
}

CTradeData::~CTradeData()
{
    ClearAll();
}

// The password is not assigned here, so whatever m_login.password already holds is kept across a
// new login reply.
void CTradeData::StoreLoginReply(const MsgLogin_res& reply)
{
    m_login.content_type = reply.content_type();
    m_login.account_content = reply.account_content();
    m_login.branch_no = reply.branch_no();
    m_login.fund_account = reply.fund_account();
    m_login.client_id = reply.client_id();
    m_login.client_name = reply.client_name();
    m_login.fundaccount_count = reply.fundaccount_count();
    m_login.money_count = reply.money_count();
    m_login.money_type = reply.money_type();
    m_login.square_flag = reply.square_flag();
    m_login.enable_balance = reply.enable_balance();
    m_login.current_balance = reply.current_balance();
    m_login.client_rights = reply.client_rights();
    m_login.bank_no = reply.bank_no();
    m_login.exchange_type = reply.exchange_type();
    m_login.exchange_name = reply.exchange_name();
    m_login.stock_account = reply.stock_account();
}

// The login record and the two name tables are left in place; only the queried lists are emptied.
void CTradeData::ClearAll()
{
    m_stockAccounts.clear();
    m_curEntrusts.clear();
    m_hisEntrusts.clear();
    m_optCodes.clear();
    m_positions.clear();
}

std::string CTradeData::GetApplyPrice(const std::string& soptCode) const
{
    const qry_opt_code_result* record = FindOption(soptCode);
    return record != nullptr ? record->apply_price : std::string();
}

std::string CTradeData::GetSoptName(const std::string& soptCode) const
{
    const qry_opt_code_result* record = FindOption(soptCode);
    return record != nullptr ? record->sopt_name : std::string();
}

std::string CTradeData::GetSourceCode(const std::string& soptCode) const
{
    const qry_opt_code_result* record = FindOption(soptCode);
    return record != nullptr ? record->source_code : std::string();
}

std::string CTradeData::GetStockName(const std::string& soptCode) const
{
    const qry_opt_code_result* record = FindOption(soptCode);
    return record != nullptr ? record->stock_name : std::string();
}

std::string CTradeData::GetStatusName(const std::string& code) const
{
    return LookUp(m_statusNames, code);
}

std::string CTradeData::GetPropName(const std::string& code) const
{
    return LookUp(m_propNames, code);
}

// emplace keeps an existing entry, so a code already in the table keeps its first name if this
// runs again.
void CTradeData::InitStatusNames()
{
    static constexpr const char* kNames[][2] = {
        {"0", "未报"}, {"1", "待报"}, {"2", "已报"}, {"3", "已报待撤"}, {"4", "部成待撤"},
        {"5", "部撤"}, {"6", "已撤"}, {"7", "部成"}, {"8", "已成"},     {"9", "废单"},
    };
    for (const auto& [code, name] : kNames)
        m_statusNames.emplace(code, Utf8ToAnsi(name));
}

void CTradeData::InitPropNames()
{
    static constexpr const char* kNames[][2] = {
        {"0", "买卖"},     {"1", "配股"},     {"2", "转托"},         {"3", "申购"},
        {"4", "回购"},     {"5", "配售"},     {"6", "指定"},         {"7", "转股"},
        {"8", "回售"},     {"9", "股息"},     {"A", "深圳配售确认"}, {"B", "配售放弃"},
        {"G", "配售冲正"}, {"P", "权证行权"},
    };
    for (const auto& [code, name] : kNames)
        m_propNames.emplace(code, Utf8ToAnsi(name));
}

// Shows the converted prefix followed directly by the session's last error text; without a UI
// nothing is shown.
void CTradeData::ReportFailure(const char* prefix)
{
    if (ITradeUi* ui = GetTradeUi())
        ui->ShowMessage(Utf8ToAnsi(prefix) + m_session.GetErrorMsg());
}

bool CTradeData::Succeeded(bool exchanged) const
{
    // An exchange that completed but carries a nonzero server error code counts as a failure too.
    return exchanged && m_session.GetErrorCode() == 0;
}

// Returns 0 or -1; on failure the list is left as it was.
int CTradeData::QueryStockAcc()
{
    MsgQryStockAcc_req req;
    Requests::FillStockAccQuery(m_login, req);

    MsgQryStockAcc_res_collection reply;
    if (!Succeeded(Ask(m_session, &CClientUtil::ReqQryStockAcc, req, reply))) {
        ReportFailure(kQueryFailed);
        return -1;
    }
    // Appended, not replaced: the accounts are loaded once, right after login.
    AppendRows(m_stockAccounts, reply);
    return 0;
}

// Same shape as QueryStockAcc; FindOption and the name getters read the list this fills.
int CTradeData::QueryOptCode()
{
    MsgQryOptCode_req req;
    Requests::FillOptCodeQuery(m_login, req);

    MsgQryOptCode_res_collection reply;
    if (!Succeeded(Ask(m_session, &CClientUtil::ReqQryOptCode, req, reply))) {
        ReportFailure(kQueryFailed);
        return -1;
    }
    // Appended, not replaced: the option codes are loaded once, right after login.
    AppendRows(m_optCodes, reply);
    return 0;
}

int CTradeData::QueryPosCode()
{
    // A failure box runs its own event loop; walk a copy of the account codes so that
    // nothing handled meanwhile can pull the list out from under the walk.
    std::vector<std::string> stockAccounts;
    stockAccounts.reserve(m_stockAccounts.size());
    for (const auto& account : m_stockAccounts)
        stockAccounts.push_back(account.stock_account);

    MsgQryPosCode_req req;
    MsgQryPosCode_res_collection reply;
    // Tracks whether this refresh has replaced the old list yet.
    bool emptied = false;
    int status = 0;
    // One failing account does not stop the others: with three accounts where only the first
    // fails, the list is cleared when the second answers and ends up holding the rows of the
    // second and third, and -1 is returned.
    for (const auto& stockAccount : stockAccounts) {
        reply.Clear();
        Requests::FillPosCodeQuery(m_login, stockAccount, req);

        if (!Succeeded(Ask(m_session, &CClientUtil::ReqQryPosCode, req, reply))) {
            ReportFailure(kQueryFailed);
            status = -1;
            continue;
        }
        // The old list goes when the first account of this refresh answers, whichever
        // that is: a refresh where every account fails keeps what was shown, and a
        // failing first account cannot leave old rows in front of new copies of them.
        if (!emptied) {
            m_positions.clear();
            emptied = true;
        }
        AppendRows(m_positions, reply);
    }
    // Posted even when every account failed, in which case the page redraws the rows it already
    // had.
    PostToMainWindow(WM_POSITION_READY);
    return status;
}

int CTradeData::QueryEntrust()
{
    MsgQryEntrust_req req;
    Requests::FillEntrustQuery(m_login, req);

    MsgQryEntrust_res_collection reply;
    if (!Succeeded(Ask(m_session, &CClientUtil::ReqQryEntrust, req, reply))) {
        ReportFailure(kQueryEntrustFailed);
        return -1;
    }
    // Emptied and refilled completely before the page is told to rebuild.
    m_curEntrusts.clear();
    AppendRows(m_curEntrusts, reply);
    PostToMainWindow(WM_CURENTRUST_READY);
    return 0;
}

int CTradeData::QueryHisEntrust()
{
    // The ninety days before today, today excluded: today's orders come from QueryEntrust.
    MsgQryHisEntrust_req req;
    // The dates are taken from Clock::Now, so the window moves with the local calendar day of the
    // call.
    Requests::FillHisEntrustQuery(m_login, Clock::Now(), req);

    MsgQryHisEntrust_res_collection reply;
    if (!Succeeded(Ask(m_session, &CClientUtil::ReqQryHisEntrust, req, reply))) {
        ReportFailure(kQueryHisEntrustFailed);
        return -1;
    }
    // Replaced like today's orders, so each refresh shows exactly the days requested.
    m_hisEntrusts.clear();
    AppendRows(m_hisEntrusts, reply);
    PostToMainWindow(WM_HISENTRUST_READY);
    return 0;
}

namespace OrderCheck
{
// Fills funds, option and position from the stored lists and leaves sameOrderToday null. The
// pointers point into m_optCodes and m_positions and stay good only until those vectors change.
Context ContextFor(const CTradeData& trade, const std::string& account, const std::string& code,
                   std::time_t now)
{
    Context context;
    context.now = now;
    // The available balance as the login reply gave it; no query here refreshes it.
    context.funds = trade.m_login.enable_balance;
    context.option = trade.FindOption(code);
    for (const qry_pos_code_result& position : trade.m_positions) {
        if (position.sopt_code != code)
            continue;
        // Set for a position of any account, so an order naming the wrong account can be told
        // apart from a code held nowhere.
        context.codeInPositions = true;
        if (position.stock_account == account) {
            context.position = &position;
            // The first position with both the code and the account wins.
            break;
        }
    }
    return context;
}
} // namespace OrderCheck
