// The TLS support of the terminal, a module of its own: the terminal loads it (and libssl
// with it) only when a TLS exchange is first made. It works on a socket the terminal has
// connected already, and never writes a request byte before the server's certificate has
// passed every check.

#include <csignal>

#include <pthread.h>
#include <sys/stat.h>

#include <arpa/inet.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "net/TlsPluginApi.h"
#include "util/WaitReady.h"

namespace
{
using SteadyClock = std::chrono::steady_clock;

struct SslFree
{
    void operator()(SSL* ssl) const { SSL_free(ssl); }
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
    void operator()(SSL_SESSION* session) const { SSL_SESSION_free(session); }
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using SslPtr = std::unique_ptr<SSL, SslFree>;
using ContextPtr = std::shared_ptr<SSL_CTX>;
using SessionPtr = std::unique_ptr<SSL_SESSION, SslFree>;
using BioPtr = std::unique_ptr<BIO, SslFree>;

/// The first problem the certificate check found, kept while the handshake goes on so that
/// the peer's details can still be read; the exchange ends on it before anything is sent.
struct VerifyState
{
    int firstError = X509_V_OK;
};

int VerifyStateIndex()
{
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

int RecordVerifyError(int preverifyOk, X509_STORE_CTX* store)
{
    if (!preverifyOk) {
        auto* const ssl = static_cast<SSL*>(
            X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
        auto* const state =
            ssl ? static_cast<VerifyState*>(SSL_get_ex_data(ssl, VerifyStateIndex())) : nullptr;
        if (!state)
            return 0;
        if (state->firstError == X509_V_OK)
            state->firstError = X509_STORE_CTX_get_error(store);
    }
    // Go on to the end of the handshake: the exchange refuses the server right after it,
    // before a request byte, and the connection check still sees who answered.
    return 1;
}

std::string OpenSslReason()
{
    const unsigned long code = ERR_peek_last_error();
    if (code == 0)
        return {};
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

/// One context per trust source, rebuilt when the CA file changes.
struct ContextEntry
{
    struct stat file
    {};
    ContextPtr ctx;
    uint64_t generation = 0;
};

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

ContextPtr MakeContext(const std::string& caFile, std::string& problem)
{
    ContextPtr ctx(SSL_CTX_new(TLS_client_method()), SslFree());
    if (!ctx) {
        problem = "the TLS library cannot start: " + OpenSslReason();
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, RecordVerifyError);
    const bool trusted =
        caFile.empty() ? SSL_CTX_set_default_verify_paths(ctx.get()) == 1
                       : SSL_CTX_load_verify_locations(ctx.get(), caFile.c_str(), nullptr) == 1;
    if (!trusted) {
        problem = caFile.empty() ? "the system's certificate store cannot be read: "
                                 : "the CA file " + caFile + " cannot be read: ";
        problem += OpenSslReason();
        return nullptr;
    }
    return ctx;
}

ContextPtr ContextFor(const std::string& caFile, uint64_t& generation, std::string& problem)
{
    static std::mutex mutex;
    static std::map<std::string, ContextEntry> contexts;
    static uint64_t nextGeneration = 1;

    struct stat file
    {};
    if (!caFile.empty() && ::stat(caFile.c_str(), &file) != 0) {
        problem = "the CA file " + caFile + " cannot be read: " + std::strerror(errno);
        return nullptr;
    }
    const std::lock_guard lock(mutex);
    ContextEntry& entry = contexts[caFile];
    if (!entry.ctx || (!caFile.empty() && !SameFile(entry.file, file))) {
        ContextPtr ctx = MakeContext(caFile, problem);
        if (!ctx) {
            entry = {};
            return nullptr;
        }
        entry.ctx = std::move(ctx);
        entry.file = file;
        entry.generation = nextGeneration++;
    }
    generation = entry.generation;
    return entry.ctx;
}

/// The last verified session per server (address, port, name, trust source), for a
/// shorter handshake next time.
class SessionCache
{
public:
    SessionPtr Take(const std::string& key)
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_sessions.find(key);
        if (found == m_sessions.end())
            return nullptr;
        SSL_SESSION_up_ref(found->second.get());
        return SessionPtr(found->second.get());
    }
    void Keep(const std::string& key, SSL_SESSION* session)
    {
        if (!session || !SSL_SESSION_is_resumable(session))
            return;
        SSL_SESSION_up_ref(session);
        SessionPtr kept(session);
        const std::lock_guard lock(m_mutex);
        // A terminal talks to one server or two; the bound only guards against surprises.
        if (m_sessions.size() >= 64 && m_sessions.find(key) == m_sessions.end())
            m_sessions.clear();
        m_sessions[key] = std::move(kept);
    }

private:
    std::mutex m_mutex;
    std::map<std::string, SessionPtr> m_sessions;
};

SessionCache& Sessions()
{
    static SessionCache cache;
    return cache;
}

std::string AddressText(const sockaddr_in& address)
{
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return text;
}

bool IsIpAddress(const std::string& name)
{
    in_addr v4{};
    in6_addr v6{};
    return ::inet_pton(AF_INET, name.c_str(), &v4) == 1 ||
           ::inet_pton(AF_INET6, name.c_str(), &v6) == 1;
}

std::string BioText(BIO* bio)
{
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

std::string NameText(const X509_NAME* name)
{
    const BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || !name)
        return {};
    X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB);
    return BioText(bio.get());
}

std::string TimeText(const ASN1_TIME* time)
{
    const BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || !time)
        return {};
    ASN1_TIME_print(bio.get(), time);
    return BioText(bio.get());
}

/// Base64 of the SHA-256 of the certificate's DER SubjectPublicKeyInfo; empty when it
/// cannot be had.
std::string PublicKeyPin(X509* certificate)
{
    EVP_PKEY* const key = X509_get0_pubkey(certificate);
    if (!key)
        return {};
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(key, &der);
    if (length <= 0)
        return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    const bool hashed = EVP_Digest(der, static_cast<std::size_t>(length), digest, &digestLength,
                                   EVP_sha256(), nullptr) == 1;
    OPENSSL_free(der);
    if (!hashed)
        return {};
    unsigned char text[64] = {};
    const int textLength = EVP_EncodeBlock(text, digest, static_cast<int>(digestLength));
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(textLength));
}

ExchangeOutcome VerifyFailure(int error)
{
    switch (error) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return ExchangeOutcome::TlsExpired;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
    case X509_V_ERR_EMAIL_MISMATCH:
        return ExchangeOutcome::TlsNameMismatch;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
    case X509_V_ERR_CERT_REJECTED:
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
    case X509_V_ERR_INVALID_PURPOSE:
        return ExchangeOutcome::TlsUntrusted;
    default:
        return ExchangeOutcome::TlsFailed;
    }
}

