// One exchange through TlsExchangeBytes against a TLS peer on loopback, beside a bare
// OpenSSL client making the same exchange with the same handshake settings (TLS 1.2 or
// later, the same trust file and address check, the last session resumed). The ratio says
// what the terminal's TLS path costs on top of OpenSSL itself: the plugin call, the
// deadlines, the pin and peer details. The plain ExchangeBytes time of the same byte counts
// is shown beside it, for what TLS costs at all.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "bench/BareLoopback.h"
#include "bench/BenchRatio.h"
#include "net/TcpExchange.h"
#include "net/TlsTransport.h"
#include "util/FileDescriptor.h"
#include "util/PrivateLibraries.h"

namespace
{
using Clock = std::chrono::steady_clock;
// The peer reads exactly kRequestBytes before it replies, and an exchange counts as good only when
// exactly kReplyBytes come back.
constexpr std::size_t kRequestBytes = 256;
constexpr std::size_t kReplyBytes = 1024;

// Builds the extension from its text form with the issuer and subject set in the context, so that
// a value referring to either can resolve; -1 appends it after any extensions already present.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* const extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!extension)
        throw std::runtime_error("cannot make a certificate extension");
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

X509* Certificate(EVP_PKEY* key, const char* name, X509* issuer, EVP_PKEY* issuerKey)
{
    X509* const cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), issuer ? 2 : 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
    X509* const signer = issuer ? issuer : cert;
    X509_set_issuer_name(cert, X509_get_subject_name(signer));
    AddExtension(cert, signer, NID_basic_constraints, issuer ? "CA:FALSE" : "critical,CA:TRUE");
    if (issuer)
        AddExtension(cert, signer, NID_subject_alt_name, "IP:127.0.0.1");
    // The certificate is signed with issuerKey when one is given, and otherwise with its own key,
    // which makes it self-signed.
    X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256());
    return cert;
}

