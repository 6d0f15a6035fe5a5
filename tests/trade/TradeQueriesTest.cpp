// The five queries against a scripted loopback peer: what goes on the wire, what is
// stored, what the user interface is told.

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "TradeTestSupport.h"
#include "tests/support/ClientTarget.h"
#include "tests/support/ScriptedServer.h"
#include "trade/TradeData.h"
#include "trade/WindowMessages.h"
#include "util/Clock.h"

using namespace quorvanta;
using TestSupport::ScriptedReply;
using namespace TradeTest;

namespace
{
// The session token that every scripted reply carries.
constexpr const char* kToken = "TK-0001";
// The login password; every query must copy it back into its request.
constexpr const char* kPassword = "pw-for-tests";

// The failure prefixes as GBK bytes.
const std::string kQueryFailed =
    "\xB2\xE9\xD1\xAF\xCA\xA7\xB0\xDC,\xB4\xED\xCE\xF3\xD4\xAD\xD2\xF2:"; // 查询失败,错误原因:
const std::string kQueryEntrustFailed =
    "\xB2\xE9\xD1\xAF\xCE\xAF\xCD\xD0\xC1\xD0\xB1\xED\xCA\xA7\xB0\xDC,"
    "\xB4\xED\xCE\xF3\xD4\xAD\xD2\xF2:"; // 查询委托列表失败,错误原因:
const std::string kQueryHisEntrustFailed =
    "\xB2\xE9\xD1\xAF\xC0\xFA\xCA\xB7\xCE\xAF\xCD\xD0\xC1\xD0\xB1\xED\xCA\xA7\xB0\xDC,"
    "\xB4\xED\xCE\xF3\xD4\xAD\xD2\xF2:"; // 查询历史委托列表失败,错误原因:
// "服务器繁忙" in GBK: a server description with bytes above 0x7F.
const std::string kServerBusy = "\xB7\xFE\xCE\xF1\xC6\xF7\xB7\xB1\xC3\xA6";

// Builds a shareholder-account row with only its code set; the positions query sends one request
// per such row.
qry_stock_account_result StockAccount(const std::string& code)
{
    qry_stock_account_result account;
    account.stock_account = code;
    return account;
}

// Each test starts with no session token and the client pointed at the scripted server. Its login
// has the fund account, branch and password that every query copies into its request.
class TradeQueryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The token is reset in both SetUp and TearDown, so a token left by one test never reaches
        // the next.
        TestSupport::ResetSessionToken();
        m_server.PointClientHere();
        m_data.m_login.fund_account = "10001234";
        m_data.m_login.branch_no = "3101";
        m_data.m_login.password = kPassword;
    }
    void TearDown() override
    {
        // Clears the fixed time that date-dependent tests set.
        Clock::SetNowForTesting(std::nullopt);
        TestSupport::ResetSessionToken();
    }

    // Returns request number index parsed as Message. If there is no such request, it records a
    // failure and returns a default Message, so the test fails instead of crashing.
    template <typename Message> Message SentRequest(std::size_t index) const
    {
        const auto requests = m_server.Requests();
        if (index >= requests.size()) {
            ADD_FAILURE() << "no request number " << index;
            return {};
        }
        return requests[index].PayloadAs<Message>();
    }

    TestSupport::ScopedTransportTimeouts m_timeouts;
    TestSupport::ScriptedServer m_server;
    RecordingTradeUi m_ui;
    // This member takes the address of m_ui at construction, so it must stay declared after m_ui.
    ScopedTradeUi m_installUi{&m_ui};
    CTradeData m_data;
};

// --- what each query sends -----------------------------------------------------------------

struct QueryShape
{
    const char* name;
    // The CTradeData query under test; it returns 0 on success.
    int (CTradeData::*query)();
    int32_t funId;
    // Builds a success reply with no rows for this query's response type.
    std::function<ScriptedReply()> emptySuccess;
    // Decodes a received payload into this query's request message type.
    std::function<std::unique_ptr<google::protobuf::MessageLite>(
        const TestSupport::ReceivedRequest&)>
        parse;
    std::map<std::string, std::string> fields; ///< besides fund_account, password, branch_no
};

void PrintTo(const QueryShape& shape, std::ostream* os)
{
    *os << shape.name;
}

// Copies the decoded payload into a heap message, so shapes with different request types share one
// function type.
template <typename Message>
std::unique_ptr<google::protobuf::MessageLite> Parse(const TestSupport::ReceivedRequest& request)
{
    return std::make_unique<Message>(request.PayloadAs<Message>());
}