/// Why a handshake failed, once the TLS library has said so.
ExchangeOutcome HandshakeFailure(SSL* ssl, int sslError, std::string& detail)
{
    const unsigned long code = ERR_peek_last_error();
    const int reason = ERR_GET_LIB(code) == ERR_LIB_SSL ? ERR_GET_REASON(code) : 0;
    const std::string library = OpenSslReason();
    const bool heardNothing = BIO_number_read(SSL_get_rbio(ssl)) == 0;
    const bool closed = sslError == SSL_ERROR_SYSCALL || sslError == SSL_ERROR_ZERO_RETURN ||
                        reason == SSL_R_UNEXPECTED_EOF_WHILE_READING;
    if (closed) {
        if (heardNothing) {
            detail = "the server closed the connection without a TLS answer";
            return ExchangeOutcome::TlsNotSpoken;
        }
        detail = "the server closed the connection during the TLS handshake";
        return ExchangeOutcome::TlsFailed;
    }
    switch (reason) {
    case SSL_R_WRONG_VERSION_NUMBER:
    case SSL_R_PACKET_LENGTH_TOO_LONG:
    case SSL_R_RECORD_LENGTH_MISMATCH:
    case SSL_R_HTTP_REQUEST:
    case SSL_R_HTTPS_PROXY_REQUEST:
    case SSL_R_UNKNOWN_PROTOCOL:
    case SSL_R_LENGTH_TOO_SHORT:
        detail = "the server does not answer in TLS (" + library + ")";
        return ExchangeOutcome::TlsNotSpoken;
    case SSL_R_UNSUPPORTED_PROTOCOL:
    case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
    case SSL_R_NO_PROTOCOLS_AVAILABLE:
        detail = "old TLS only: the server offers no TLS 1.2 or later (" + library + ")";
        return ExchangeOutcome::TlsNotSpoken;
    default:
        detail = library.empty() ? "the TLS handshake failed" : library;
        return ExchangeOutcome::TlsFailed;
    }
}

