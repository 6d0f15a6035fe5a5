#pragma once

// TLS on loopback for the tests: certificates made at run time, a small TLS server, a
// recording TCP relay and a man-in-the-middle that presents a certificate of its own.
// Every socket here is bound to 127.0.0.1 and every wait is bounded.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "util/FileDescriptor.h"

struct ssl_ctx_st; // SSL_CTX, without the OpenSSL headers

namespace TestSupport
{
/// The name the test server certificates carry besides the address 127.0.0.1.
inline constexpr const char* kTlsTestServerName = "trade.halvorn.test";

/// A certificate and its key, as PEM files.
struct TlsCertificateFiles
{
    std::string cert;
    std::string key;
    std::string pinSha256; ///< base64 SHA-256 of the DER SubjectPublicKeyInfo
};

/// The certificates of the TLS tests, made once per process in a temporary folder (EC
/// P-256, signed with SHA-256) and removed at exit.
struct TlsTestPki
{
    std::string folder;
    std::string caFile;             ///< the trusted authority (PEM)
    std::string otherCaFile;        ///< an authority not trusted
    TlsCertificateFiles good;       ///< 127.0.0.1 and trade.halvorn.test, by the trusted CA
    TlsCertificateFiles expired;    ///< the same names, expired yesterday
    TlsCertificateFiles untrusted;  ///< the same names, by the other CA
    TlsCertificateFiles otherName;  ///< other.halvorn.test and 127.0.0.2, by the trusted CA
    TlsCertificateFiles selfSigned; ///< the same names, signed by itself
};

/// The test PKI; fails the test (and returns null) when it cannot be made.
const TlsTestPki* TestPki();

/// A listening socket on 127.0.0.1 with a free port.
FileDescriptor ListenOnLoopback(uint16_t& port);

/// A TLS server on 127.0.0.1 serving one connection at a time: it makes the handshake,
/// reads the request (requestBytes of it, or until the client stops sending for a moment),
/// writes `reply` and ends with its TLS close, or without it (a reply cut short).
class TlsTestServer
{
public:
    struct Behaviour
    {
        std::string reply = "reply";
        bool closeNotify = true;
        std::size_t requestBytes = 0; ///< 0: whatever arrives within a short pause
    };

    TlsTestServer(const TlsCertificateFiles& files, Behaviour behaviour);
    ~TlsTestServer();
    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    /// Stops serving (after the connection in hand): the counts below are final then.
    void Stop();

    bool Running() const { return m_ctx != nullptr; }
    uint16_t Port() const { return m_port; }
    /// Application bytes received over all connections (a handshake counts nothing).
    std::size_t RequestBytes() const { return m_requestBytes; }
    std::size_t Handshakes() const { return m_handshakes; }
    std::string LastRequest() const;

private:
    void Serve();
    void ServeOne(int fd);

    ssl_ctx_st* m_ctx = nullptr;
    Behaviour m_behaviour;
    uint16_t m_port = 0; ///< before m_listener, whose initialiser sets it
    FileDescriptor m_listener;
    std::atomic<bool> m_stopping{false};
    std::atomic<std::size_t> m_requestBytes{0};
    std::atomic<std::size_t> m_handshakes{0};
    mutable std::mutex m_mutex;
    std::string m_lastRequest;
    std::thread m_thread;
};

/// A plain TCP relay on 127.0.0.1 to 127.0.0.1:targetPort that records the bytes the
/// client sent through it; one connection at a time.
class RecordingRelay
{
public:
    explicit RecordingRelay(uint16_t targetPort);
    ~RecordingRelay();
    RecordingRelay(const RecordingRelay&) = delete;
    RecordingRelay& operator=(const RecordingRelay&) = delete;

    /// Stops serving (after the connection in hand): the counts below are final then.
    void Stop();

    uint16_t Port() const { return m_port; }
    std::string ClientBytes() const;

private:
    void Serve();

    uint16_t m_targetPort;
    uint16_t m_port = 0; ///< before m_listener, whose initialiser sets it
    FileDescriptor m_listener;
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_mutex;
    std::string m_clientBytes;
    std::thread m_thread;
};

/// A man in the middle on 127.0.0.1: it answers the client's handshake with its own
/// certificate and would relay, over TLS of its own, to 127.0.0.1:targetPort. It records
/// the application bytes the client sent it (decrypted).
class MitmRelay
{
public:
    MitmRelay(const TlsCertificateFiles& files, uint16_t targetPort);
    ~MitmRelay();
    MitmRelay(const MitmRelay&) = delete;
    MitmRelay& operator=(const MitmRelay&) = delete;

    /// Stops serving (after the connection in hand): the counts below are final then.
    void Stop();

    bool Running() const { return m_serverCtx != nullptr; }
    uint16_t Port() const { return m_port; }
    std::size_t RequestBytes() const { return m_requestBytes; }
    std::size_t Handshakes() const { return m_handshakes; }

private:
    void Serve();
    void ServeOne(int fd);

    ssl_ctx_st* m_serverCtx = nullptr;
    ssl_ctx_st* m_clientCtx = nullptr;
    uint16_t m_targetPort;
    uint16_t m_port = 0; ///< before m_listener, whose initialiser sets it
    FileDescriptor m_listener;
    std::atomic<bool> m_stopping{false};
    std::atomic<std::size_t> m_requestBytes{0};
    std::atomic<std::size_t> m_handshakes{0};
    std::thread m_thread;
};
} // namespace TestSupport
