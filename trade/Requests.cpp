#include "trade/Requests.h"

#include <ctime>
#include <string>

#include "trade/Records.h"

using namespace quorvanta;

namespace
{
// Fixed request texts: the server reads one blank as "no filter" where it needs a value.
constexpr const char* kOneBlank = " ";
constexpr const char* kStockAccPositionStr = "1";
constexpr const char* kRequestNum = "50";
constexpr const char* kHisRequestNum = "100";

/// How far back the history reaches, in calendar days.
constexpr int kHistoryDays = 90;

/// The local calendar date the given number of calendar days before a moment, as eight
/// digits; empty when the moment cannot be expressed in local time. Days are counted on
/// the calendar, not as 24-hour periods, so a night that loses or gains an hour never
/// shifts the date and no day drops out between the history and today's orders.
std::string LocalDateDaysBefore(std::time_t moment, int days)
{
    std::tm local{};
    if (::localtime_r(&moment, &local) == nullptr)
        return {};
    local.tm_mday -= days;
    local.tm_hour = 12; // midday: clear of any clock change
    local.tm_min = 0;
    local.tm_sec = 0;
    local.tm_isdst = -1;
    if (std::mktime(&local) == static_cast<std::time_t>(-1))
        return {};
    char text[16] = {};
    if (std::strftime(text, sizeof text, "%Y%m%d", &local) == 0)
        return {};
    return text;
}
} // namespace

namespace Requests
{
void FillStockAccQuery(const login_result& login, MsgQryStockAcc_req& req)
{
    req.Clear();
    req.set_fund_account(FundAccountNumber(login.fund_account));
    req.set_password(login.password);
    req.set_branch_no(login.branch_no);
    req.set_position_str(kStockAccPositionStr);
    req.set_request_num(kRequestNum);
}

void FillOptCodeQuery(const login_result& login, MsgQryOptCode_req& req)
{
    req.Clear();
    req.set_fund_account(FundAccountNumber(login.fund_account));
    req.set_sopt_code(kOneBlank);
    req.set_position_str(kOneBlank);
    req.set_request_num(kRequestNum);
    req.set_password(login.password);
    req.set_branch_no(login.branch_no);
}

void FillPosCodeQuery(const login_result& login, const std::string& stockAccount,
                      MsgQryPosCode_req& req)
{
    req.Clear();
    req.set_fund_account(FundAccountNumber(login.fund_account));
    req.set_position_str("");
    req.set_request_num(kRequestNum);
    req.set_password(login.password);
    req.set_branch_no(login.branch_no);
    req.set_stock_account(stockAccount);
}

void FillEntrustQuery(const login_result& login, MsgQryEntrust_req& req)
{
    req.Clear();
    req.set_fund_account(FundAccountNumber(login.fund_account));
    req.set_stock_account(kOneBlank);
    req.set_position_str("");
    req.set_request_num(kRequestNum);
    req.set_password(login.password);
    req.set_branch_no(login.branch_no);
}

void FillHisEntrustQuery(const login_result& login, std::time_t now, MsgQryHisEntrust_req& req)
{
    req.Clear();
    req.set_fund_account(FundAccountNumber(login.fund_account));
    req.set_stock_account(kOneBlank);
    req.set_position_str(kOneBlank);
    req.set_request_num(kHisRequestNum);
    req.set_start_date(LocalDateDaysBefore(now, kHistoryDays));
    req.set_end_date(LocalDateDaysBefore(now, 1));
    req.set_password(login.password);
    req.set_branch_no(login.branch_no);
}

void FillEntrust(const login_result& login, const OrderCheck::Order& order, MsgEntrust_req& req)
{
    req.Clear();
    req.set_fund_account(FundAccountNumber(login.fund_account));
    req.set_exchange_type(login.exchange_type);
    req.set_stock_account(order.account);
    req.set_sopt_code(order.code);
    req.set_amount(order.price);
    req.set_entrust_amount(order.quantity);
    req.set_password(login.password);
    req.set_branch_no(login.branch_no);
}

void FillCancel(const login_result& login, const std::string& entrustNo,
                const std::string& exchangeType, MsgCanEntrust_req& req)
{
    req.Clear();
    req.set_fund_account(FundAccountNumber(login.fund_account));
    req.set_exchange_type(exchangeType);
    req.set_entrust_no(entrustNo);
    req.set_password(login.password);
    req.set_branch_no(login.branch_no);
}
} // namespace Requests