enum class Wait
{
    Ready,
    TimedOut,
    Failed
};

/// After an SSL call that did not finish: waits for what it needs, at most until the deadline.
Wait WaitFor(int fd, int sslError, SteadyClock::time_point deadline)
{
    short events = 0;
    if (sslError == SSL_ERROR_WANT_READ)
        events = POLLIN;
    else if (sslError == SSL_ERROR_WANT_WRITE)
        events = POLLOUT;
    else
        return Wait::Failed;
    return WaitReady(fd, events, deadline) ? Wait::Ready : Wait::TimedOut;
}

void FillPeer(SSL* ssl, TlsPeer& peer)
{
    peer.protocol = SSL_get_version(ssl);
    const SSL_CIPHER* const cipher = SSL_get_current_cipher(ssl);
    peer.cipherSuite = cipher ? SSL_CIPHER_get_name(cipher) : "";
    peer.resumed = SSL_session_reused(ssl) == 1;
    X509* const leaf = SSL_get0_peer_certificate(ssl);
    if (!leaf)
        return;
    peer.subject = NameText(X509_get_subject_name(leaf));
    peer.issuer = NameText(X509_get_issuer_name(leaf));
    peer.notAfter = TimeText(X509_get0_notAfter(leaf));
    peer.pinSha256 = PublicKeyPin(leaf);
}

/// Best effort: our close_notify, without waiting for anything.
void SendClose(SSL* ssl)
{
    ERR_clear_error();
    SSL_shutdown(ssl);
    ERR_clear_error();
}

/// The TLS library writes with plain write(), so a server that has gone would end the
/// terminal with SIGPIPE: the signal is held back on this thread while the exchange runs,
/// and one it raised is taken away before the thread's mask is restored.
class SigpipeHeldBack
{
public:
    SigpipeHeldBack()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_previous);
    }
    ~SigpipeHeldBack()
    {
        if (!m_wasPending) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                const timespec none{0, 0};
                sigtimedwait(&m_pipe, nullptr, &none);
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    SigpipeHeldBack(const SigpipeHeldBack&) = delete;
    SigpipeHeldBack& operator=(const SigpipeHeldBack&) = delete;

private:
    sigset_t m_pipe;
    sigset_t m_previous;
    bool m_wasPending = false;
};