template <typename Collection> std::function<ScriptedReply()> EmptySuccess()
{
    // The reply is built only when the lambda is called, so each test scripts a fresh one.
    return [] { return ScriptedReply::Success(kToken, Collection()); };
}

// The expected request fields of each query. Some defaults are a single blank and others an empty
// text. QueryPosCode sends the code of the one shareholder account. The history asks for 100 rows,
// with dates taken from the clock fixed in the test.
std::vector<QueryShape> QueryShapes()
{
    return {
        {"QueryStockAcc",
         &CTradeData::QueryStockAcc,
         407,
         EmptySuccess<MsgQryStockAcc_res_collection>(),
         &Parse<MsgQryStockAcc_req>,
         {{"position_str", "1"}, {"request_num", "50"}}},
        {"QueryOptCode",
         &CTradeData::QueryOptCode,
         9869,
         EmptySuccess<MsgQryOptCode_res_collection>(),
         &Parse<MsgQryOptCode_req>,
         {{"sopt_code", " "}, {"position_str", " "}, {"request_num", "50"}}},
        {"QueryPosCode",
         &CTradeData::QueryPosCode,
         9870,
         EmptySuccess<MsgQryPosCode_res_collection>(),
         &Parse<MsgQryPosCode_req>,
         {{"position_str", ""}, {"request_num", "50"}, {"stock_account", "A123456789"}}},
        {"QueryEntrust",
         &CTradeData::QueryEntrust,
         9867,
         EmptySuccess<MsgQryEntrust_res_collection>(),
         &Parse<MsgQryEntrust_req>,
         {{"stock_account", " "}, {"position_str", ""}, {"request_num", "50"}}},
        {"QueryHisEntrust",
         &CTradeData::QueryHisEntrust,
         9868,
         EmptySuccess<MsgQryHisEntrust_res_collection>(),
         &Parse<MsgQryHisEntrust_req>,
         {{"stock_account", " "},
          {"position_str", " "},
          {"request_num", "100"},
          {"start_date", "20231216"},
          {"end_date", "20240314"}}},
    };
}

class QueryRequestTest : public TradeQueryTest, public ::testing::WithParamInterface<QueryShape>
{};

// With one shareholder account and a fixed clock, each query returns 0, sends exactly one request
// with its function id and every tabled field, and shows no message.
TEST_P(QueryRequestTest, SendsEveryFieldAsTabled)
{
    const QueryShape& shape = GetParam();
    // The zone and the time are fixed because the history's start and end dates depend on the
    // local date.
    const ScopedTimeZone shanghai("Asia/Shanghai");
    Clock::SetNowForTesting(LocalMoment(2024, 3, 15, 10, 0));
    m_data.m_stockAccounts = {StockAccount("A123456789")};
    m_server.Script(shape.emptySuccess());

    EXPECT_EQ((m_data.*shape.query)(), 0);

    ASSERT_EQ(m_server.RequestCount(), 1u);
    const auto sent = m_server.LastRequest();
    EXPECT_EQ(sent.FunId(), shape.funId);
    auto expected = shape.fields;
    expected["fund_account"] = "10001234";
    expected["password"] = kPassword;
    expected["branch_no"] = "3101";
    ExpectRequestFields(*shape.parse(sent), expected);
    EXPECT_TRUE(m_ui.Messages().empty());
}

INSTANTIATE_TEST_SUITE_P(Queries, QueryRequestTest, ::testing::ValuesIn(QueryShapes()),
                         [](const auto& info) { return std::string(info.param.name); });

// The fund account text becomes an unsigned 32-bit number, and the request is sent regardless. A
// value above 2147483647 saturates at 2147483647, -1 wraps to 4294967295, trailing letters after
// digits are ignored, and a text without digits gives 0.
TEST_F(TradeQueryTest, AccountNumberIsConvertedAndSentEvenWithoutDigits)
{
    const std::pair<const char*, uint32_t> cases[] = {
        {"3000000000", 2147483647u}, {"-1", 4294967295u}, {"123abc", 123u}, {"abc", 0u}};
    for (const auto& [text, number] : cases) {
        m_data.m_login.fund_account = text;
        m_server.Script(ScriptedReply::Success(kToken, MsgQryEntrust_res_collection()));
        m_data.QueryEntrust();
        EXPECT_EQ(SentRequest<MsgQryEntrust_req>(m_server.RequestCount() - 1).fund_account(),
                  number)
            << text;
    }
    // There are four requests, one per case; no conversion stops a request from going out.
    EXPECT_EQ(m_server.RequestCount(), 4u);
}