/// A CA file and a server certificate for 127.0.0.1, in a temporary folder.
struct Pki
{
    // Only the CA certificate goes to disk, as the trust file for both clients. The server
    // certificate and key go into a server context limited to TLS 1.2 or later, and the local
    // objects are freed once they are loaded.
    Pki()
    {
        // mkdtemp replaces the trailing XXXXXX in place, so pattern then holds the new folder's
        // name.
        char pattern[] = "/tmp/halvorn-tls-bench-XXXXXX";
        if (!::mkdtemp(pattern))
            throw std::runtime_error("no temporary folder");
        folder = pattern;
        caFile = folder + "/ca.pem";
        EVP_PKEY* const caKey = EVP_EC_gen("P-256");
        EVP_PKEY* const serverKey = EVP_EC_gen("P-256");
        X509* const ca = Certificate(caKey, "Bench CA", nullptr, nullptr);
        X509* const server = Certificate(serverKey, "127.0.0.1", ca, caKey);
        std::FILE* const file = std::fopen(caFile.c_str(), "wb");
        PEM_write_X509(file, ca);
        std::fclose(file);
        ctx = SSL_CTX_new(TLS_server_method());
        SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
        if (SSL_CTX_use_certificate(ctx, server) != 1 ||
            SSL_CTX_use_PrivateKey(ctx, serverKey) != 1)
            throw std::runtime_error("the bench server certificate is not usable");
        X509_free(ca);
        X509_free(server);
        EVP_PKEY_free(caKey);
        EVP_PKEY_free(serverKey);
    }
    // Frees the server context and deletes the folder with ca.pem; any error from the removal is
    // ignored.
    ~Pki()
    {
        SSL_CTX_free(ctx);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string folder;
    std::string caFile;
    SSL_CTX* ctx = nullptr;
};

/// The TLS peer: reads kRequestBytes, writes kReplyBytes, closes with close_notify.
class TlsPeer
{
public:
    // Binds port 0 so the system picks a free port, reads that port back with getsockname, and
    // only then starts the serving thread, so Port is valid as soon as construction returns.
    explicit TlsPeer(SSL_CTX* ctx) : m_ctx(ctx), m_listener(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address = BareLoopback::Loopback(0);
        socklen_t length = sizeof address;
        if (::bind(m_listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener.Get(), 64) != 0 ||
            ::getsockname(m_listener.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("the TLS peer cannot listen on 127.0.0.1");
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    // Once m_stopping is set, Serve leaves its loop within one 50 ms poll, and join waits for it;
    // an exchange already under way finishes first.
    ~TlsPeer()
    {
        m_stopping = true;
        m_thread.join();
    }
    uint16_t Port() const { return m_port; }

private:
    // Serves one connection at a time on its own thread. The 50 ms poll timeout lets the loop
    // notice m_stopping. The 3 s receive timeout stops a silent client from holding the loop. A
    // failed handshake gets no reply, but a short request still gets the full reply.
    void Serve()
    {
        const std::string reply(kReplyBytes, 'r');
        char buffer[kRequestBytes];
        while (!m_stopping) {
            pollfd entry{m_listener.Get(), POLLIN, 0};
            if (::poll(&entry, 1, 50) <= 0)
                continue;
            const FileDescriptor fd(::accept4(m_listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!fd.IsOpen())
                continue;
            const timeval limit{3, 0};
            ::setsockopt(fd.Get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            SSL* const ssl = SSL_new(m_ctx);
            SSL_set_fd(ssl, fd.Get());
            if (SSL_accept(ssl) == 1) {
                std::size_t got = 0;
                // Loops because one SSL_read may return fewer bytes than it was asked for.
                while (got < kRequestBytes) {
                    const int n = SSL_read(ssl, buffer, static_cast<int>(kRequestBytes - got));
                    if (n <= 0)
                        break;
                    got += static_cast<std::size_t>(n);
                }
                SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
                // The close_notify after the reply lets the client's read loop end on a read of 0
                // instead of waiting.
                SSL_shutdown(ssl);
            }
            SSL_free(ssl);
        }
    }

    SSL_CTX* m_ctx;
    FileDescriptor m_listener;
    uint16_t m_port = 0;
    // Atomic because the destructor writes it on one thread while Serve reads it on another.
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

/// The bare OpenSSL client: the same settings as the terminal's, blocking calls, nothing else.
class BareTlsClient
{
public:
    // The client verifies the peer against the CA file alone and accepts TLS 1.2 or later.
    explicit BareTlsClient(const std::string& caFile) : m_ctx(SSL_CTX_new(TLS_client_method()))
    {
        SSL_CTX_set_min_proto_version(m_ctx, TLS1_2_VERSION);
        SSL_CTX_set_verify(m_ctx, SSL_VERIFY_PEER, nullptr);
        SSL_CTX_load_verify_locations(m_ctx, caFile.c_str(), nullptr);
    }
    ~BareTlsClient()
    {
        SSL_SESSION_free(m_session);
        SSL_CTX_free(m_ctx);
    }

    std::size_t Exchange(uint16_t port, const std::string& request)
    {
        const FileDescriptor fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const sockaddr_in address = BareLoopback::Loopback(port);
        if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            return 0;
        SSL* const ssl = SSL_new(m_ctx);
        SSL_set_fd(ssl, fd.Get());
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), "127.0.0.1");
        if (m_session)
            SSL_set_session(ssl, m_session);
        std::size_t received = 0;
        if (SSL_connect(ssl) == 1 &&
            SSL_write(ssl, request.data(), static_cast<int>(request.size())) > 0) {
            char chunk[16384];
            for (;;) {
                const int n = SSL_read(ssl, chunk, sizeof chunk);
                if (n <= 0)
                    break;
                received += static_cast<std::size_t>(n);
            }
            // The session is taken after the reads because under TLS 1.3 the server's session
            // tickets arrive after the handshake; the previous session is freed before it is
            // replaced.
            SSL_SESSION_free(m_session);
            m_session = SSL_get1_session(ssl);
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        return received;
    }

private:
    SSL_CTX* m_ctx;
    SSL_SESSION* m_session = nullptr;
};

// Declaration order matters. pki is built first so that peer and bare receive its context and CA
// file, and it is destroyed last, after the peer's thread has been joined.
struct Environment
{
    Environment()
        : peer(pki.ctx), bare(pki.caFile),
          plainPeer(std::vector<BareLoopback::Peer::ByteCounts>{{kRequestBytes, kReplyBytes}})
    {
        settings.enabled = true;
        settings.caFile = pki.caFile;
    }
    Pki pki;
    TlsPeer peer;
    BareTlsClient bare;
    BareLoopback::Peer plainPeer;
    TlsSettings settings;
    const std::string request = std::string(kRequestBytes, 'q');
};

// Built on the first call and shared by every run, so the peer threads, the CA folder and the bare
// client's session last until the process exits.
Environment& Env()
{
    static Environment environment;
    return environment;
}

// Both deadlines come from a single clock reading, 5 s and 20 s ahead. The exchange succeeds only
// on Completed with exactly kReplyBytes received; detail is discarded.
bool TerminalExchange(Environment& env)
{
    std::string received;
    std::string detail;
    const auto now = Clock::now();
    return TlsExchangeBytes(env.settings, BareLoopback::Loopback(env.peer.Port()), env.request,
                            now + std::chrono::seconds(5), now + std::chrono::seconds(20), received,
                            detail) == ExchangeOutcome::Completed &&
           received.size() == kReplyBytes;
}

// Uses the same deadlines and the same success test as TerminalExchange, without TLS.
bool PlainExchange(Environment& env)
{
    std::string received;
    const auto now = Clock::now();
    return ExchangeBytes(BareLoopback::Loopback(env.plainPeer.Port()), env.request,
                         now + std::chrono::seconds(5), now + std::chrono::seconds(20),
                         received) == ExchangeOutcome::Completed &&
           received.size() == kReplyBytes;
}

// The terminal's TLS exchange and the bare one in the same iterations, and the plain one.
void BM_TlsExchangeRatio(benchmark::State& state)
{
    Environment& env = Env();
    // The first exchanges load the plugin and make the sessions that the rest resume.
    if (!TerminalExchange(env) || env.bare.Exchange(env.peer.Port(), env.request) != kReplyBytes) {
        state.SkipWithError("the TLS exchange fails");
        return;
    }
    // The terminal and bare times go to RatioTimes in pairs from the same iteration; the plain
    // times are kept apart because only their median is reported.
    RatioTimes times;
    std::vector<Clock::duration> plain;
    for (auto _ : state) {
        // The three exchanges are timed back to back, so each time includes connect, handshake and
        // close.
        const auto t0 = Clock::now();
        const bool terminalOk = TerminalExchange(env);
        const auto t1 = Clock::now();
        const bool bareOk = env.bare.Exchange(env.peer.Port(), env.request) == kReplyBytes;
        const auto t2 = Clock::now();
        const bool plainOk = PlainExchange(env);
        const auto t3 = Clock::now();
        // Any failure ends the run with an error instead of recording a partial iteration.
        if (!terminalOk || !bareOk || !plainOk) {
            state.SkipWithError("an exchange failed");
            break;
        }
        times.Add(t1 - t0, t2 - t1);
        plain.push_back(t3 - t2);
    }
    times.Report(state, "tls_us", "bare_tls_us");
    if (!plain.empty()) {
        // nth_element places the median at middle without a full sort. With 5 samples, middle is
        // index 2; with 4, it is also index 2, the upper of the two middle values.
        auto middle = plain.begin() + static_cast<std::ptrdiff_t>(plain.size() / 2);
        std::nth_element(plain.begin(), middle, plain.end());
        state.counters["plain_us"] = std::chrono::duration<double, std::micro>(*middle).count();
    }
}
// Runs iterations for at least 2 seconds and reports times in microseconds.
BENCHMARK(BM_TlsExchangeRatio)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
} // namespace

int main(int argc, char** argv)
{
    // Set before any benchmark runs, because the first exchange loads the plugin.
    SetPrivateLibraryDir(HALVORN_BENCH_PRIVATE_LIBDIR);
    benchmark::Initialize(&argc, argv);
    // Initialize removes the arguments it recognises, so any argument left over makes the program
    // exit with 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