ExchangeOutcome Exchange(const TlsPluginExchange& x)
{
    const SigpipeHeldBack sigpipe;
    const TlsSettings& settings = *x.settings;
    std::string& detail = *x.detail;
    const SteadyClock::time_point handshakeDeadline{
        std::chrono::duration_cast<SteadyClock::duration>(
            std::chrono::nanoseconds(x.handshakeDeadlineNs))};
    const SteadyClock::time_point deadline{std::chrono::duration_cast<SteadyClock::duration>(
        std::chrono::nanoseconds(x.exchangeDeadlineNs))};
    ERR_clear_error();

    uint64_t generation = 0;
    const ContextPtr ctx = ContextFor(settings.caFile, generation, detail);
    if (!ctx)
        return ExchangeOutcome::TlsFailed;
    const SslPtr owned(SSL_new(ctx.get()));
    SSL* const ssl = owned.get();
    if (!ssl || SSL_set_fd(ssl, x.fd) != 1) {
        detail = "the TLS library cannot start: " + OpenSslReason();
        return ExchangeOutcome::TlsFailed;
    }
    VerifyState verify;
    SSL_set_ex_data(ssl, VerifyStateIndex(), &verify);

    // The name the certificate must carry: the configured one (also sent as SNI, which
    // names only hosts), or else the address connected to.
    const std::string address = AddressText(*x.address);
    const std::string& name = settings.serverName.empty() ? address : settings.serverName;
    bool named = false;
    if (IsIpAddress(name)) {
        named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), name.c_str()) == 1;
    } else {
        named = SSL_set1_host(ssl, name.c_str()) == 1 &&
                SSL_set_tlsext_host_name(ssl, name.c_str()) == 1;
    }
    if (!named) {
        detail = "the server name " + name + " cannot be checked: " + OpenSslReason();
        return ExchangeOutcome::TlsFailed;
    }

    const std::string sessionKey = address + ":" + std::to_string(ntohs(x.address->sin_port)) +
                                   "|" + settings.serverName + "|" + settings.caFile + "|" +
                                   std::to_string(generation);
    if (const SessionPtr session = Sessions().Take(sessionKey))
        SSL_set_session(ssl, session.get());

    for (;;) {
        ERR_clear_error();
        const int result = SSL_connect(ssl);
        if (result == 1)
            break;
        const int error = SSL_get_error(ssl, result);
        const Wait waited = WaitFor(x.fd, error, handshakeDeadline);
        if (waited == Wait::Ready)
            continue;
        if (waited == Wait::TimedOut) {
            // Nothing of the request went out: the connection was never usable.
            detail = "the TLS handshake did not finish in time";
            return ExchangeOutcome::ConnectTimedOut;
        }
        return HandshakeFailure(ssl, error, detail);
    }

    if (x.peer)
        FillPeer(ssl, *x.peer);
    int verifyError = verify.firstError;
    if (verifyError == X509_V_OK)
        verifyError = static_cast<int>(SSL_get_verify_result(ssl));
    X509* const leaf = SSL_get0_peer_certificate(ssl);
    if (verifyError == X509_V_OK && !leaf)
        verifyError = X509_V_ERR_UNSPECIFIED;
    if (verifyError != X509_V_OK) {
        detail = X509_verify_cert_error_string(verifyError);
        return VerifyFailure(verifyError);
    }
    if (!settings.pinsSha256.empty()) {
        const std::string pin = x.peer ? x.peer->pinSha256 : PublicKeyPin(leaf);
        bool pinned = false;
        for (const std::string& wanted : settings.pinsSha256)
            pinned = pinned || (!pin.empty() && wanted == pin);
        if (!pinned) {
            detail = "the server's public key " + pin + " is none of the configured pins";
            return ExchangeOutcome::TlsPinMismatch;
        }
    }

    if (x.requestSize == 0) {
        Sessions().Keep(sessionKey, SSL_get0_session(ssl));
        SendClose(ssl);
        return ExchangeOutcome::Completed;
    }

    for (;;) {
        ERR_clear_error();
        const int written = SSL_write(ssl, x.request, static_cast<int>(x.requestSize));
        if (written > 0)
            break;
        const int error = SSL_get_error(ssl, written);
        const Wait waited = WaitFor(x.fd, error, deadline);
        if (waited == Wait::Ready)
            continue;
        if (waited == Wait::TimedOut)
            return ExchangeOutcome::ReplyTimedOut;
        // Part of the request may have reached the server: what became of it is unknown.
        detail = "the connection broke while the request was sent";
        if (const std::string reason = OpenSslReason(); !reason.empty())
            detail += " (" + reason + ")";
        return ExchangeOutcome::ReplyTruncated;
    }

    std::string& received = *x.received;
    char chunk[16384];
    for (;;) {
        ERR_clear_error();
        const int n = SSL_read(ssl, chunk, sizeof chunk);
        if (n > 0) {
            if (received.size() + static_cast<std::size_t>(n) > x.maxReplyBytes)
                return ExchangeOutcome::ReplyTooLong;
            received.append(chunk, static_cast<std::size_t>(n));
            continue;
        }
        const int error = SSL_get_error(ssl, n);
        if (error == SSL_ERROR_ZERO_RETURN)
            break;
        const Wait waited = WaitFor(x.fd, error, deadline);
        if (waited == Wait::Ready)
            continue;
        if (waited == Wait::TimedOut)
            return ExchangeOutcome::ReplyTimedOut;
        // An end without the server's TLS close may be a reply cut short by anyone on the
        // way: the reply cannot be trusted to be whole.
        detail = "the reply ended without the server's TLS close";
        if (const std::string reason = OpenSslReason(); !reason.empty())
            detail += " (" + reason + ")";
        return ExchangeOutcome::ReplyTruncated;
    }
    // TLS 1.3 tickets arrive after the handshake, so the session is kept only now.
    Sessions().Keep(sessionKey, SSL_get0_session(ssl));
    SendClose(ssl);
    return ExchangeOutcome::Completed;
}

const TlsPluginApi kApi{kTlsPluginAbiVersion, sizeof(TlsPluginExchange), Exchange};
} // namespace

extern "C" __attribute__((visibility("default"))) const TlsPluginApi* halvorn_tls_plugin_api()
{
    return &kApi;
}
