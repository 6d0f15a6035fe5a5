// The checks before an exercise order: exact amounts on the decimal texts, the exercise
// window in local calendar days, and the warnings of an order against its terms, its
// position and the funds.

#include <algorithm>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/FixedClock.h"
#include "trade/OrderCheck.h"
#include "trade/RequestEnding.h"
#include "trade/TradeData.h"
#include "util/util.h"

using OrderCheck::Warning;
using OrderCheck::WindowState;
using TestSupport::LocalMidday;

namespace
{
std::string Utf8(const std::string& gbk)
{
    return AnsiToUtf8(gbk);
}

// EstimateAmount multiplies the price and quantity texts exactly, as decimal digits and not as
// floating point, and the result keeps as many decimals as the price has: 12.50 x 100 gives
// 1250.00, and 8.3 x 100000000 gives one decimal. For example, 9.99 x 999 = 9980.01 comes out
// exact. The quantity must be plain digits, with blanks allowed only around them. The price may
// have leading zeros, a leading dot and blanks around it. Any unreadable or signed input gives an
// empty string, which means no estimate.
TEST(OrderCheckAmountTest, PriceTimesQuantityIsExactAndKeepsThePriceDecimals)
{
    // Each row holds a price text, a quantity text and the expected amount text; an empty amount
    // means EstimateAmount declined to estimate.
    const struct
    {
        const char* price;
        const char* quantity;
        const char* amount;
    } cases[] = {
        {"12.50", "100", "1250.00"},
        {"8", "100000000", "800000000"},
        {"8.3", "100000000", "830000000.0"},
        {"12.50", "100000000", "1250000000.00"},
        {"8.365", "100000000", "836500000.000"},
        {"9.99", "999", "9980.01"},
        {"0.001", "7", "0.007"},
        {".5", "3", "1.5"},
        {"007.10", "3", "21.30"},
        {" 12.50 ", "\t100 ", "1250.00"},
        {"12.50", "0", "0.00"},
        // Far beyond any 64-bit integer: worked out digit by digit.
        {"99999.999", "100000000000000000000", "9999999900000000000000000.000"},
        // Nothing to estimate from.
        {"12.50", "", ""},
        {"12.50", "   ", ""},
        {"12.50", "-100", ""},
        {"12.50", "+100", ""},
        {"12.50", "100.0", ""},
        {"12.50", "1e3", ""},
        {"12.50", "1 000", ""},
        {"", "100", ""},
        {".", "100", ""},
        {"abc", "100", ""},
        {"-12.50", "100", ""},
        {"1.2.3", "100", ""},
        {"12,50", "100", ""},
    };
    for (const auto& c : cases) {
        // The inputs are quoted in the trace so that blanks and empty texts are visible when a row
        // fails.
        SCOPED_TRACE(std::string("'") + c.price + "' x '" + c.quantity + "'");
        EXPECT_EQ(OrderCheck::EstimateAmount(c.price, c.quantity), c.amount);
    }
}

// Compare gives -1, 0 or 1 by numeric value, so leading zeros and trailing decimal zeros do not
// matter: "007" equals "7.000", and "0.5" is above "0.49" even though it has fewer digits.
TEST(OrderCheckAmountTest, DecimalsCompareByValue)
{
    const struct
    {
        const char* a;
        const char* b;
        // This is the sign Compare(a, b) must return; the same row checks that the swapped call
        // returns its negation.
        int order;
    } cases[] = {
        {"1250.00", "1250", 0}, {"1250.01", "1250", 1}, {"0.5", "0.49", 1},
        {"007", "7.000", 0},    {"99", "100", -1},      {"256380.50", "1000000.00", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const auto a = OrderCheck::ParseDecimal(c.a);
        const auto b = OrderCheck::ParseDecimal(c.b);
        // This is an ASSERT because both values are dereferenced next; every text in this table
        // must parse.
        ASSERT_TRUE(a && b);
        EXPECT_EQ(OrderCheck::Compare(*a, *b), c.order);
        EXPECT_EQ(OrderCheck::Compare(*b, *a), -c.order);
    }
}

// ExerciseWindow places the local calendar day of the given time against begin and end texts in
// yyyymmdd form. The days left include the end day itself, so on the 10th of a window ending on
// the 20th it is 11 days, and on the end day it is 1 day. EndsWithin(status, 7) holds when the end
// is at most 7 days away: the 14th gives 7 days and true, the 13th gives 8 and false. It also
// holds for a window not yet begun whose end is near. Across a year end, the 31st to the 5th
// counts as 6 days.
TEST(OrderCheckWindowTest, TodayIsPlacedInTheWindowByCalendarDays)
{
    const struct
    {
        const char* begin;
        const char* end;
        // These fields give the local date that stands for today, handed to LocalMidday.
        int year, month, day;
        WindowState state;
        // The expected WindowText in UTF-8; it is empty when the state is kUnknown.
        const char* text;
        // The expected EndsWithin(status, 7); it is always false for a window that cannot be
        // placed.
        bool endsWithinAWeek;
    } cases[] = {
        {"20240110", "20240120", 2024, 1, 5, WindowState::kNotStarted, "未到行权期", false},
        {"20240110", "20240120", 2024, 1, 10, WindowState::kOpen, "还剩 11 天", false},
        {"20240110", "20240120", 2024, 1, 13, WindowState::kOpen, "还剩 8 天", false},
        {"20240110", "20240120", 2024, 1, 14, WindowState::kOpen, "还剩 7 天", true},
        {"20240110", "20240120", 2024, 1, 20, WindowState::kOpen, "还剩 1 天", true},
        {"20240110", "20240120", 2024, 1, 21, WindowState::kOver, "行权期已过", false},
        {"20231220", "20240105", 2023, 12, 31, WindowState::kOpen, "还剩 6 天", true},
        {"20240229", "20240301", 2024, 2, 28, WindowState::kNotStarted, "未到行权期", true},
        {"20240110", "20240112", 2024, 1, 8, WindowState::kNotStarted, "未到行权期", true},
        {" 20240110", "20240120 ", 2024, 1, 15, WindowState::kOpen, "还剩 6 天", true},
        // Dates that cannot be placed.
        {"2024011", "20240120", 2024, 1, 15, WindowState::kUnknown, "", false},
        {"20230229", "20240120", 2024, 1, 15, WindowState::kUnknown, "", false},
        {"20240120", "20240110", 2024, 1, 15, WindowState::kUnknown, "", false},
        {"", "", 2024, 1, 15, WindowState::kUnknown, "", false},
        {"2024-1-1", "20240120", 2024, 1, 15, WindowState::kUnknown, "", false},
    };
    // The rows from here on are dates that cannot be placed and must give kUnknown: a seven-digit
    // date, a day that does not exist (the 29th of February in a non-leap year), a begin after the
    // end, empty texts, and dashes. Blanks around valid dates are tolerated, as the row before
    // them shows.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.begin) + "-" + c.end + " on " + std::to_string(c.year) + "-" +
                     std::to_string(c.month) + "-" + std::to_string(c.day));
        const OrderCheck::WindowStatus status =
            OrderCheck::ExerciseWindow(c.begin, c.end, LocalMidday(c.year, c.month, c.day));
        EXPECT_EQ(status.state, c.state);
        EXPECT_EQ(Utf8(OrderCheck::WindowText(status)), c.text);
        EXPECT_EQ(OrderCheck::EndsWithin(status, 7), c.endsWithinAWeek);
    }
    // Early morning and late evening of one day are the same day.
    for (const int hour : {0, 23}) {
        std::tm local{};
        local.tm_year = 2024 - 1900;
        local.tm_mon = 0;
        local.tm_mday = 20;
        local.tm_hour = hour;
        local.tm_min = 30;
        // A tm_isdst of -1 lets mktime decide whether summer time applies, rather than forcing
        // standard time and shifting the hour.
        local.tm_isdst = -1;
        const auto status = OrderCheck::ExerciseWindow("20240110", "20240120", std::mktime(&local));
        EXPECT_EQ(status.state, WindowState::kOpen) << hour;
        EXPECT_EQ(status.DaysLeft(), 1) << hour;
    }
    // FormatDate puts dashes into an eight-character date.
    EXPECT_EQ(OrderCheck::FormatDate("20240105"), "2024-01-05");
    // A text that is not eight characters long comes back unchanged.
    EXPECT_EQ(OrderCheck::FormatDate("2024015"), "2024015");
}

