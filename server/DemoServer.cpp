#include "server/DemoServer.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <asio.hpp>

#include "net/CipherLibrary.h"
#include "server/Connection.h"
#include "server/DemoBook.h"
#include "server/TlsFront.h"
#include "server/TradeService.h"
#include "util/Clock.h"
#include "util/FileDescriptor.h"

using asio::ip::tcp;
using DemoServing::ServerCore;

namespace
{
/// Binds and listens on the endpoint (as the plain listener is set up) and hands the bare
/// descriptor over, with the port actually bound.
bool ListenOn(const tcp::endpoint& endpoint, const std::string& where, int deferAcceptSeconds,
              FileDescriptor& listening, uint16_t& port, std::string& error)
{
    asio::io_context context(1);
    tcp::acceptor acceptor(context);
    std::error_code ec;
    acceptor.open(endpoint.protocol(), ec);
    if (!ec)
        acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec)
        acceptor.bind(endpoint, ec);
    if (!ec)
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (!ec)
        port = acceptor.local_endpoint(ec).port();
    if (!ec)
        listening = FileDescriptor(acceptor.release(ec));
    if (ec) {
        error = ec == asio::error::address_in_use
                    ? "cannot listen on " + where + ": the port is already in use"
                    : "cannot listen on " + where + ": " + ec.message();
        return false;
    }
    // The system hands a connection over once its first bytes are in, so a client that
    // connects and stays silent does not even wake a serving thread for a while.
    if (deferAcceptSeconds > 0)
        ::setsockopt(listening.Get(), IPPROTO_TCP, TCP_DEFER_ACCEPT, &deferAcceptSeconds,
                     sizeof deferAcceptSeconds);
    return true;
}
} // namespace

struct DemoServer::Impl
{
    explicit Impl(DemoServerOptions options) : core(std::move(options)) {}

    ServerCore core;
    FileDescriptor listener;
    std::atomic<bool> stopping{false};
    std::vector<std::thread> serving;
    std::thread waitingThread;
    uint16_t port = 0;
    bool started = false;
    std::unique_ptr<TlsFront> tls; ///< the TLS terminator in front, when TLS is on
};

DemoServer::DemoServer(DemoServerOptions options)
    : m_impl(std::make_unique<Impl>(std::move(options)))
{}

DemoServer::~DemoServer()
{
    Stop();
}

