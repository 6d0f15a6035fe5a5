// TLS between the terminal and its trade server: the settings, the verified exchange, and
// every way a server may fail to be the one configured, each of which must end the
// exchange before a request byte leaves.

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include "WireHelpers.h"
#include "net/FunctionNumbers.h"
#include "net/RequestFrame.h"
#include "net/TcpExchange.h"
#include "net/TlsTransport.h"
#include "server/DemoServer.h"
#include "tests/support/ClientTarget.h"
#include "tests/support/DemoServerTarget.h"
#include "tests/support/TlsTestPeers.h"
#include "trade/LoginRequest.h"
#include "util/FileDescriptor.h"
#include "util/PrivateLibraries.h"

namespace
{
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;
using TestSupport::TlsTestPki;

// Loopback address for port, in network byte order.
sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Enabled settings that trust caFile; an empty serverName and no pins are the defaults a test can
// override.
TlsSettings Settings(const std::string& caFile, const std::string& serverName = {},
                     std::vector<std::string> pins = {})
{
    TlsSettings settings;
    settings.enabled = true;
    settings.caFile = caFile;
    settings.serverName = serverName;
    settings.pinsSha256 = std::move(pins);
    return settings;
}

// Collects what TlsExchangeBytes hands back; outcome stays LocalFailure until the call sets it.
struct Result
{
    ExchangeOutcome outcome = ExchangeOutcome::LocalFailure;
    std::string received;
    std::string detail;
    TlsPeer peer;
};

// Both deadlines come from one clock reading, 3 s and 8 s out, so a stuck handshake ends the test
// instead of hanging it.
Result Exchange(const TlsSettings& settings, uint16_t port, const std::string& request)
{
    Result result;
    const auto now = SteadyClock::now();
    result.outcome = TlsExchangeBytes(settings, Loopback(port), request, now + 3s, now + 8s,
                                      result.received, result.detail, &result.peer);
    return result;
}

/// Records the requests the demo server decoded (it sees none when the client refuses the
/// server before sending).
struct RequestLog
{
    std::mutex mutex;
    std::vector<int32_t> funIds;

    std::size_t Count()
    {
        const std::lock_guard lock(mutex);
        return funIds.size();
    }
};

// The observer captures log by reference, so log must outlive the server; each test declares log
// first, so it is destroyed after the server. Without tls the server is plain, and requestTimeout
// is how long it waits for a request it can decode.
std::unique_ptr<DemoServer> StartServer(RequestLog& log,
                                        const TestSupport::TlsCertificateFiles* tls,
                                        std::chrono::milliseconds requestTimeout = 5000ms)
{
    DemoServerOptions options;
    if (tls) {
        options.tlsCertFile = tls->cert;
        options.tlsKeyFile = tls->key;
    }
    options.requestTimeout = requestTimeout;
    options.deferAcceptSeconds = 0;
    options.requestObserver = [&log](int32_t funId, const std::string&) {
        const std::lock_guard lock(log.mutex);
        log.funIds.push_back(funId);
    };
    return TestSupport::StartDemoServer(std::move(options));
}

// A login for the demo main account in an envelope with an empty token, framed as the client
// frames a request; plain and TLS tests send these same bytes.
std::string LoginBytes()
{
    const auto login = MakeLoginRequest(DemoAccounts::kMainAccount, DemoAccounts::kMainPassword);
    return EncodeRequest(
        NetTest::ClientEnvelope("", "00:11:22:33:44:55", kFunLogin, login.SerializeAsString()));
}

class TlsExchangeTest : public ::testing::Test
{
protected:
    // When a private library directory is compiled in, it is set before any TLS use; a missing
    // test PKI fails each test here at once.
    void SetUp() override
    {
#ifdef HALVORN_TEST_PRIVATE_LIBDIR
        SetPrivateLibraryDir(HALVORN_TEST_PRIVATE_LIBDIR);
#endif
        m_pki = TestSupport::TestPki();
        ASSERT_NE(m_pki, nullptr);
    }