// --- the history's date range ---------------------------------------------------------------

struct DateCase
{
    const char* zone;
    int year, month, day, hour, minute;
    const char* startDate;
    const char* endDate;
};

void PrintTo(const DateCase& c, std::ostream* os)
{
    *os << c.zone << ' ' << c.year << '-' << c.month << '-' << c.day << ' ' << c.hour << ':'
        << c.minute;
}

class HistoryDateTest : public TradeQueryTest, public ::testing::WithParamInterface<DateCase>
{};

// The range is the 90 calendar days that end yesterday, both ends included. From 15 March 2024,
// the end is 14 March and the start is 16 December: 16 + 31 + 29 + 14 = 90 days.
TEST_P(HistoryDateTest, CoversTheNinetyDaysBeforeToday)
{
    const DateCase& c = GetParam();
    // Sets the time zone named by the row, so that the local date comes from that zone.
    const ScopedTimeZone zone(c.zone);
    Clock::SetNowForTesting(LocalMoment(c.year, c.month, c.day, c.hour, c.minute));
    m_server.Script(ScriptedReply::Success(kToken, MsgQryHisEntrust_res_collection()));

    m_data.QueryHisEntrust();

    const auto sent = SentRequest<MsgQryHisEntrust_req>(0);
    EXPECT_EQ(sent.start_date(), c.startDate);
    EXPECT_EQ(sent.end_date(), c.endDate);
}

// Midnight and 23:59 give the same range as noon, so only the local date matters. The leap-year
// and year-end rows check that the count crosses months correctly.
INSTANTIATE_TEST_SUITE_P(
    Days, HistoryDateTest,
    ::testing::Values(DateCase{"Asia/Shanghai", 2024, 3, 15, 12, 0, "20231216", "20240314"},
                      DateCase{"Asia/Shanghai", 2024, 3, 15, 0, 0, "20231216", "20240314"},
                      DateCase{"Asia/Shanghai", 2024, 3, 15, 23, 59, "20231216", "20240314"},
                      DateCase{"Asia/Shanghai", 2024, 1, 1, 12, 0, "20231003", "20231231"},
                      DateCase{"Asia/Shanghai", 2023, 3, 1, 12, 0, "20221201", "20230228"},
                      // The start lies before the change to summer time, the call after it.
                      DateCase{"Europe/Berlin", 2024, 4, 15, 12, 0, "20240116", "20240414"},
                      // Calendar days, not 24-hour periods: in the first hour after the
                      // night that lost an hour, yesterday is still the end date.
                      DateCase{"Europe/Berlin", 2024, 4, 1, 0, 30, "20240102", "20240331"},
                      DateCase{"Europe/Berlin", 2024, 10, 28, 0, 30, "20240730", "20241027"}));

// --- what each query stores ------------------------------------------------------------------

TEST_F(TradeQueryTest, StockAccountsAreStoredFieldByFieldAndAppended)
{
    // An earlier row, which must survive: account queries append rather than replace.
    m_data.m_stockAccounts = {StockAccount("OLD")};
    const auto reply = MakeCollection<MsgQryStockAcc_res_collection>("acc", 3);
    m_server.Script(ScriptedReply::Success(kToken, reply));

    EXPECT_EQ(m_data.QueryStockAcc(), 0);

    ASSERT_EQ(m_data.m_stockAccounts.size(), 4u);
    EXPECT_EQ(m_data.m_stockAccounts[0].stock_account, "OLD");
    const std::vector<qry_stock_account_result> added(m_data.m_stockAccounts.begin() + 1,
                                                      m_data.m_stockAccounts.end());
    ExpectListHoldsRows(added, reply, StockAccountFields());
    // Storing accounts posts nothing to the user interface and shows nothing.
    EXPECT_TRUE(m_ui.Events().empty()) << "nothing posted, nothing shown";
}

