// How each exchange ended, as the session and the exchange observer tell it, for every
// way an exchange can end.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/ClientConfig.h"
#include "net/ClientUtil.h"
#include "net/ExchangeObserver.h"
#include "net/FunctionNumbers.h"
#include "tests/support/ClientTarget.h"
#include "tests/support/FullListener.h"
#include "tests/support/ScriptedServer.h"

namespace
{
using namespace std::chrono_literals;
using TestSupport::FullListener;
using TestSupport::ScriptedReply;

/// Keeps what it is told, and checks that starts and ends come in pairs.
class RecordingObserver : public IExchangeObserver
{
public:
    // Installs itself as the exchange observer and keeps whatever was installed before, so the
    // destructor can put that one back; observers made in a scope therefore nest, and the last one
    // made is the current one.
    RecordingObserver() : m_previous(SetExchangeObserver(this)) {}
    ~RecordingObserver() override { SetExchangeObserver(m_previous); }
    RecordingObserver(const RecordingObserver&) = delete;
    RecordingObserver& operator=(const RecordingObserver&) = delete;

    // m_open counts exchanges started but not yet ended. It must be 0 here, so a second start
    // before an end fails, which shows that exchanges never overlap on one observer.
    void OnExchangeStarted(int32_t funId) override
    {
        EXPECT_EQ(m_open, 0) << "a start before the last exchange ended";
        ++m_open;
        m_started.push_back(funId);
    }
    // An end is accepted only while exactly one exchange is open. The whole report is stored so
    // the test can read its fields after the session has moved on.
    void OnExchangeFinished(const ExchangeReport& report) override
    {
        EXPECT_EQ(m_open, 1) << "an end without its start";
        --m_open;
        m_finished.push_back(report);
    }

    std::vector<int32_t> m_started;
    std::vector<ExchangeReport> m_finished;
    // Stays at 0 or 1 while starts and ends come in pairs; the operation test checks it is back at
    // 0 after all eight requests.
    int m_open = 0;

private:
    IExchangeObserver* m_previous;
};

quorvanta::MsgQryEntrust_res_collection OneRow()
{
    quorvanta::MsgQryEntrust_res_collection rows;
    rows.add_res_collection()->set_entrust_no("1001");
    return rows;
}

TEST(ExchangeOutcomeTest, EachWayAnExchangeEndsIsToldApart)
{
    TestSupport::ResetSessionToken();
    TestSupport::ScriptedServer server;
    // Short transport timeouts keep the two cases that wait for a timeout (connect not answered,
    // never answers) from holding the test long.
    const TestSupport::ScopedTransportTimeouts timeouts({300ms, 600ms});
    // Its port is the target of the "connect not answered" case, which expects ConnectTimedOut
    // rather than ConnectionRefused; a port of 0 means it has no port to offer.
    const FullListener full;
    ASSERT_NE(full.Port(), 0);
    quorvanta::MsgQryEntrust_res_collection huge;
    // A single 5 MiB field makes the scripted reply longer than the limit that the "over 4 MiB"
    // case expects to end in ReplyTooLong.
    huge.add_res_collection()->set_sopt_name(std::string(5 * 1024 * 1024, 'h'));
    // Error code 0 and a payload that parses, but no token key set, so the missing token alone
    // makes that case end in NoToken.
    quorvanta::WrappedMessage noToken;
    noToken.set_errorcode(0);
    noToken.set_buff(OneRow().SerializePartialAsString());
    // The refusal case expects these bytes back unchanged in the report's errorMsg.
    const std::string gbkText = "\xB9\xF1\xCC\xA8"; // GBK for 柜台

    // Each case sets up the server and returns the port to use. A refusal still returns true with
    // Completed and carries the server's code and message; only Succeeded() tells it apart from a
    // success.
    const struct
    {
        const char* what;
        std::function<uint16_t()> arrange; ///< the port to point the client at
        std::string address;
        bool result;
        ExchangeOutcome outcome;
        int32_t errorCode;
        std::string errorMsg;
    } cases[] = {
        {"success",
         [&] {
             server.Script(ScriptedReply::Success("T1", OneRow()));
             return server.Port();
         },
         "127.0.0.1", true, ExchangeOutcome::Completed, 0, ""},
        {"refused by the server",
         [&] {
             server.Script(ScriptedReply::Refusal("T2", 31, gbkText));
             return server.Port();
         },
         "127.0.0.1", true, ExchangeOutcome::Completed, 31, gbkText},
        {"address not dotted IPv4", [&] { return server.Port(); }, "localhost", false,
         ExchangeOutcome::BadAddress, 0, ""},
        {"nothing listens", [] { return TestSupport::UnusedLoopbackPort(); }, "127.0.0.1", false,
         ExchangeOutcome::ConnectionRefused, 0, ""},
        {"connect not answered", [&] { return full.Port(); }, "127.0.0.1", false,
         ExchangeOutcome::ConnectTimedOut, 0, ""},
        {"never answers",
         [&] {
             server.Script(ScriptedReply::NeverAnswer());
             return server.Port();
         },
         "127.0.0.1", false, ExchangeOutcome::ReplyTimedOut, 0, ""},
        {"closes without answering",
         [&] {
             server.Script(ScriptedReply::CloseWithoutAnswer());
             return server.Port();
         },
         "127.0.0.1", false, ExchangeOutcome::ClosedWithoutReply, 0, ""},
        {"closes at once",
         [&] {
             server.Script(ScriptedReply::CloseAtOnce());
             return server.Port();
         },
         "127.0.0.1", false, ExchangeOutcome::ClosedWithoutReply, 0, ""},
        {"garbage",
         [&] {
             server.Script(ScriptedReply::Raw(std::string("\x42\xff\x7f\x01\x02", 5)));
             return server.Port();
         },
         "127.0.0.1", false, ExchangeOutcome::ReplyUnreadable, 0, ""},
        {"over 4 MiB",
         [&] {
             server.Script(ScriptedReply::Success("T3", huge));
             return server.Port();
         },
         "127.0.0.1", false, ExchangeOutcome::ReplyTooLong, 0, ""},
        {"no token",
         [&] {
             server.Script(ScriptedReply::Message(noToken));
             return server.Port();
         },
         "127.0.0.1", false, ExchangeOutcome::NoToken, 0, ""},
        {"payload not a message",
         [&] {
             // The payload bytes are chosen so that they do not parse as the result collection,
             // while the envelope and token are well formed. The case therefore ends in
             // PayloadUnreadable.
             server.Script(ScriptedReply::Envelope(0, "", "T4", std::string("\x0a\x7f\x01", 3)));
             return server.Port();
         },
         "127.0.0.1", false, ExchangeOutcome::PayloadUnreadable, 0, ""},
    };
    // One session serves every case, so each failure must leave it able to run the next request.
    CClientUtil session;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh observer for each pass means m_started and m_finished hold only this case's
        // single exchange. Its destructor reinstates the previous observer at the end of the pass.
        RecordingObserver observer;
        const uint16_t port = c.arrange();
        TestSupport::PointClientAt(port);
        // The host is set for each case after the port; the "address not dotted IPv4" case relies
        // on this to get BadAddress.
        g_ClientConfig.SetTradeSrvIP(c.address);
        quorvanta::MsgQryEntrust_res_collection result;
        EXPECT_EQ(session.ReqQryEntrust({}, result), c.result);
        EXPECT_EQ(session.GetLastOutcome(), c.outcome);

        EXPECT_EQ(observer.m_started, std::vector<int32_t>{kFunQryEntrust});
        ASSERT_EQ(observer.m_finished.size(), 1u);
        const ExchangeReport& report = observer.m_finished[0];
        EXPECT_EQ(report.funId, kFunQryEntrust);
        EXPECT_EQ(report.outcome, c.outcome);
        EXPECT_EQ(report.errorCode, c.errorCode);
        EXPECT_EQ(report.errorMsg, c.errorMsg);
        EXPECT_EQ(report.serverHost, c.address);
        EXPECT_EQ(report.serverPort, port);
        // Succeeded() holds only for Completed with error code 0, so the refusal with code 31 is
        // completed but not successful.
        EXPECT_EQ(report.Succeeded(), c.outcome == ExchangeOutcome::Completed && c.errorCode == 0);
    }
    // Puts the host back to loopback so later tests are not left pointing at "localhost".
    g_ClientConfig.SetTradeSrvIP("127.0.0.1");
    TestSupport::ResetSessionToken();
}