    const TlsTestPki* m_pki = nullptr;
};

// Across these tests the server's second option is false only where a missing TLS close is tested,
// and the third matches the request's length: 4 for "ping", 0 for the empty request.
TEST_F(TlsExchangeTest, ExchangesWithAVerifiedServerAndFillsItsDetails)
{
    TestSupport::TlsTestServer server(m_pki->good, {"pong", true, 4});
    ASSERT_TRUE(server.Running());
    const Result result = Exchange(Settings(m_pki->caFile), server.Port(), "ping");
    ASSERT_EQ(result.outcome, ExchangeOutcome::Completed) << result.detail;
    EXPECT_EQ(result.received, "pong");
    EXPECT_EQ(server.LastRequest(), "ping");
    EXPECT_EQ(result.peer.protocol, "TLSv1.3");
    EXPECT_FALSE(result.peer.cipherSuite.empty());
    EXPECT_NE(result.peer.subject.find(TestSupport::kTlsTestServerName), std::string::npos)
        << result.peer.subject;
    EXPECT_NE(result.peer.issuer.find("Halvorn Test CA"), std::string::npos) << result.peer.issuer;
    EXPECT_NE(result.peer.notAfter.find("GMT"), std::string::npos) << result.peer.notAfter;
    EXPECT_EQ(result.peer.pinSha256, m_pki->good.pinSha256);
}

// Both exchanges use the same settings; the second must resume the first's TLS session, and the
// pin is still reported when resumed.
TEST_F(TlsExchangeTest, ChecksTheConfiguredServerNameAndResumesItsSession)
{
    TestSupport::TlsTestServer server(m_pki->good, {"pong", true, 4});
    ASSERT_TRUE(server.Running());
    const TlsSettings settings = Settings(m_pki->caFile, TestSupport::kTlsTestServerName);
    const Result first = Exchange(settings, server.Port(), "ping");
    ASSERT_EQ(first.outcome, ExchangeOutcome::Completed) << first.detail;
    EXPECT_FALSE(first.peer.resumed);
    const Result second = Exchange(settings, server.Port(), "ping");
    ASSERT_EQ(second.outcome, ExchangeOutcome::Completed) << second.detail;
    EXPECT_TRUE(second.peer.resumed);
    EXPECT_EQ(second.received, "pong");
    EXPECT_EQ(second.peer.pinSha256, m_pki->good.pinSha256);
}

// A pin list matches if any entry does: the untrusted key's pin is listed first and the exchange
// still completes.
TEST_F(TlsExchangeTest, AcceptsAServerWhosePublicKeyIsPinned)
{
    TestSupport::TlsTestServer server(m_pki->good, {"pong", true, 4});
    ASSERT_TRUE(server.Running());
    const Result result =
        Exchange(Settings(m_pki->caFile, {}, {m_pki->untrusted.pinSha256, m_pki->good.pinSha256}),
                 server.Port(), "ping");
    EXPECT_EQ(result.outcome, ExchangeOutcome::Completed) << result.detail;
    EXPECT_EQ(result.received, "pong");
}

// certificate is a pointer to a TlsTestPki member, so one table can pick any certificate from the
// fixture's PKI.
struct RefusedServer
{
    const char* name;
    TestSupport::TlsCertificateFiles TlsTestPki::*certificate;
    std::string serverName;
    bool pinAnotherKey;
    bool unreadableCaFile;
    ExchangeOutcome expected;
};

// Each refusal must bring a detail text and no reply, and the server must have received zero
// request bytes, so the check ends the exchange before the request is written.
TEST_F(TlsExchangeTest, RefusesAServerThatIsNotTheConfiguredOneBeforeSendingAnything)
{
    const RefusedServer cases[] = {
        {"signed by an authority not trusted", &TlsTestPki::untrusted, "", false, false,
         ExchangeOutcome::TlsUntrusted},
        {"signed by itself", &TlsTestPki::selfSigned, "", false, false,
         ExchangeOutcome::TlsUntrusted},
        {"expired", &TlsTestPki::expired, "", false, false, ExchangeOutcome::TlsExpired},
        {"for another name", &TlsTestPki::good, "other.halvorn.test", false, false,
         ExchangeOutcome::TlsNameMismatch},
        {"for another address", &TlsTestPki::otherName, "", false, false,
         ExchangeOutcome::TlsNameMismatch},
        {"another name, by name", &TlsTestPki::otherName, TestSupport::kTlsTestServerName, false,
         false, ExchangeOutcome::TlsNameMismatch},
        {"a key not pinned", &TlsTestPki::good, "", true, false, ExchangeOutcome::TlsPinMismatch},
        {"a CA file that cannot be read", &TlsTestPki::good, "", false, true,
         ExchangeOutcome::TlsFailed},
    };
    for (const RefusedServer& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::TlsTestServer server(m_pki->*c.certificate, {"pong", true, 4});
        ASSERT_TRUE(server.Running());
        TlsSettings settings = Settings(
            c.unreadableCaFile ? m_pki->folder + "/missing-ca.pem" : m_pki->caFile, c.serverName);
        // Pinning only the untrusted key makes a trusted, valid server fail on its pin alone.
        if (c.pinAnotherKey)
            settings.pinsSha256 = {m_pki->untrusted.pinSha256};
        const Result result = Exchange(settings, server.Port(), "ping");
        EXPECT_EQ(result.outcome, c.expected) << result.detail;
        EXPECT_FALSE(result.detail.empty());
        EXPECT_TRUE(result.received.empty());
        // Peer details are required for every case but the unreadable CA file.
        if (!c.unreadableCaFile) {
            // Who answered is known all the same, for the connection check to show.
            EXPECT_FALSE(result.peer.subject.empty());
            EXPECT_EQ(result.peer.pinSha256, (m_pki->*c.certificate).pinSha256);
        }
        server.Stop(); // its counts are final now
        EXPECT_EQ(server.RequestBytes(), 0u);
    }
}

// A reply that ends without the server's TLS close counts as truncated even though bytes arrived.
TEST_F(TlsExchangeTest, TreatsAReplyWithoutTheServersTlsCloseAsTruncated)
{
    TestSupport::TlsTestServer server(m_pki->good, {"half a reply", false, 4});
    ASSERT_TRUE(server.Running());
    const Result result = Exchange(Settings(m_pki->caFile), server.Port(), "ping");
    EXPECT_EQ(result.outcome, ExchangeOutcome::ReplyTruncated) << result.detail;
    EXPECT_FALSE(result.detail.empty());
}

// An empty request still needs the full verified handshake, which completes with the peer details
// filled.
TEST_F(TlsExchangeTest, AnEmptyRequestMakesTheVerifiedHandshakeOnly)
{
    TestSupport::TlsTestServer server(m_pki->good, {"pong", true, 0});
    ASSERT_TRUE(server.Running());
    const Result result = Exchange(Settings(m_pki->caFile), server.Port(), "");
    ASSERT_EQ(result.outcome, ExchangeOutcome::Completed) << result.detail;
    EXPECT_TRUE(result.received.empty());
    EXPECT_EQ(result.peer.protocol, "TLSv1.3");
    EXPECT_EQ(result.peer.pinSha256, m_pki->good.pinSha256);
    EXPECT_NE(result.peer.subject.find(TestSupport::kTlsTestServerName), std::string::npos);
}

// A refused connect keeps its plain outcome rather than a TLS one.
TEST_F(TlsExchangeTest, ConnectFailuresKeepTheirPlainOutcomes)
{
    const Result result =
        Exchange(Settings(m_pki->caFile), TestSupport::UnusedLoopbackPort(), "ping");
    EXPECT_EQ(result.outcome, ExchangeOutcome::ConnectionRefused);
}

// ParseFromString, unlike the partial parse, demands every required field, so the demo server's
// reply envelope is complete; the log shows it decoded exactly one request.
TEST_F(TlsExchangeTest, LogsInThroughTheDemoServersTlsFront)
{
    RequestLog log;
    const auto server = StartServer(log, &m_pki->good);
    ASSERT_NE(server, nullptr);
    const Result result = Exchange(Settings(m_pki->caFile, TestSupport::kTlsTestServerName),
                                   server->Port(), LoginBytes());
    ASSERT_EQ(result.outcome, ExchangeOutcome::Completed) << result.detail;
    quorvanta::WrappedMessage reply;
    ASSERT_TRUE(reply.ParseFromString(result.received));
    EXPECT_EQ(reply.errorcode(), 0) << reply.msgdesc();
    EXPECT_EQ(reply.funid(), kFunLogin);
    EXPECT_FALSE(reply.tokenkey().empty());
    EXPECT_EQ(log.Count(), 1u);
}

TEST_F(TlsExchangeTest, APinMismatchAtTheDemoServerSendsNoRequest)
{
    RequestLog log;
    const auto server = StartServer(log, &m_pki->good);
    ASSERT_NE(server, nullptr);
    // Only the expired certificate's pin is allowed, which the demo server's key does not match;
    // after Stop the log shows no request was decoded.
    const Result result = Exchange(Settings(m_pki->caFile, {}, {m_pki->expired.pinSha256}),
                                   server->Port(), LoginBytes());
    EXPECT_EQ(result.outcome, ExchangeOutcome::TlsPinMismatch) << result.detail;
    server->Stop();
    EXPECT_EQ(log.Count(), 0u);
}

TEST_F(TlsExchangeTest, AManInTheMiddleIsRefusedAndLearnsNothing)
{
    RequestLog log;
    const auto server = StartServer(log, &m_pki->good);
    ASSERT_NE(server, nullptr);
    // The relay presents the untrusted certificate and forwards to the demo server; it must see
    // one handshake but no request byte, and the server must log nothing.
    TestSupport::MitmRelay mitm(m_pki->untrusted, server->Port());
    ASSERT_TRUE(mitm.Running());
    const Result result = Exchange(Settings(m_pki->caFile, TestSupport::kTlsTestServerName),
                                   mitm.Port(), LoginBytes());
    EXPECT_EQ(result.outcome, ExchangeOutcome::TlsUntrusted) << result.detail;
    EXPECT_TRUE(result.received.empty());
    // Both are stopped before their counts are read.
    mitm.Stop();
    server->Stop();
    EXPECT_EQ(mitm.Handshakes(), 1u);
    EXPECT_EQ(mitm.RequestBytes(), 0u);
    EXPECT_EQ(log.Count(), 0u);
}

TEST_F(TlsExchangeTest, APlainServerIsToldApartAndGetsNoRequest)
{
    RequestLog log;
    // The plain server drops what it cannot decode after this long, which ends the handshake.
    const auto server = StartServer(log, nullptr, 300ms);
    ASSERT_NE(server, nullptr);
    TestSupport::RecordingRelay relay(server->Port());
    const Result result = Exchange(Settings(m_pki->caFile), relay.Port(), LoginBytes());
    EXPECT_EQ(result.outcome, ExchangeOutcome::TlsNotSpoken) << result.detail;
    relay.Stop();
    const std::string seen = relay.ClientBytes();
    server->Stop();
    EXPECT_EQ(log.Count(), 0u);
    // Only the ClientHello went through: one handshake record, nothing else.
    ASSERT_GE(seen.size(), 5u);
    EXPECT_EQ(static_cast<unsigned char>(seen[0]), 0x16);
    const std::size_t recordLength =
        (static_cast<unsigned char>(seen[3]) << 8) | static_cast<unsigned char>(seen[4]);
    EXPECT_EQ(seen.size(), 5 + recordLength);
    EXPECT_EQ(seen.find(LoginBytes()), std::string::npos);
}

TEST_F(TlsExchangeTest, APeerAnsweringInPlainTextDoesNotSpeakTls)
{
    uint16_t port = 0;
    const FileDescriptor listener = TestSupport::ListenOnLoopback(port);
    ASSERT_TRUE(listener.IsOpen());
    // A bare peer that accepts one connection, reads what the client sends and answers in HTTP;
    // each poll waits at most 5 s, so the thread ends even if nothing arrives, and it is joined
    // before the outcome is checked.
    std::thread peer([&] {
        pollfd entry{listener.Get(), POLLIN, 0};
        if (::poll(&entry, 1, 5000) <= 0)
            return;
        const FileDescriptor connection(::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        char hello[512];
        pollfd in{connection.Get(), POLLIN, 0};
        if (::poll(&in, 1, 5000) > 0) [[maybe_unused]]
            const ssize_t n = ::recv(connection.Get(), hello, sizeof hello, 0);
        const std::string answer = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
        ::send(connection.Get(), answer.data(), answer.size(), MSG_NOSIGNAL);
    });
    const Result result = Exchange(Settings(m_pki->caFile), port, "ping");
    peer.join();
    EXPECT_EQ(result.outcome, ExchangeOutcome::TlsNotSpoken) << result.detail;
}

TEST(TlsFrontTest, RefusesToStartWithoutAUsableCertificateAndKey)
{
    const TlsTestPki* const pki = TestSupport::TestPki();
    ASSERT_NE(pki, nullptr);
    struct Case
    {
        const char* name;
        std::string cert;
        std::string key;
        const char* message;
    };
    // Each bad pair of files must make Start fail with an error naming the problem: the missing
    // option, the missing file's name, a key that does not belong to the certificate, or a key
    // file given as the certificate.
    const Case cases[] = {
        {"certificate only", pki->good.cert, "", "--tls-key"},
        {"key only", "", pki->good.key, "--tls-cert"},
        {"missing certificate", pki->folder + "/missing.pem", pki->good.key, "missing.pem"},
        {"missing key", pki->good.cert, pki->folder + "/missing.key", "missing.key"},
        {"a key of another certificate", pki->good.cert, pki->untrusted.key, "does not belong"},
        {"a key as certificate", pki->good.key, pki->good.key, "not usable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DemoServerOptions options;
        options.listenAddress = "127.0.0.1";
        options.logRequests = false;
        options.tlsCertFile = c.cert;
        options.tlsKeyFile = c.key;
        DemoServer server(options);
        std::string error;
        EXPECT_FALSE(server.Start(error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST(TlsFrontTest, SurvivesGarbageAndTellsAClientWithoutTlsToUseIt)
{
    const TlsTestPki* const pki = TestSupport::TestPki();
    ASSERT_NE(pki, nullptr);
    RequestLog log;
    const auto server = StartServer(log, &pki->good);
    ASSERT_NE(server, nullptr);
    // Three plain envelopes in a row must each get an answer; the later log count of 1 shows none
    // of them was decoded as a request, only the TLS login.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::string received;
        const auto now = SteadyClock::now();
        // What a terminal without TLS sends: a plain envelope.
        const ExchangeOutcome outcome =
            ExchangeBytes(Loopback(server->Port()), LoginBytes(), now + 3s, now + 8s, received);
        EXPECT_EQ(outcome, ExchangeOutcome::Completed);
        // A TLS alert, which the terminal recognises, rather than a silent close.
        EXPECT_TRUE(LooksLikeTlsRecord(received));
    }
    // Still serving TLS.
    const Result result = Exchange(Settings(pki->caFile), server->Port(), LoginBytes());
    EXPECT_EQ(result.outcome, ExchangeOutcome::Completed) << result.detail;
    EXPECT_EQ(log.Count(), 1u);
}

// The enabled flag accepts mixed case and surrounding blanks: empty, false, no, off and 0 disable
// without a problem; true, yes, on and 1 enable; anything else fails naming [TLS] ENABLED. On
// every failure enabled ends false and no pins are kept.
TEST(TlsSettingsTest, ReadsTheConfiguredTexts)
{
    // A 32-byte SHA-256 digest in base64 is 43 characters plus one "=", the only pin shape
    // accepted below: no pad, two pads, 44 plain characters or characters outside base64 are
    // refused.
    const std::string pinA(43, 'A');
    const std::string goodPin = pinA + "=";                                      // 32 zero bytes
    const std::string otherPin = "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="; // sha256("")
    struct Case
    {
        const char* enabled;
        const char* serverName;
        const char* caFile;
        std::string pins;
        bool ok;
        bool enabledResult;
        const char* problem;
        std::size_t pinCount;
    };
    // A server name may be a host name or an IPv4 or IPv6 address; a blank inside, a label
    // starting with a hyphen or an octet over 255 is refused. A relative CA path is refused while
    // an absolute one passes. Pins may be split by a comma or semicolon, with blanks around them.
    const Case cases[] = {
        {"", "", "", "", true, false, "", 0},
        {"  ", "", "", "", true, false, "", 0},
        {"false", "", "", "", true, false, "", 0},
        {"No", "", "", "", true, false, "", 0},
        {"OFF", "", "", "", true, false, "", 0},
        {"0", "", "", "", true, false, "", 0},
        {"true", "", "", "", true, true, "", 0},
        {" Yes ", "", "", "", true, true, "", 0},
        {"on", "", "", "", true, true, "", 0},
        {"1", "", "", "", true, true, "", 0},
        {"maybe", "", "", "", false, false, "[TLS] ENABLED", 0},
        {"2", "", "", "", false, false, "[TLS] ENABLED", 0},
        {"true", "trade.halvorn.test", "/etc/halvorn/ca.pem", "", true, true, "", 0},
        {"true", "10.0.0.8", "", "", true, true, "", 0},
        {"true", "::1", "", "", true, true, "", 0},
        {"true", "bad name!", "", "", false, false, "[TLS] SERVER_NAME", 0},
        {"true", "-x.example", "", "", false, false, "[TLS] SERVER_NAME", 0},
        {"true", "10.0.0.300", "", "", false, false, "[TLS] SERVER_NAME", 0},
        {"true", "", "ca.pem", "", false, false, "[TLS] CA_FILE", 0},
        {"true", "", "", goodPin, true, true, "", 1},
        {"true", "", "", goodPin + ", " + otherPin, true, true, "", 2},
        {"true", "", "", goodPin + ";" + otherPin + " ", true, true, "", 2},
        {"true", "", "", pinA, false, false, "[TLS] PIN_SHA256", 0},
        {"true", "", "", pinA + "==", false, false, "[TLS] PIN_SHA256", 0},
        {"true", "", "", std::string(44, 'A'), false, false, "[TLS] PIN_SHA256", 0},
        {"true", "", "", std::string(42, 'A') + "==", false, false, "[TLS] PIN_SHA256", 0},
        {"true", "", "", std::string(43, '!') + "=", false, false, "[TLS] PIN_SHA256", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.enabled) + " | " + c.serverName + " | " + c.caFile + " | " +
                     c.pins);
        TlsSettings settings;
        std::string problem;
        EXPECT_EQ(ParseTlsSettings(c.enabled, c.serverName, c.caFile, c.pins, settings, problem),
                  c.ok);
        EXPECT_EQ(settings.enabled, c.enabledResult);
        EXPECT_EQ(problem, c.problem);
        EXPECT_EQ(settings.pinsSha256.size(), c.pinCount);
    }
}

// Three bytes are enough to decide and two are not; an empty input is never taken for a record.
TEST(TlsRecordTest, TellsATlsAnswerFromOtherBytes)
{
    EXPECT_TRUE(LooksLikeTlsRecord(std::string("\x15\x03\x03\x00\x02\x02\x46", 7)));
    EXPECT_TRUE(LooksLikeTlsRecord(std::string("\x16\x03\x01\x00\x10", 5)));
    EXPECT_TRUE(LooksLikeTlsRecord(std::string("\x15\x03\x00", 3)));
    EXPECT_TRUE(LooksLikeTlsRecord(std::string("\x16\x03\x04", 3)));
    EXPECT_FALSE(LooksLikeTlsRecord(std::string("\x16\x03\x05", 3)));
    EXPECT_FALSE(LooksLikeTlsRecord(std::string("\x17\x03\x03\x00\x10", 5)));
    EXPECT_FALSE(LooksLikeTlsRecord(std::string("\x16\x02\x00", 3)));
    EXPECT_FALSE(LooksLikeTlsRecord(std::string("\x15\x03", 2)));
    EXPECT_FALSE(LooksLikeTlsRecord(""));
    EXPECT_FALSE(LooksLikeTlsRecord(std::string("\x08\x00\x12\x00", 4)));
}
} // namespace