TEST_F(TradeQueryTest, OptionCodesAreStoredFieldByFieldAndAppended)
{
    const auto first = MakeCollection<MsgQryOptCode_res_collection>("opt", 2);
    const auto second = MakeCollection<MsgQryOptCode_res_collection>("more", 1);
    m_server.Script(ScriptedReply::Success(kToken, first));
    m_server.Script(ScriptedReply::Success(kToken, second));

    // Two rows first, then one more appended, for three in all.
    EXPECT_EQ(m_data.QueryOptCode(), 0);
    ExpectListHoldsRows(m_data.m_optCodes, first, OptCodeFields());
    EXPECT_EQ(m_data.QueryOptCode(), 0);

    ASSERT_EQ(m_data.m_optCodes.size(), 3u);
    // The single row of the second reply must land at index 2, after the first reply's rows.
    ExpectRecordHoldsRow(m_data.m_optCodes[2], second.res_collection(0), OptCodeFields());
    EXPECT_TRUE(m_ui.Events().empty());
}

// Each reply of today's orders replaces the list (five, then three), and each query posts
// WM_CURENTRUST_READY once. Clear isolates the second query's post.
TEST_F(TradeQueryTest, TodaysOrdersAreReplacedAndAnnouncedOnce)
{
    const auto five = MakeCollection<MsgQryEntrust_res_collection>("five", 5);
    const auto three = MakeCollection<MsgQryEntrust_res_collection>("three", 3);
    m_server.Script(ScriptedReply::Success(kToken, five));
    m_server.Script(ScriptedReply::Success(kToken, three));

    EXPECT_EQ(m_data.QueryEntrust(), 0);
    ExpectListHoldsRows(m_data.m_curEntrusts, five, EntrustFields());
    m_ui.Clear();

    EXPECT_EQ(m_data.QueryEntrust(), 0);
    ExpectListHoldsRows(m_data.m_curEntrusts, three, EntrustFields());
    EXPECT_EQ(m_ui.Posts(), std::vector<int>{WM_CURENTRUST_READY});
    EXPECT_TRUE(m_ui.Messages().empty());
}

TEST_F(TradeQueryTest, HistoryIsReplacedAndAnnouncedOnce)
{
    // Seven stale rows, which the four of the reply must replace.
    m_data.m_hisEntrusts.resize(7);
    const auto reply = MakeCollection<MsgQryHisEntrust_res_collection>("his", 4);
    m_server.Script(ScriptedReply::Success(kToken, reply));

    EXPECT_EQ(m_data.QueryHisEntrust(), 0);

    ExpectListHoldsRows(m_data.m_hisEntrusts, reply, HisEntrustFields());
    EXPECT_EQ(m_ui.Posts(), std::vector<int>{WM_HISENTRUST_READY});
}

// An empty success reply counts as an answer: both order lists end up empty and both ready
// messages are still posted, in query order.
TEST_F(TradeQueryTest, EmptyReplyEmptiesTheOrderListsAndStillAnnounces)
{
    m_data.m_curEntrusts.resize(2);
    m_data.m_hisEntrusts.resize(2);
    m_server.Script(ScriptedReply::Success(kToken, MsgQryEntrust_res_collection()));
    m_server.Script(ScriptedReply::Success(kToken, MsgQryHisEntrust_res_collection()));

    EXPECT_EQ(m_data.QueryEntrust(), 0);
    EXPECT_EQ(m_data.QueryHisEntrust(), 0);

    EXPECT_TRUE(m_data.m_curEntrusts.empty());
    EXPECT_TRUE(m_data.m_hisEntrusts.empty());
    EXPECT_EQ(m_ui.Posts(), (std::vector<int>{WM_CURENTRUST_READY, WM_HISENTRUST_READY}));
}

// All 60 rows are stored although the request asked for 50. A short reply of 2 rows causes no
// second request either.
TEST_F(TradeQueryTest, MoreRowsThanAskedForAreAllKeptAndFewerAskNoMore)
{
    const auto many = MakeCollection<MsgQryEntrust_res_collection>("many", 60);
    m_server.Script(ScriptedReply::Success(kToken, many));
    m_data.QueryEntrust();
    ExpectListHoldsRows(m_data.m_curEntrusts, many, EntrustFields());

    const auto few = MakeCollection<MsgQryHisEntrust_res_collection>("few", 2);
    m_server.Script(ScriptedReply::Success(kToken, few));
    m_data.QueryHisEntrust();
    EXPECT_EQ(m_data.m_hisEntrusts.size(), 2u);
    EXPECT_EQ(m_server.RequestCount(), 2u) << "one request per query, no paging";
}

