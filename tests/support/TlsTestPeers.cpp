#include "tests/support/TlsTestPeers.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace TestSupport
{
namespace
{
// Upper bound for one relay poll; it matches the 3-second socket timeouts set by SetTimeouts.
constexpr auto kWait = std::chrono::seconds(3);

// Each owner frees its OpenSSL object on scope exit; the free functions accept null, so an
// unfilled owner is fine.
struct Key
{
    EVP_PKEY* key = nullptr;
    ~Key() { EVP_PKEY_free(key); }
};
struct Cert
{
    X509* cert = nullptr;
    ~Cert() { X509_free(cert); }
};

// Builds an extension from its config-string form, with issuer and subject set in the context
// because the key identifier extensions need them. It then appends the extension and frees it,
// since X509_add_ext stores a copy.
bool AddExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* const extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!extension)
        return false;
    const bool added = X509_add_ext(cert, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

/// A certificate for `key`; signed by issuer/issuerKey, or by itself when they are null.
bool MakeCertificate(Cert& out, const Key& key, const char* commonName, const char* altNames,
                     bool authority, long validFromDays, long validToDays, const Cert* issuer,
                     const Key* issuerKey)
{
    // A static counter gives each certificate made in the process its own serial number.
    static long serial = 1;
    X509* const cert = X509_new();
    // Ownership passes to out at once, so the caller's Cert frees the certificate on every failure
    // path below.
    out.cert = cert;
    // Version value 2 means X.509 v3, which the extensions require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
    // Validity is counted in days from now: -1 to 30 means valid since yesterday for thirty days,
    // and -30 to -1 gives a certificate that has already expired.
    X509_gmtime_adj(X509_getm_notBefore(cert), validFromDays * 86400);
    X509_gmtime_adj(X509_getm_notAfter(cert), validToDays * 86400);
    X509_set_pubkey(cert, key.key);
    X509_NAME* const name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Halvorn tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509* const signer = issuer ? issuer->cert : cert;
    X509_set_issuer_name(cert, X509_get_subject_name(signer));
    bool ok = AddExtension(cert, signer, NID_basic_constraints,
                           authority ? "critical,CA:TRUE" : "critical,CA:FALSE") &&
              AddExtension(cert, signer, NID_subject_key_identifier, "hash");
    // keyid:always needs the issuer's subject key identifier, which every certificate made here
    // has, so it is added only to issued certificates.
    if (issuer)
        ok = ok && AddExtension(cert, signer, NID_authority_key_identifier, "keyid:always");
    if (authority)
        ok = ok && AddExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    else
        ok = ok && AddExtension(cert, signer, NID_ext_key_usage, "serverAuth");
    if (altNames)
        ok = ok && AddExtension(cert, signer, NID_subject_alt_name, altNames);
    // Signed with the issuer's key, or with the certificate's own key when it is self-signed.
    return ok && X509_sign(cert, (issuerKey ? issuerKey : &key)->key, EVP_sha256()) > 0;
}

// Writes the certificate when cert is set, otherwise the unencrypted private key; a failed close
// counts as a failure because buffered data may be lost.
bool WritePem(const std::string& path, const Cert* cert, const Key* key)
{
    std::FILE* const file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written =
        cert ? PEM_write_X509(file, cert->cert) == 1
             : PEM_write_PrivateKey(file, key->key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    return std::fclose(file) == 0 && written;
}

// The pin is base64 of SHA-256 over the DER public key: 32 digest bytes encode to 44 characters,
// which fit the 64-byte buffer.
std::string PinOf(const Key& key)
{
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(key.key, &der);
    unsigned char digest[32];
    unsigned int digestLength = 0;
    EVP_Digest(der, static_cast<std::size_t>(length), digest, &digestLength, EVP_sha256(), nullptr);
    OPENSSL_free(der);
    unsigned char text[64] = {};
    const int textLength = EVP_EncodeBlock(text, digest, static_cast<int>(digestLength));
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(textLength));
}

bool MakePki(TlsTestPki& pki)
{
    namespace fs = std::filesystem;
    // mkdtemp replaces the X's in place, so pattern then holds the name of the folder it created.
    char pattern[] = "/tmp/halvorn-tls-test-XXXXXX";
    if (!::mkdtemp(pattern))
        return false;
    // Set before anything else can fail, so TestPki can remove a half-built folder.
    pki.folder = pattern;
    const auto path = [&](const char* name) { return (fs::path(pki.folder) / name).string(); };

    Key caKey, otherCaKey;
    caKey.key = EVP_EC_gen("P-256");
    otherCaKey.key = EVP_EC_gen("P-256");
    if (!caKey.key || !otherCaKey.key)
        return false;
    Cert ca, otherCa;
    if (!MakeCertificate(ca, caKey, "Halvorn Test CA", nullptr, true, -1, 30, nullptr, nullptr) ||
        !MakeCertificate(otherCa, otherCaKey, "Halvorn Other CA", nullptr, true, -1, 30, nullptr,
                         nullptr))
        return false;
    pki.caFile = path("ca.pem");
    pki.otherCaFile = path("other-ca.pem");
    if (!WritePem(pki.caFile, &ca, nullptr) || !WritePem(pki.otherCaFile, &otherCa, nullptr))
        return false;

    const std::string names = std::string("DNS:") + kTlsTestServerName + ",IP:127.0.0.1";
    struct Leaf
    {
        TlsCertificateFiles* files;
        const char* stem;
        const char* altNames;
        long from, to;
        const Cert* issuer;
        const Key* issuerKey;
    };
    // Each leaf but good changes one thing: it has expired, it is signed by the other CA, it
    // carries other names, or it is self-signed.
    const Leaf leaves[] = {
        {&pki.good, "good", names.c_str(), -1, 30, &ca, &caKey},
        {&pki.expired, "expired", names.c_str(), -30, -1, &ca, &caKey},
        {&pki.untrusted, "untrusted", names.c_str(), -1, 30, &otherCa, &otherCaKey},
        {&pki.otherName, "other-name", "DNS:other.halvorn.test,IP:127.0.0.2", -1, 30, &ca, &caKey},
        {&pki.selfSigned, "self-signed", names.c_str(), -1, 30, nullptr, nullptr},
    };
    for (const Leaf& leaf : leaves) {
        Key key;
        key.key = EVP_EC_gen("P-256");
        Cert cert;
        if (!key.key || !MakeCertificate(cert, key, kTlsTestServerName, leaf.altNames, false,
                                         leaf.from, leaf.to, leaf.issuer, leaf.issuerKey))
            return false;
        leaf.files->cert = path((std::string(leaf.stem) + ".pem").c_str());
        leaf.files->key = path((std::string(leaf.stem) + ".key").c_str());
        // The pin comes from the leaf's own key, so it matches the key the server presents.
        leaf.files->pinSha256 = PinOf(key);
        if (!WritePem(leaf.files->cert, &cert, nullptr) ||
            !WritePem(leaf.files->key, nullptr, &key))
            return false;
    }
    return true;
}

// The block applies only to the calling thread, so a write to a closed peer returns EPIPE instead
// of ending the test program.
void HoldBackSigpipe()
{
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

void SetTimeouts(int fd)
{
    // Reads and writes on accepted and connected sockets give up after 3 seconds, so a silent peer
    // cannot hang a thread.
    const timeval limit{3, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

SSL_CTX* ServerContext(const TlsCertificateFiles& files)
{
    SSL_CTX* const ctx = SSL_CTX_new(TLS_server_method());
    if (ctx && SSL_CTX_use_certificate_chain_file(ctx, files.cert.c_str()) == 1 &&
        SSL_CTX_use_PrivateKey_file(ctx, files.key.c_str(), SSL_FILETYPE_PEM) == 1)
        return ctx;
    SSL_CTX_free(ctx);
    ADD_FAILURE() << "the test TLS server cannot use " << files.cert;
    return nullptr;
}

/// Accepts with a bounded wait, so that a stopping server is noticed.
FileDescriptor AcceptWithin(int listener, const std::atomic<bool>& stopping)
{
    // Polls in 50 ms slices, so a stop is noticed quickly; a failed accept just polls again, and a
    // closed descriptor is returned once stopping.
    while (!stopping) {
        pollfd entry{listener, POLLIN, 0};
        if (::poll(&entry, 1, 50) <= 0)
            continue;
        FileDescriptor fd(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
        if (fd.IsOpen()) {
            SetTimeouts(fd.Get());
            return fd;
        }
    }
    return FileDescriptor();
}

FileDescriptor ConnectLoopback(uint16_t port)
{
    FileDescriptor fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    SetTimeouts(fd.Get());
    if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return FileDescriptor();
    return fd;
}
} // namespace

const TlsTestPki* TestPki()
{
    // Built once per process. A failed build is cached as null and not retried, and every later
    // call then adds a test failure.
    static const std::unique_ptr<TlsTestPki> pki = [] {
        auto made = std::make_unique<TlsTestPki>();
        if (!MakePki(*made)) {
            if (!made->folder.empty())
                std::filesystem::remove_all(made->folder);
            return std::unique_ptr<TlsTestPki>();
        }
        // Copied into a function static because atexit takes a function without captures.
        static const std::string folder = made->folder;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
        return made;
    }();
    if (!pki)
        ADD_FAILURE() << "the test certificates cannot be made";
    return pki.get();
}

FileDescriptor ListenOnLoopback(uint16_t& port)
{
    FileDescriptor listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The zeroed port lets the system pick a free one, which getsockname then reads back.
    if (::bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.Get(), 16) != 0 ||
        ::getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ADD_FAILURE() << "cannot listen on 127.0.0.1";
        return FileDescriptor();
    }
    port = ntohs(address.sin_port);
    return listener;
}

// --- TlsTestServer

TlsTestServer::TlsTestServer(const TlsCertificateFiles& files, Behaviour behaviour)
    : m_ctx(ServerContext(files)), m_behaviour(std::move(behaviour)),
      m_listener(ListenOnLoopback(m_port))
{
    // No thread is started when the context or the listener failed, so Stop has nothing to join.
    if (m_ctx && m_listener.IsOpen())
        m_thread = std::thread([this] { Serve(); });
}

void TlsTestServer::Stop()
{
    // Serve and AcceptWithin check this flag, so the join waits at most for the current connection
    // and one poll slice.
    m_stopping = true;
    if (m_thread.joinable())
        m_thread.join();
}

TlsTestServer::~TlsTestServer()
{
    Stop();
    // Freed only after the join, so the serving thread never uses a freed context.
    SSL_CTX_free(m_ctx);
}

std::string TlsTestServer::LastRequest() const
{
    const std::lock_guard lock(m_mutex);
    return m_lastRequest;
}

void TlsTestServer::Serve()
{
    HoldBackSigpipe();
    while (!m_stopping) {
        // Serves one connection at a time: the next accept waits until ServeOne returns.
        const FileDescriptor fd = AcceptWithin(m_listener.Get(), m_stopping);
        if (fd.IsOpen())
            ServeOne(fd.Get());
    }
}

void TlsTestServer::ServeOne(int fd)
{
    SSL* const ssl = SSL_new(m_ctx);
    SSL_set_fd(ssl, fd);
    // A failed handshake is not counted and gets no read.
    if (SSL_accept(ssl) != 1) {
        SSL_free(ssl);
        return;
    }
    ++m_handshakes;
    std::string request;
    char chunk[16384];
    // At most 1000 reads. With requestBytes set, reading stops once that many bytes have arrived.
    // Otherwise it stops at the first 50 ms gap with no buffered TLS data: a 300-byte request
    // followed by silence ends after one read and one poll.
    for (int reads = 0; reads < 1000; ++reads) {
        if (m_behaviour.requestBytes != 0 && request.size() >= m_behaviour.requestBytes)
            break;
        if (m_behaviour.requestBytes == 0 && !request.empty() && SSL_pending(ssl) == 0) {
            // No length known: the request is what came before a short pause.
            pollfd entry{fd, POLLIN, 0};
            if (::poll(&entry, 1, 50) <= 0)
                break;
        }
        const int n = SSL_read(ssl, chunk, sizeof chunk);
        // Close, close_notify, an error or the 3-second timeout ends the request.
        if (n <= 0)
            break;
        request.append(chunk, static_cast<std::size_t>(n));
        m_requestBytes += static_cast<std::size_t>(n);
    }
    {
        const std::lock_guard lock(m_mutex);
        m_lastRequest = request;
    }
    // Nothing is sent when no bytes arrived; closeNotify chooses between a clean TLS shutdown and
    // just dropping the connection.
    if (!request.empty()) {
        if (!m_behaviour.reply.empty())
            SSL_write(ssl, m_behaviour.reply.data(), static_cast<int>(m_behaviour.reply.size()));
        if (m_behaviour.closeNotify)
            SSL_shutdown(ssl);
    }
    SSL_free(ssl);
}

// --- RecordingRelay

RecordingRelay::RecordingRelay(uint16_t targetPort)
    : m_targetPort(targetPort), m_listener(ListenOnLoopback(m_port))
{
    if (m_listener.IsOpen())
        m_thread = std::thread([this] { Serve(); });
}

void RecordingRelay::Stop()
{
    m_stopping = true;
    if (m_thread.joinable())
        m_thread.join();
}

RecordingRelay::~RecordingRelay()
{
    Stop();
}

std::string RecordingRelay::ClientBytes() const
{
    const std::lock_guard lock(m_mutex);
    return m_clientBytes;
}

// Relays plain bytes between each client and a fresh connection to the target port, recording only
// what clients sent; the record grows across all connections.
void RecordingRelay::Serve()
{
    HoldBackSigpipe();
    while (!m_stopping) {
        const FileDescriptor client = AcceptWithin(m_listener.Get(), m_stopping);
        if (!client.IsOpen())
            continue;
        const FileDescriptor target = ConnectLoopback(m_targetPort);
        if (!target.IsOpen())
            continue;
        char chunk[16384];
        bool clientOpen = true;
        // Bounded: every wait is at most kWait, and the number of rounds is capped.
        for (int round = 0; round < 10000 && !m_stopping; ++round) {
            // poll ignores a negative descriptor, so once the client side has closed only the
            // target is watched.
            pollfd entries[2] = {{clientOpen ? client.Get() : -1, POLLIN, 0},
                                 {target.Get(), POLLIN, 0}};
            // No activity on either side for kWait ends this connection.
            if (::poll(entries, 2, static_cast<int>(std::chrono::milliseconds(kWait).count())) <= 0)
                break;
            if (entries[0].revents != 0) {
                const ssize_t n = ::recv(client.Get(), chunk, sizeof chunk, 0);
                if (n <= 0) {
                    // The half-close passes the client's end of stream on to the target and keeps
                    // the reply path open.
                    clientOpen = false;
                    ::shutdown(target.Get(), SHUT_WR);
                } else {
                    {
                        const std::lock_guard lock(m_mutex);
                        m_clientBytes.append(chunk, static_cast<std::size_t>(n));
                    }
                    ::send(target.Get(), chunk, static_cast<std::size_t>(n), MSG_NOSIGNAL);
                }
            }
            if (entries[1].revents != 0) {
                const ssize_t n = ::recv(target.Get(), chunk, sizeof chunk, 0);
                // The target closing, failing or timing out ends the relay of this connection.
                if (n <= 0)
                    break;
                ::send(client.Get(), chunk, static_cast<std::size_t>(n), MSG_NOSIGNAL);
            }
        }
    }
}

// --- MitmRelay

MitmRelay::MitmRelay(const TlsCertificateFiles& files, uint16_t targetPort)
    : m_serverCtx(ServerContext(files)), m_clientCtx(SSL_CTX_new(TLS_client_method())),
      m_targetPort(targetPort), m_listener(ListenOnLoopback(m_port))
{
    // The client context sets no verification, so the onward connection accepts any server
    // certificate.
    if (m_serverCtx && m_clientCtx && m_listener.IsOpen())
        m_thread = std::thread([this] { Serve(); });
}

void MitmRelay::Stop()
{
    m_stopping = true;
    if (m_thread.joinable())
        m_thread.join();
}

MitmRelay::~MitmRelay()
{
    Stop();
    SSL_CTX_free(m_serverCtx);
    SSL_CTX_free(m_clientCtx);
}

void MitmRelay::Serve()
{
    HoldBackSigpipe();
    while (!m_stopping) {
        const FileDescriptor fd = AcceptWithin(m_listener.Get(), m_stopping);
        if (fd.IsOpen())
            ServeOne(fd.Get());
    }
}

// Forwards a single SSL_read of client data, which holds at most 16384 bytes, then passes back up
// to 1000 reads of reply until the target closes or times out.
void MitmRelay::ServeOne(int fd)
{
    SSL* const ssl = SSL_new(m_serverCtx);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) != 1) {
        SSL_free(ssl);
        return;
    }
    ++m_handshakes;
    // What a client fooled into trusting us would send: take it, pass it on over TLS of
    // our own (trusting anything), and pass the answer back.
    char chunk[16384];
    const int n = SSL_read(ssl, chunk, sizeof chunk);
    // A client that sends nothing before closing or timing out causes no onward connection and
    // gets no shutdown.
    if (n > 0) {
        m_requestBytes += static_cast<std::size_t>(n);
        const FileDescriptor target = ConnectLoopback(m_targetPort);
        SSL* const onward = SSL_new(m_clientCtx);
        SSL_set_fd(onward, target.Get());
        // If any step fails, the reply loop is skipped, but the client still gets the shutdown
        // below.
        if (target.IsOpen() && SSL_connect(onward) == 1 && SSL_write(onward, chunk, n) == n) {
            for (int reads = 0; reads < 1000; ++reads) {
                const int got = SSL_read(onward, chunk, sizeof chunk);
                if (got <= 0)
                    break;
                SSL_write(ssl, chunk, got);
            }
        }
        SSL_free(onward);
        SSL_shutdown(ssl);
    }
    SSL_free(ssl);
}
} // namespace TestSupport