// One order against its terms, position, funds and day; each row changes what its name
// says from an order that passes.
TEST(OrderCheckWarningsTest, EachRuleGivesItsWarningInPlainWords)
{
    // The defaults describe an order that passes. A quantity of 1000 at 12.50 is 12500.00, a
    // multiple of the unit 100, between the limits 100 and 50000, below the 20000 available and
    // below the funds. The day falls inside a January window.
    struct Case
    {
        const char* name;
        const char* quantity = "1000";
        const char* funds = "256380.50";
        // Month and day are passed to LocalMidday for 2024, so a day of 0 relies on it normalising
        // to the day before the month.
        int month = 1, day = 15; ///< of 2024; the window is January 2024
        bool withOption = true;
        bool withPosition = true;
        bool codeInPositions = true;
        const char* price = "12.50";
        const char* unit = "100";
        const char* low = "100";
        const char* high = "50000";
        const char* begin = "20240101";
        const char* end = "20240131";
        const char* available = "20000";
        const char* amount = "12500.00";
        // The expected warnings are pairs of kind and UTF-8 text, in the order CheckOrder lists
        // them; an empty list means a pass.
        std::vector<std::pair<Warning, const char*>> warnings = {};
    };
    // Designated initialisers must follow the member order of Case, hence .month comes before
    // .withPosition. The rows show these rules. Funds equal to the amount (1250 against 1250.00)
    // pass, because the comparison is by value. Empty funds skip the funds check. A quantity that
    // is not a positive whole number gives only kQuantityNotWhole and no amount. Unreadable unit,
    // limits, dates or available quantity are skipped without a warning, and only an unreadable
    // price is reported, since it blocks the estimate. The combined rows fix the warning order:
    // unit, low, high, available, window, funds, then position and terms.
    const Case cases[] = {
        {.name = "passes"},
        {.name = "funds exactly enough", .quantity = "100", .funds = "1250", .amount = "1250.00"},
        {.name = "blanks around the quantity", .quantity = " 1000 "},
        {.name = "before login, no funds known", .funds = ""},
        {.name = "empty quantity",
         .quantity = "",
         .amount = "",
         .warnings = {{Warning::kQuantityNotWhole, "行权数量不是正整数"}}},
        {.name = "blanks only",
         .quantity = "   ",
         .amount = "",
         .warnings = {{Warning::kQuantityNotWhole, "行权数量不是正整数"}}},
        {.name = "a sign",
         .quantity = "-100",
         .amount = "",
         .warnings = {{Warning::kQuantityNotWhole, "行权数量不是正整数"}}},
        {.name = "a fraction",
         .quantity = "100.5",
         .amount = "",
         .warnings = {{Warning::kQuantityNotWhole, "行权数量不是正整数"}}},
        {.name = "zero",
         .quantity = "000",
         .amount = "",
         .warnings = {{Warning::kQuantityNotWhole, "行权数量不是正整数"}}},
        {.name = "letters",
         .quantity = "abc",
         .amount = "",
         .warnings = {{Warning::kQuantityNotWhole, "行权数量不是正整数"}}},
        {.name = "not a multiple of the unit",
         .quantity = "150",
         .amount = "1875.00",
         .warnings = {{Warning::kNotMultipleOfUnit, "行权数量不是行权单位 100 的整数倍"}}},
        {.name = "below the lower amount",
         .quantity = "200",
         .low = "300",
         .amount = "2500.00",
         .warnings = {{Warning::kBelowLowAmount, "行权数量低于行权下限 300"}}},
        {.name = "below the unit and the lower amount",
         .quantity = "50",
         .amount = "625.00",
         .warnings = {{Warning::kNotMultipleOfUnit, "行权数量不是行权单位 100 的整数倍"},
                      {Warning::kBelowLowAmount, "行权数量低于行权下限 100"}}},
        {.name = "above the upper amount",
         .quantity = "60000",
         .available = "100000",
         .amount = "750000.00",
         .warnings = {{Warning::kAboveHighAmount, "行权数量高于行权上限 50000"},
                      {Warning::kAboveFunds, "预计行权金额 750000.00 超过可用资金 256380.50"}}},
        {.name = "above the available quantity",
         .quantity = "20100",
         .amount = "251250.00",
         .warnings = {{Warning::kAboveAvailable, "行权数量超过可用数量 20000"}}},
        {.name = "before the window",
         .month = 1,
         .day = 0, // 31 December 2023
         .warnings = {{Warning::kBeforeWindow, "未到行权期：行权期从 2024-01-01 开始"}}},
        {.name = "after the window",
         .month = 2,
         .day = 1,
         .warnings = {{Warning::kAfterWindow, "行权期已过：行权期已于 2024-01-31 结束"}}},
        {.name = "above the funds",
         .quantity = "100",
         .funds = "1000.00",
         .amount = "1250.00",
         .warnings = {{Warning::kAboveFunds, "预计行权金额 1250.00 超过可用资金 1000.00"}}},
        {.name = "code not among the positions",
         .withPosition = false,
         .codeInPositions = false,
         .warnings = {{Warning::kCodeNotInPositions, "持仓中没有权证代码 1000012"}}},
        {.name = "code held under another account",
         .withPosition = false,
         .warnings = {{Warning::kAccountWithoutPosition,
                       "股东帐号 A123456789 没有权证 1000012 的持仓"}}},
        {.name = "code without terms or position",
         .withOption = false,
         .withPosition = false,
         .codeInPositions = false,
         .price = "",
         .amount = "",
         .warnings = {{Warning::kCodeNotInPositions, "持仓中没有权证代码 1000012"},
                      {Warning::kNoTerms, "找不到权证代码 1000012 的行权条款，无法估算行权金额"}}},
        {.name = "unreadable terms from the server",
         .price = "n/a",
         .unit = "x",
         .low = "",
         .high = "-1",
         .begin = "",
         .end = "soon",
         .available = "?",
         .amount = "",
         .warnings = {{Warning::kPriceUnreadable, "行权价格无法识别，无法估算行权金额"}}},
        {.name = "a huge quantity",
         .quantity = "100000000000000000000",
         .amount = "1250000000000000000000.00",
         .warnings = {{Warning::kAboveHighAmount, "行权数量高于行权上限 50000"},
                      {Warning::kAboveAvailable, "行权数量超过可用数量 20000"},
                      {Warning::kAboveFunds,
                       "预计行权金额 1250000000000000000000.00 超过可用资金 256380.50"}}},
        {.name = "everything at once",
         .quantity = "30050",
         .funds = "0.00",
         .month = 3,
         .day = 1,
         .withPosition = false,
         .high = "30000",
         .amount = "375625.00",
         .warnings = {{Warning::kNotMultipleOfUnit, "行权数量不是行权单位 100 的整数倍"},
                      {Warning::kAboveHighAmount, "行权数量高于行权上限 30000"},
                      {Warning::kAfterWindow, "行权期已过：行权期已于 2024-01-31 结束"},
                      {Warning::kAboveFunds, "预计行权金额 375625.00 超过可用资金 0.00"},
                      {Warning::kAccountWithoutPosition,
                       "股东帐号 A123456789 没有权证 1000012 的持仓"}}},
    };
    // Every case builds fresh terms and a fresh position, both for code 1000012, the code of the
    // order.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qry_opt_code_result option;
        option.sopt_code = "1000012";
        option.apply_price = c.price;
        option.apply_unit = c.unit;
        option.apply_low_amount = c.low;
        option.apply_high_amount = c.high;
        option.apply_begin_date = c.begin;
        option.apply_end_date = c.end;
        qry_pos_code_result position;
        position.stock_account = "A123456789";
        position.sopt_code = "1000012";
        position.enable_amount = c.available;

        OrderCheck::Context context;
        // A null option stands for terms that were not found, and a null position for an account
        // holding none of the code. codeInPositions separately says whether any account holds the
        // code, which chooses between kCodeNotInPositions and kAccountWithoutPosition.
        context.option = c.withOption ? &option : nullptr;
        context.position = c.withPosition ? &position : nullptr;
        context.codeInPositions = c.codeInPositions;
        // The funds text goes in as given; the empty text in the "before login" row means the
        // funds are unknown.
        context.funds = c.funds;
        context.now = LocalMidday(2024, c.month, c.day);
        // The order is given as account, code, price and quantity, where the price is the same
        // text as the terms' price.
        const OrderCheck::Order order{"A123456789", "1000012", c.price, c.quantity};

        // CheckOrder only reports: it returns the estimate and the warnings, and nothing here
        // blocks the order.
        const OrderCheck::Preview preview = OrderCheck::CheckOrder(order, context);
        EXPECT_EQ(preview.amount, c.amount);
        // Comparing vectors of pairs checks kinds and texts together and in order, so an extra,
        // missing or reordered warning fails.
        std::vector<std::pair<Warning, std::string>> shown;
        for (const OrderCheck::Finding& finding : preview.warnings)
            shown.emplace_back(finding.kind, Utf8(finding.text));
        std::vector<std::pair<Warning, std::string>> expected;
        for (const auto& [kind, text] : c.warnings)
            expected.emplace_back(kind, text);
        EXPECT_EQ(shown, expected);
    }
    // The text shown when a check finds no warning.
    EXPECT_EQ(Utf8(OrderCheck::PassedText()), "已通过委托前检查");
}