bool DemoServer::Start(std::string& error)
{
    Impl& d = *m_impl;
    if (d.started) {
        error = "the server is already running";
        return false;
    }

    std::string json;
    std::string bookName = "built-in demo book";
    if (d.core.options.bookPath.empty()) {
        json = BuiltInDemoBookJson();
    } else {
        bookName = "demo book " + d.core.options.bookPath;
        std::ifstream file(d.core.options.bookPath, std::ios::binary);
        if (!file) {
            error = "cannot read the " + bookName + ": " + std::strerror(errno);
            return false;
        }
        std::ostringstream text;
        text << file.rdbuf();
        json = text.str();
    }
    DemoBook book;
    std::string why;
    if (!LoadDemoBook(json, LocalDay(Clock::Now()), book, why)) {
        error = "bad " + bookName + ": " + why;
        return false;
    }

    // The same checks as the terminal makes, and decrypt besides.
    const CipherLibrary::LoadResult cipher =
        CipherLibrary::Load(d.core.options.cipherLibrary.empty() ? CipherLibrary::BundledPath()
                                                                 : d.core.options.cipherLibrary,
                            /*needDecrypt*/ true);
    if (!cipher.Loaded()) {
        error = "cipher library refused: " + CipherLibrary::Describe(cipher);
        return false;
    }
    d.core.cipher = cipher.entryPoints;

    std::error_code ec;
    const asio::ip::address address = asio::ip::make_address(d.core.options.listenAddress, ec);
    if (ec) {
        error = "invalid listen address \"" + d.core.options.listenAddress + "\"";
        return false;
    }
    // With TLS on, the public listener belongs to the TLS front, and the plain server
    // listens on a loopback port of its own that only the front connects to.
    std::unique_ptr<TlsFront> tls;
    FileDescriptor tlsListening;
    uint16_t tlsPort = 0;
    if (!d.core.options.tlsCertFile.empty() || !d.core.options.tlsKeyFile.empty()) {
        TlsFrontOptions tlsOptions;
        tlsOptions.certFile = d.core.options.tlsCertFile;
        tlsOptions.keyFile = d.core.options.tlsKeyFile;
        tlsOptions.handshakeTimeout = d.core.options.requestTimeout;
        if (d.core.options.logRequests)
            tlsOptions.log = [&core = d.core](const std::string& line) { core.Log(line); };
        tls = std::make_unique<TlsFront>(std::move(tlsOptions));
        if (!tls->Load(error))
            return false;
        const std::string publicWhere =
            d.core.options.listenAddress + ":" + std::to_string(d.core.options.port);
        if (!ListenOn(tcp::endpoint(address, d.core.options.port), publicWhere,
                      d.core.options.deferAcceptSeconds, tlsListening, tlsPort, error))
            return false;
    }
    const tcp::endpoint endpoint = tls ? tcp::endpoint(asio::ip::address_v4::loopback(), 0)
                                       : tcp::endpoint(address, d.core.options.port);
    const std::string where =
        tls ? std::string("127.0.0.1:0")
            : d.core.options.listenAddress + ":" + std::to_string(d.core.options.port);

    // The listening socket is set up through asio for its address handling and errors,
    // then released: the serving threads accept on it with plain blocking calls, and an
    // event loop that watched it would wake for every connection for nothing.
    FileDescriptor listening;
    if (!ListenOn(endpoint, where, d.core.options.deferAcceptSeconds, listening, d.port, error))
        return false;
    auto waiting = std::make_unique<asio::io_context>(1);

    d.core.service =
        std::make_unique<TradeService>(std::move(book), d.core.options.sessionIdleTimeout);
    d.core.protocol = endpoint.protocol();
    d.core.waiting = std::move(waiting);
    d.listener = std::move(listening);
    SetFault(d.core.options.fault);
    d.stopping = false;
    d.waitingThread = std::thread([&d] {
        const auto work = asio::make_work_guard(*d.core.waiting);
        d.core.waiting->run();
    });
    // All serving threads take connections from the one listening socket, as a blocking
    // server does: the system wakes one idle thread per connection.
    const std::size_t servingThreads = DemoServing::ServingThreads();
    for (std::size_t i = 0; i < servingThreads; ++i)
        d.serving.emplace_back(
            [&d] { DemoServing::ServeConnections(d.listener.Get(), d.stopping, d.core); });
    if (tls) {
        if (!tls->Start(std::move(tlsListening), d.port, error)) {
            d.started = true;
            Stop();
            return false;
        }
        d.port = tlsPort;
        d.tls = std::move(tls);
    }
    d.started = true;
    return true;
}

uint16_t DemoServer::Port() const
{
    return m_impl->port;
}

void DemoServer::Stop()
{
    Impl& d = *m_impl;
    if (!d.started)
        return;
    // Shutting the listener down wakes every serving thread blocked in accept; a thread
    // serving a connection finishes it first (its own waits are short).
    // The TLS front first: it cuts its relays, whose plain connections then end too.
    if (d.tls) {
        d.tls->Stop();
        d.tls.reset();
    }
    d.stopping = true;
    ::shutdown(d.listener.Get(), SHUT_RDWR);
    for (auto& thread : d.serving)
        thread.join();
    d.serving.clear();
    d.core.waiting->stop();
    d.waitingThread.join();
    // Destroying the waiting loop drops every pending handler and with it every connection
    // that waits, which closes their sockets.
    d.listener.Reset();
    d.core.waiting.reset();
    d.started = false;
}

void DemoServer::SetFault(const FaultOptions& fault)
{
    m_impl->core.faults.Set(fault);
}