TEST(ExchangeOutcomeTest, EveryOperationIsObservedWithItsFunctionNumber)
{
    TestSupport::ResetSessionToken();
    TestSupport::ScriptedServer server;
    server.PointClientHere();
    RecordingObserver observer;
    CClientUtil session;
    quorvanta::MsgLogin_res login;
    quorvanta::MsgEntrust_res entrust;
    quorvanta::MsgCanEntrust_res cancel;
    quorvanta::MsgQryStockAcc_res_collection accounts;
    quorvanta::MsgQryEntrust_res_collection orders;
    quorvanta::MsgQryHisEntrust_res_collection history;
    quorvanta::MsgQryOptCode_res_collection codes;
    quorvanta::MsgQryPosCode_res_collection positions;
    // The script is empty: each connection is closed unanswered, and still observed.
    session.ReqLogin({}, login);
    session.ReqEntrust({}, entrust);
    session.ReqCanEntrust({}, cancel);
    session.ReqQryStockAcc({}, accounts);
    session.ReqQryEntrust({}, orders);
    session.ReqQryHisEntrust({}, history);
    session.ReqQryOptCode({}, codes);
    session.ReqQryPosCode({}, positions);
    // The order matches the calls above: each unanswered request still yields one start and one
    // finish under its own function number.
    const std::vector<int32_t> expected = {kFunLogin,       kFunEntrust,    kFunCanEntrust,
                                           kFunQryStockAcc, kFunQryEntrust, kFunQryHisEntrust,
                                           kFunQryOptCode,  kFunQryPosCode};
    EXPECT_EQ(observer.m_started, expected);
    ASSERT_EQ(observer.m_finished.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(observer.m_finished[i].funId, expected[i]);
        EXPECT_EQ(observer.m_finished[i].outcome, ExchangeOutcome::ClosedWithoutReply);
    }
    EXPECT_EQ(observer.m_open, 0);
}

TEST(ExchangeOutcomeTest, InstallingReturnsThePreviousObserver)
{
    RecordingObserver first;
    RecordingObserver second;
    EXPECT_EQ(GetExchangeObserver(), &second);
    EXPECT_EQ(SetExchangeObserver(&first), &second);
    EXPECT_EQ(SetExchangeObserver(&second), &first);
}
} // namespace