// ContextFor takes the first terms whose code matches exactly, which is why index 1 wins over the
// later duplicate at index 2 with another price. It takes the position matching both account and
// code. codeInPositions is true when any account holds the code. The funds are copied from the
// login's enable_balance, and the time is passed through unchanged.
TEST(OrderCheckContextTest, FindsTheFirstTermsThePositionOfTheAccountAndTheFunds)
{
    CTradeData trade;
    trade.m_login.enable_balance = "256380.50";
    qry_opt_code_result first;
    first.sopt_code = "1000012";
    first.apply_price = "12.50";
    qry_opt_code_result second = first;
    second.apply_price = "99.00";
    qry_opt_code_result other;
    other.sopt_code = "037021";
    // The unrelated code comes first so that the matching terms sit at index 1 and their duplicate
    // at index 2.
    trade.m_optCodes = {other, first, second};
    qry_pos_code_result elsewhere;
    elsewhere.stock_account = "0123456789";
    elsewhere.sopt_code = "1000012";
    qry_pos_code_result mine = elsewhere;
    mine.stock_account = "A123456789";
    mine.enable_amount = "20000";
    trade.m_positions = {elsewhere, mine};

    // In the rows: an account without a position of a code held elsewhere still has
    // codeInPositions true. A code with terms but no position has it false. A code with a trailing
    // blank matches nothing, because lookups do not trim.
    const struct
    {
        const char* account;
        const char* code;
        const qry_opt_code_result* option;
        const qry_pos_code_result* position;
        bool codeInPositions;
    } cases[] = {
        {"A123456789", "1000012", &trade.m_optCodes[1], &trade.m_positions[1], true},
        {"0123456789", "1000012", &trade.m_optCodes[1], &trade.m_positions[0], true},
        {"B000000000", "1000012", &trade.m_optCodes[1], nullptr, true},
        {"A123456789", "037021", &trade.m_optCodes[0], nullptr, false},
        {"A123456789", "1000012 ", nullptr, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.account) + "/" + c.code);
        // The time 42 is a plain number, to show that ContextFor takes its time from the caller
        // and does not read a clock.
        const OrderCheck::Context context = OrderCheck::ContextFor(trade, c.account, c.code, 42);
        // The context points into the vectors of trade, so these pointers stay valid only while
        // those vectors are not resized.
        EXPECT_EQ(context.option, c.option);
        EXPECT_EQ(context.position, c.position);
        EXPECT_EQ(context.codeInPositions, c.codeInPositions);
        EXPECT_EQ(context.funds, "256380.50");
        EXPECT_EQ(context.now, 42);
    }
}