// Fields missing from a reply row are stored as empty texts.
TEST_F(TradeQueryTest, RowWithMissingFieldsLeavesThemEmpty)
{
    MsgQryOptCode_res_collection reply;
    auto* row = reply.add_res_collection();
    row->set_sopt_code("1000012");
    row->set_apply_price("12.50");
    m_server.Script(ScriptedReply::Success(kToken, reply));

    m_data.QueryOptCode();

    ASSERT_EQ(m_data.m_optCodes.size(), 1u);
    const auto& record = m_data.m_optCodes[0];
    EXPECT_EQ(record.sopt_code, "1000012");
    EXPECT_EQ(record.apply_price, "12.50");
    // Walks the field table of name and member pointer, and checks that every field except the two
    // that were set is empty.
    for (const auto& [name, member] : OptCodeFields()) {
        if (std::string(name) != "sopt_code" && std::string(name) != "apply_price") {
            EXPECT_EQ(record.*member, "") << name;
        }
    }
    // GetApplyPrice finds the stored terms by code and returns their price.
    EXPECT_EQ(m_data.GetApplyPrice("1000012"), "12.50");
}

// --- failures --------------------------------------------------------------------------------

enum class Failure
{
    NoReply, ///< the server closes without a word
    Refusal, ///< a token, a non-zero code and a GBK description
    // A session token is required even when the error code is 0, so this reply also counts as a
    // failure.
    NoToken, ///< ErrorCode 0 and a description, but no session token
    Garbage, ///< bytes that are no envelope
};

struct FailingQuery
{
    const char* name;
    int (CTradeData::*query)();
    // Points to the text every failure message must start with.
    const std::string* prefix;
    // Reads the size of the list this query fills, before and after the failure.
    std::size_t (*listSize)(const CTradeData&);
    int postAnyway; ///< 0: nothing is posted after a failure
};

void PrintTo(const FailingQuery& q, std::ostream* os)
{
    *os << q.name;
}

// Only QueryPosCode posts after a failure. It shares its prefix with the first two queries.
const FailingQuery kFailingQueries[] = {
    {"QueryStockAcc", &CTradeData::QueryStockAcc, &kQueryFailed,
     [](const CTradeData& d) { return d.m_stockAccounts.size(); }, 0},
    {"QueryOptCode", &CTradeData::QueryOptCode, &kQueryFailed,
     [](const CTradeData& d) { return d.m_optCodes.size(); }, 0},
    {"QueryPosCode", &CTradeData::QueryPosCode, &kQueryFailed,
     [](const CTradeData& d) { return d.m_positions.size(); }, WM_POSITION_READY},
    {"QueryEntrust", &CTradeData::QueryEntrust, &kQueryEntrustFailed,
     [](const CTradeData& d) { return d.m_curEntrusts.size(); }, 0},
    {"QueryHisEntrust", &CTradeData::QueryHisEntrust, &kQueryHisEntrustFailed,
     [](const CTradeData& d) { return d.m_hisEntrusts.size(); }, 0},
};

class QueryFailureTest : public TradeQueryTest,
                         public ::testing::WithParamInterface<std::tuple<FailingQuery, Failure>>
{};

// For every query and every failure, the query returns -1. The message is the prefix followed by
// the server's description when the reply carried one (Refusal and NoToken), and the prefix alone
// otherwise. The query's list keeps its size.
TEST_P(QueryFailureTest, ShowsPrefixAndServerTextAndKeepsTheList)
{
    const auto& [query, failure] = GetParam();
    // Every list gets two rows, so that keeping the list can be checked. The two shareholder
    // accounts make the positions query send two requests.
    m_data.m_stockAccounts = {StockAccount("A1"), StockAccount("A2")};
    m_data.m_optCodes.resize(2);
    m_data.m_positions.resize(2);
    m_data.m_curEntrusts.resize(2);
    m_data.m_hisEntrusts.resize(2);
    const std::size_t before = query.listSize(m_data);

    std::string expectedText = *query.prefix;
    switch (failure) {
    case Failure::NoReply:
        // A default reply answers every request, so both requests of the positions query fail in
        // the same way.
        m_server.SetDefaultReply(ScriptedReply::CloseWithoutAnswer());
        break;
    case Failure::Refusal:
        m_server.SetDefaultReply(ScriptedReply::Refusal(kToken, -61, kServerBusy));
        expectedText += kServerBusy;
        break;
    case Failure::NoToken:
        m_server.SetDefaultReply(ScriptedReply::Envelope(0, kServerBusy, "", ""));
        expectedText += kServerBusy;
        break;
    case Failure::Garbage:
        // Bytes that cannot be read as an envelope carry no description, so the message is the
        // prefix alone.
        m_server.SetDefaultReply(ScriptedReply::Raw("\xFF\xFF\xFF\xFF not an envelope"));
        break;
    }

    EXPECT_EQ((m_data.*query.query)(), -1);

    // The positions query asks once per shareholder account and reports each failure.
    const std::size_t requests = query.postAnyway != 0 ? 2u : 1u;
    EXPECT_EQ(m_server.RequestCount(), requests);
    EXPECT_EQ(m_ui.Messages(), std::vector<std::string>(requests, expectedText));
    EXPECT_EQ(query.listSize(m_data), before) << "a failed query leaves its list alone";
    if (query.postAnyway != 0) {
        ASSERT_FALSE(m_ui.Events().empty());
        EXPECT_EQ(m_ui.Posts(), std::vector<int>{query.postAnyway});
        // The ready post must come after the last message box, not before it.
        EXPECT_FALSE(m_ui.Events().back().isMessage) << "posted after the last box";
    } else {
        EXPECT_TRUE(m_ui.Posts().empty());
    }
}

