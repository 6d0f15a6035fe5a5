#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "util/FileDescriptor.h"

/// How the demo server's built-in TLS terminator is set up.
struct TlsFrontOptions
{
    std::string certFile; ///< PEM: the server's certificate, then any intermediates
    std::string keyFile;  ///< PEM: its private key
    /// A client that has not finished its handshake this long after it connected is dropped.
    std::chrono::milliseconds handshakeTimeout{5000};
    /// A connection on which nothing moves either way this long is cut.
    std::chrono::milliseconds idleTimeout{std::chrono::seconds{60}};
    /// Connections relayed at once; more are closed as soon as they are accepted.
    std::size_t maxConnections = 256;
    /// Receives a line for each refused or failed TLS connection; null: none.
    std::function<void(const std::string&)> log;
};

/// The demo server's TLS side, a terminator built in: it takes TLS connections on the
/// public listener and relays each, decrypted, to the plain server on a loopback port, one
/// thread per connection. The plain server's close becomes the TLS close (close_notify);
/// a backend that breaks off is passed on as a cut connection, without it.
class TlsFront
{
public:
    explicit TlsFront(TlsFrontOptions options);
    ~TlsFront(); ///< stops
    TlsFront(const TlsFront&) = delete;
    TlsFront& operator=(const TlsFront&) = delete;

    /// Reads the certificate and key and checks that they belong together; false with a
    /// clear message when they cannot be used.
    bool Load(std::string& error);
    /// Takes connections on `listening` (bound and listening) and relays them to
    /// 127.0.0.1:backendPort. Load must have succeeded.
    bool Start(FileDescriptor listening, uint16_t backendPort, std::string& error);
    /// Stops taking connections and cuts those in progress.
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