// Builds one of today's order rows with the number, account, code, quantity and status set,
// leaving every other field at its default.
qry_entrust_result TodaysOrder(const char* entrustNo, const char* account, const char* code,
                               const char* amount, const char* status)
{
    qry_entrust_result entrust;
    entrust.entrust_no = entrustNo;
    entrust.stock_account = account;
    entrust.sopt_code = code;
    entrust.entrust_amount = amount;
    entrust.entrust_status = status;
    return entrust;
}

// The same account, code and quantity as an order of today that still stands is a possible
// second order: warned, never blocked. A cancelled or refused one, or another quantity, is not.
TEST(OrderCheckTest, AnOrderLikeAStandingOrderOfTodayIsWarnedOf)
{
    // The quantity has a leading blank and still matches "1000" and "1000.00", because quantities
    // are compared by value after trimming.
    const OrderCheck::Order order{"A123456789", "1000012", "12.50", " 1000"};
    // By the row names, statuses "2", "8" and "3" count as orders that still stand, while "6", "5"
    // and "9" do not.
    const struct
    {
        const char* name;
        qry_entrust_result today;
        bool warned;
    } cases[] = {
        {"reported", TodaysOrder("1", "A123456789", "1000012", "1000", "2"), true},
        {"filled", TodaysOrder("1", "A123456789", "1000012", "1000", "8"), true},
        {"waiting to be cancelled", TodaysOrder("1", "A123456789", "1000012", "1000", "3"), true},
        {"quantity written with decimals",
         TodaysOrder("1", "A123456789", "1000012", "1000.00", "2"), true},
        {"cancelled", TodaysOrder("1", "A123456789", "1000012", "1000", "6"), false},
        {"partly cancelled", TodaysOrder("1", "A123456789", "1000012", "1000", "5"), false},
        {"refused", TodaysOrder("1", "A123456789", "1000012", "1000", "9"), false},
        {"another quantity", TodaysOrder("1", "A123456789", "1000012", "2000", "2"), false},
        {"another account", TodaysOrder("1", "0123456789", "1000012", "1000", "2"), false},
        {"another code", TodaysOrder("1", "A123456789", "1000013", "1000", "2"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every list starts with a standing order of the same account and code but quantity 500,
        // which must never match. Any order found is therefore the row under test, with number 1.
        const std::vector<qry_entrust_result> today = {
            TodaysOrder("0", "A123456789", "1000012", "500", "2"), c.today};
        OrderCheck::Context context;
        // FindStandingSameOrder returns a pointer into today, or null when nothing matches.
        context.sameOrderToday = OrderCheck::FindStandingSameOrder(today, order);
        EXPECT_EQ(context.sameOrderToday != nullptr, c.warned);
        // All other context fields keep their defaults, so other warnings can appear too; that is
        // why the warning is searched for instead of comparing the whole list.
        const OrderCheck::Preview preview = OrderCheck::CheckOrder(order, context);
        const auto same = std::find_if(preview.warnings.begin(), preview.warnings.end(),
                                       [](const OrderCheck::Finding& finding) {
                                           return finding.kind == Warning::kSameOrderToday;
                                       });
        // This is an ASSERT because the iterator is dereferenced below.
        ASSERT_EQ(same != preview.warnings.end(), c.warned);
        if (c.warned) {
            // Warning texts are in the ANSI code page, so the expected UTF-8 literal is converted
            // before comparing. The number 1 in the text comes from the matching row.
            EXPECT_EQ(same->text, Utf8ToAnsi("今日已有相同的委托（委托号 1），股东帐号、权证代码和"
                                             "数量都相同，请确认不是重复委托"));
        }
    }
}

// Only the server's answer says whether an order or a cancel was placed: a request that
// went out without a usable answer is unknown, never failed; one never sent is not sent.
TEST(RequestEndingTest, EachTransportOutcomeEndsAsItMust)
{
    // EndingOf decides from the report alone. A completed exchange is Accepted with error code 0
    // and Refused otherwise. NoToken with a non-zero code is a refusal, but with code 0 it is
    // Unknown. Anything that failed before the request could be written is NotSent, and anything
    // that failed after it is Unknown.
    const struct
    {
        ExchangeOutcome outcome;
        int32_t errorCode;
        RequestEnding ending;
    } cases[] = {
        {ExchangeOutcome::Completed, 0, RequestEnding::Accepted},
        {ExchangeOutcome::Completed, 9999, RequestEnding::Refused},
        {ExchangeOutcome::NoToken, 17, RequestEnding::Refused},
        {ExchangeOutcome::BadAddress, 0, RequestEnding::NotSent},
        {ExchangeOutcome::LocalFailure, 0, RequestEnding::NotSent},
        {ExchangeOutcome::ConnectionRefused, 0, RequestEnding::NotSent},
        {ExchangeOutcome::ConnectFailed, 0, RequestEnding::NotSent},
        {ExchangeOutcome::ConnectTimedOut, 0, RequestEnding::NotSent},
        {ExchangeOutcome::ReplyTimedOut, 0, RequestEnding::Unknown},
        {ExchangeOutcome::ClosedWithoutReply, 0, RequestEnding::Unknown},
        {ExchangeOutcome::ReplyUnreadable, 0, RequestEnding::Unknown},
        {ExchangeOutcome::ReplyTooLong, 0, RequestEnding::Unknown},
        {ExchangeOutcome::NoToken, 0, RequestEnding::Unknown},
        {ExchangeOutcome::PayloadUnreadable, 0, RequestEnding::Unknown},
        // Refused before any byte of the request is written (TLS verifies first).
        {ExchangeOutcome::CipherUnavailable, 0, RequestEnding::NotSent},
        {ExchangeOutcome::SettingInvalid, 0, RequestEnding::NotSent},
        {ExchangeOutcome::TlsUnavailable, 0, RequestEnding::NotSent},
        {ExchangeOutcome::TlsUntrusted, 0, RequestEnding::NotSent},
        {ExchangeOutcome::TlsNameMismatch, 0, RequestEnding::NotSent},
        {ExchangeOutcome::TlsExpired, 0, RequestEnding::NotSent},
        {ExchangeOutcome::TlsPinMismatch, 0, RequestEnding::NotSent},
        {ExchangeOutcome::TlsNotSpoken, 0, RequestEnding::NotSent},
        {ExchangeOutcome::TlsFailed, 0, RequestEnding::NotSent},
        // A TLS server cannot read a plain request as one.
        {ExchangeOutcome::TlsRequired, 0, RequestEnding::NotSent},
        // A TLS reply cut short may have carried an acceptance.
        {ExchangeOutcome::ReplyTruncated, 0, RequestEnding::Unknown},
    };
    for (const auto& c : cases) {
        ExchangeReport report;
        report.outcome = c.outcome;
        report.errorCode = c.errorCode;
        // The outcome is printed as a number next to the error code so that a failing row can be
        // identified.
        EXPECT_EQ(EndingOf(report), c.ending) << static_cast<int>(c.outcome) << " " << c.errorCode;
    }
}

// After a lost answer: the order that is new since the request went out and the same as
// it, the last one when there are several; an order known before does not count.
TEST(RequestEndingTest, ANewSameOrderIsOneNotListedBefore)
{
    // FindNewSameOrder looks for a row whose number is absent from the list known before the
    // request, with the same account, code and quantity. Unlike FindStandingSameOrder, it ignores
    // the status.
    const OrderCheck::Order order{"A123456789", "1000012", "12.50", "1000"};
    const std::vector<qry_entrust_result> today = {
        TodaysOrder("100001", "A123456789", "1000012", "1000", "2"),
        TodaysOrder("100007", "A123456789", "1000012", "2000", "2"),
        TodaysOrder("100008", "A123456789", "1000012", "1000", "9"),
    };
    // When all three numbers were known before, nothing is new, so the result is null.
    EXPECT_EQ(FindNewSameOrder(today, {"100001", "100007", "100008"}, order), nullptr);
    // Only 100001 was known before. 100007 has another quantity, which leaves 100008, even though
    // it was refused.
    const qry_entrust_result* const found = FindNewSameOrder(today, {"100001"}, order);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->entrust_no, "100008") << "refused, but placed: the user must see it";
    // FindOrderByNumber returns a pointer to the row with that exact number, or null.
    EXPECT_EQ(FindOrderByNumber(today, "100007"), &today[1]);
    EXPECT_EQ(FindOrderByNumber(today, "100009"), nullptr);
}

} // namespace