std::string FailureCaseName(const ::testing::TestParamInfo<std::tuple<FailingQuery, Failure>>& info)
{
    // Indexed by the value of Failure, so this list must keep the order of the enum.
    static const char* const kFailureNames[] = {"NoReply", "Refusal", "NoToken", "Garbage"};
    return std::string(std::get<0>(info.param).name) + "_" +
           kFailureNames[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Replies, QueryFailureTest,
                         ::testing::Combine(::testing::ValuesIn(kFailingQueries),
                                            ::testing::Values(Failure::NoReply, Failure::Refusal,
                                                              Failure::NoToken, Failure::Garbage)),
                         &FailureCaseName);

// With the user interface removed, failures still return -1, but no message or post reaches the
// recorder. No reply is scripted here.
TEST_F(TradeQueryTest, WithoutUserInterfaceFailuresAndPostsAreDropped)
{
    const ScopedTradeUi none(nullptr);
    m_data.m_stockAccounts = {StockAccount("A1")};
    EXPECT_EQ(m_data.QueryEntrust(), -1);
    EXPECT_EQ(m_data.QueryPosCode(), -1);
    EXPECT_TRUE(m_ui.Events().empty());
}

// --- positions over several shareholder accounts ----------------------------------------------

class PositionsTest : public TradeQueryTest
{
protected:
    void SetUp() override
    {
        TradeQueryTest::SetUp();
        // Two shareholder accounts, in the order their requests must go out.
        m_data.m_stockAccounts = {StockAccount("A100000001"), StockAccount("0100000002")};
    }

    /// The rows of both accounts, as the server would send them.
    const MsgQryPosCode_res_collection m_first =
        MakeCollection<MsgQryPosCode_res_collection>("first", 2);
    // The first account's reply has two rows, the second's three.
    const MsgQryPosCode_res_collection m_second =
        MakeCollection<MsgQryPosCode_res_collection>("second", 3);

    // Checks that every request is the positions query (9870), and collects the shareholder
    // account of each request in sending order.
    std::vector<std::string> SentStockAccounts() const
    {
        std::vector<std::string> accounts;
        for (const auto& request : m_server.Requests()) {
            EXPECT_EQ(request.FunId(), 9870);
            accounts.push_back(request.PayloadAs<MsgQryPosCode_req>().stock_account());
        }
        return accounts;
    }

    // Compares the stored positions, in order, with the given reply rows.
    void ExpectPositions(const std::vector<const MsgQryPosCode_res*>& rows) const
    {
        ASSERT_EQ(m_data.m_positions.size(), rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE("position " + std::to_string(i));
            ExpectRecordHoldsRow(m_data.m_positions[i], *rows[i], PosCodeFields());
        }
    }
    std::vector<const MsgQryPosCode_res*> Rows(const MsgQryPosCode_res_collection& c) const
    {
        std::vector<const MsgQryPosCode_res*> rows;
        for (const auto& row : c.res_collection())
            rows.push_back(&row);
        return rows;
    }
    std::vector<const MsgQryPosCode_res*> AllRows() const
    {
        auto rows = Rows(m_first);
        const auto second = Rows(m_second);
        rows.insert(rows.end(), second.begin(), second.end());
        return rows;
    }
};

// Four stale rows are dropped. The first account's rows come before the second's, and the query
// posts once at the end.
TEST_F(PositionsTest, OneRequestPerAccountRowsGroupedInAccountOrder)
{
    m_data.m_positions.resize(4); // an earlier refresh
    m_server.Script(ScriptedReply::Success(kToken, m_first));
    m_server.Script(ScriptedReply::Success(kToken, m_second));

    EXPECT_EQ(m_data.QueryPosCode(), 0);

    EXPECT_EQ(SentStockAccounts(), (std::vector<std::string>{"A100000001", "0100000002"}));
    ExpectPositions(AllRows());
    EXPECT_EQ(m_ui.Posts(), std::vector<int>{WM_POSITION_READY});
    EXPECT_TRUE(m_ui.Messages().empty());
}

// When the second account is refused, the first account's rows are kept, one message is shown, and
// the ready post still follows.
TEST_F(PositionsTest, SecondAccountFailing)
{
    m_server.Script(ScriptedReply::Success(kToken, m_first));
    m_server.Script(ScriptedReply::Refusal(kToken, 7, kServerBusy));

    m_data.QueryPosCode();

    EXPECT_EQ(m_server.RequestCount(), 2u);
    ExpectPositions(Rows(m_first));
    EXPECT_EQ(m_ui.Messages(), std::vector<std::string>{kQueryFailed + kServerBusy});
    EXPECT_EQ(m_ui.Posts(), std::vector<int>{WM_POSITION_READY});
}

// Without shareholder accounts, nothing is sent and the old list is neither cleared nor replaced,
// but the ready message is still posted.
TEST_F(PositionsTest, NoAccountsSendsNothingKeepsTheListAndStillAnnounces)
{
    m_data.m_stockAccounts.clear();
    m_data.m_positions.resize(3);

    m_data.QueryPosCode();

    EXPECT_EQ(m_server.ConnectionCount(), 0u);
    EXPECT_EQ(m_data.m_positions.size(), 3u);
    EXPECT_EQ(m_ui.Posts(), std::vector<int>{WM_POSITION_READY});
}

// The list is replaced by the rows of the accounts that answered. The first account's old rows are
// therefore dropped, not kept alongside, when its second request fails. The message is the prefix
// alone, because the server gave no answer.
TEST_F(PositionsTest, FirstAccountFailingAfterAFullRefreshShowsNoRowTwice)
{
    m_server.Script(ScriptedReply::Success(kToken, m_first));
    m_server.Script(ScriptedReply::Success(kToken, m_second));
    m_data.QueryPosCode();
    ExpectPositions(AllRows());
    m_ui.Clear();

    m_server.Script(ScriptedReply::CloseWithoutAnswer());
    m_server.Script(ScriptedReply::Success(kToken, m_second));
    m_data.QueryPosCode();

    ExpectPositions(Rows(m_second));
    EXPECT_EQ(m_ui.Messages(), std::vector<std::string>{kQueryFailed});
    EXPECT_EQ(m_ui.Posts(), std::vector<int>{WM_POSITION_READY});
}

// When no account answers, the old list stays whole; each failing account shows its own message.
TEST_F(PositionsTest, EveryAccountFailingKeepsTheOldList)
{
    m_server.Script(ScriptedReply::Success(kToken, m_first));
    m_server.Script(ScriptedReply::Success(kToken, m_second));
    m_data.QueryPosCode();
    m_ui.Clear();

    m_server.SetDefaultReply(ScriptedReply::Refusal(kToken, 7, kServerBusy));
    m_data.QueryPosCode();

    ExpectPositions(AllRows());
    EXPECT_EQ(m_ui.Messages().size(), 2u) << "one box per failing account";
    EXPECT_EQ(m_ui.Posts(), std::vector<int>{WM_POSITION_READY});
}

// An empty success counts as an answer, so the first account's reply still replaces the stale
// rows, leaving only the second account's rows.
TEST_F(PositionsTest, EmptyReplyOfTheFirstAccountStillEmptiesTheList)
{
    m_data.m_positions.resize(4);
    m_server.Script(ScriptedReply::Success(kToken, MsgQryPosCode_res_collection()));
    m_server.Script(ScriptedReply::Success(kToken, m_second));

    m_data.QueryPosCode();

    ExpectPositions(Rows(m_second));
}
} // namespace
