/*
 * Terminates TLS for the demo server: an acceptor thread takes connections from the listening
 * socket and starts one worker thread per connection, which does the TLS handshake, opens a plain
 * TCP connection to the backend port on loopback and copies bytes both ways until one side ends or
 * the connection sits idle. Load must build the SSL_CTX before Start, and Start creates the stop
 * eventfd and the acceptor. Stop sets the stopping flag, makes the eventfd readable so every
 * worker's poll returns, shuts the listener to free the acceptor, then joins all threads. Every
 * wait goes through Impl::WaitFor, so each blocking step honours both a deadline and Stop.
 */
#include "server/TlsFront.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace
{
using SteadyClock = std::chrono::steady_clock;

std::string OpenSslReason()
{
    // Takes the newest entry of this thread's OpenSSL error queue; callers clear the queue before
    // the call they report on, so the entry belongs to that call.
    const unsigned long code = ERR_peek_last_error();
    if (code == 0)
        return "unknown reason";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// Formats the remote end of a connected socket for log lines, as address:port for IPv4 and
// [address]:port for IPv6; a failed lookup or any other family yields "?".
std::string PeerText(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return "?";
    // INET6_ADDRSTRLEN is large enough for the text form of either family.
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        return std::string(text) + ":" + std::to_string(ntohs(v4.sin_port));
    }
    if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        return "[" + std::string(text) + "]:" + std::to_string(ntohs(v6.sin6_port));
    }
    return "?";
}

// Opens and closes the file only to learn whether it can be read, so that Load can report the
// system's reason, such as a missing file or denied permission, before OpenSSL is involved.
bool Readable(const std::string& path, std::string& why)
{
    std::FILE* const file = std::fopen(path.c_str(), "rb");
    if (!file) {
        why = std::strerror(errno);
        return false;
    }
    std::fclose(file);
    return true;
}

/// The content type of a TLS handshake record: the first byte a TLS client sends.
constexpr unsigned char kHandshakeRecord = 0x16;

// Deleter that lets std::unique_ptr release an SSL object with SSL_free on every return path of
// Relay.
struct SslFree
{
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
} // namespace

struct TlsFront::Impl
{
    explicit Impl(TlsFrontOptions opts) : options(std::move(opts)) {}

    // One connection's thread; the thread sets done itself as its last step, so the acceptor can
    // later join and erase the entry without waiting long.
    struct Worker
    {
        std::thread thread;
        std::atomic<bool> done{false};
    };

    // What WaitFor saw first: Client or Backend means that descriptor reported something (data,
    // hang-up or error, since any revents counts), TimedOut the deadline, Stopping the stop event
    // or a failed poll.
    enum class Ready
    {
        Client,
        Backend,
        TimedOut,
        Stopping
    };

    TlsFrontOptions options;
    // Built by Load and used by every worker's SSL_new; the destructor frees it only after Stop
    // has joined the workers.
    SSL_CTX* ctx = nullptr;
    FileDescriptor listener;
    FileDescriptor stopEvent; ///< readable once Stop begins: wakes every wait
    uint16_t backendPort = 0;
    // Read by the acceptor loop without taking the mutex, hence atomic.
    std::atomic<bool> stopping{false};
    // Connections being relayed: raised by the acceptor before a worker starts, lowered by the
    // worker when Relay returns, and compared with maxConnections.
    std::atomic<std::size_t> active{0};
    std::thread acceptor;
    std::mutex workersMutex;
    // A list, so each Worker keeps its address while others are added or erased: every worker
    // thread holds a reference to its own element.
    std::list<Worker> workers;
    // Set by Start and cleared by Stop; it makes Start refuse a second run and Stop do nothing
    // when nothing runs.
    bool started = false;

    void Log(const std::string& line) const
    {
        if (options.log)
            options.log(line);
    }

    /// Waits for one of the two descriptors (events 0: not that one), the stop event or
    /// the deadline.
    Ready WaitFor(int client, short clientEvents, int backend, short backendEvents,
                  SteadyClock::time_point deadline) const
    {
        for (;;) {
            // Rounded up, so a deadline less than a millisecond away still waits 1 ms instead of
            // spinning on a zero timeout; for example, 2.3 ms left gives a 3 ms poll.
            const auto remaining =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
            if (remaining <= 0)
                return Ready::TimedOut;
            // poll ignores a negative descriptor, which is how a zero event mask leaves that slot
            // out; the stop event is always watched.
            pollfd entries[3] = {{stopEvent.Get(), POLLIN, 0},
                                 {clientEvents ? client : -1, clientEvents, 0},
                                 {backendEvents ? backend : -1, backendEvents, 0}};
            const int ready =
                ::poll(entries, 3, static_cast<int>(std::min<long long>(remaining, 60'000)));
            if (ready < 0 && errno != EINTR)
                return Ready::Stopping;
            // Interrupted, or a timeout before the deadline: the next pass decides whether time is
            // up.
            if (ready <= 0)
                continue;
            // The stop event is checked first, so Stop wins even when data is ready as well.
            if (entries[0].revents != 0)
                return Ready::Stopping;
            if (entries[1].revents != 0)
                return Ready::Client;
            if (entries[2].revents != 0)
                return Ready::Backend;
        }
    }

    /// Waits for what an SSL call that did not finish needs; false to give up.
    bool WaitForSsl(SSL* ssl, int result, int fd, SteadyClock::time_point deadline) const
    {
        // SSL_get_error tells whether the unfinished call needs the socket readable or writable;
        // either can happen in both directions, since a TLS read may need to write and a write may
        // need to read.
        const int error = SSL_get_error(ssl, result);
        short events = 0;
        if (error == SSL_ERROR_WANT_READ)
            events = POLLIN;
        else if (error == SSL_ERROR_WANT_WRITE)
            events = POLLOUT;
        else
            return false;
        // Any other error has already returned false above; here only readiness of the client
        // socket before the deadline lets the caller retry its SSL call.
        return WaitFor(fd, events, -1, 0, deadline) == Ready::Client;
    }

    // Writes the whole buffer to the non-blocking backend socket and waits for POLLOUT whenever
    // the socket buffer is full; MSG_NOSIGNAL keeps a closed backend from raising SIGPIPE. Any
    // error, timeout or Stop gives false.
    bool SendToBackend(int backend, const char* data, std::size_t size,
                       SteadyClock::time_point deadline) const
    {
        while (size > 0) {
            const ssize_t n = ::send(backend, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                data += n;
                size -= static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (WaitFor(-1, 0, backend, POLLOUT, deadline) != Ready::Backend)
                    return false;
                continue;
            }
            return false;
        }
        return true;
    }

    bool SendToClient(SSL* ssl, int client, const char* data, std::size_t size,
                      SteadyClock::time_point deadline) const
    {
        // SSL_write is retried with the same arguments after each wait, as OpenSSL requires after
        // WANT_READ or WANT_WRITE; without partial-write mode, which Load does not set, a positive
        // return means the whole buffer was taken.
        for (;;) {
            // Clears leftover errors so that SSL_get_error in WaitForSsl judges only this call.
            ERR_clear_error();
            const int n = SSL_write(ssl, data, static_cast<int>(size));
            if (n > 0)
                return true;
            if (!WaitForSsl(ssl, n, client, deadline))
                return false;
        }
    }

    /// Connects to the plain server on loopback.
    FileDescriptor ConnectBackend(SteadyClock::time_point deadline) const
    {
        // Non-blocking from the start, so the connect can be bounded by the deadline instead of
        // the kernel's own connect timeout.
        FileDescriptor backend(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!backend.IsOpen())
            return FileDescriptor();
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(backendPort);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A loopback connect may complete at once; otherwise EINPROGRESS means it goes on in the
        // background.
        if (::connect(backend.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
            0)
            return backend;
        if (errno != EINPROGRESS)
            return FileDescriptor();
        // Writable means the connect attempt has ended, with or without success; SO_ERROR then
        // tells which.
        if (WaitFor(-1, 0, backend.Get(), POLLOUT, deadline) != Ready::Backend)
            return FileDescriptor();
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(backend.Get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
            return FileDescriptor();
        return backend;
    }

    /// A client that does not open with a TLS handshake record (a terminal without TLS
    /// configured sends its encrypted request at once) gets a TLS alert, as a record it can
    /// recognise, and the end of the connection: it is told to speak TLS instead of being
    /// left with a connection closed without a word. True when that was the case.
    bool AnsweredPlainClient(int client, const std::string& peer, SteadyClock::time_point deadline)
    {
        // Waits for the first byte within the handshake deadline; a timeout or Stop returns false,
        // and Relay's SSL_accept then meets the same expired deadline.
        if (WaitFor(client, POLLIN, -1, 0, deadline) != Ready::Client)
            return false;
        unsigned char first = 0;
        // MSG_PEEK leaves the byte in the socket, so a real handshake record is still there for
        // SSL_accept; a failed or empty peek also returns false and leaves the outcome to
        // SSL_accept.
        if (::recv(client, &first, 1, MSG_PEEK) != 1 || first == kHandshakeRecord)
            return false;
        // Fatal alert "protocol version", as a TLS 1.2 record.
        static constexpr unsigned char kAlert[] = {0x15, 0x03, 0x03, 0x00, 0x02, 0x02, 0x46};
        ::send(client, kAlert, sizeof kAlert, MSG_NOSIGNAL);
        ::shutdown(client, SHUT_WR);
        // Read what the client sent until it closes, so that the alert is not lost to a
        // reset for unread bytes.
        char discard[4096];
        while (WaitFor(client, POLLIN, -1, 0, deadline) == Ready::Client &&
               ::recv(client, discard, sizeof discard, 0) > 0) {}
        Log("tls: a client without TLS was told to use it peer=" + peer);
        return true;
    }

    /// One TLS connection, from the handshake to the close.
    void Relay(FileDescriptor client)
    {
        // SSL_write would raise SIGPIPE on a client that has gone; this thread ignores it
        // and sees EPIPE instead.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        // pthread_sigmask acts on the calling thread only, so each worker blocks the signal for
        // itself.
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

        const std::string peer = PeerText(client.Get());
        const std::unique_ptr<SSL, SslFree> owned(SSL_new(ctx));
        SSL* const ssl = owned.get();
        if (!ssl || SSL_set_fd(ssl, client.Get()) != 1)
            return;
        // One deadline covers both the first-byte check and the whole handshake loop.
        const auto handshakeDeadline = SteadyClock::now() + options.handshakeTimeout;
        if (AnsweredPlainClient(client.Get(), peer, handshakeDeadline))
            return;
        for (;;) {
            ERR_clear_error();
            // On a non-blocking socket SSL_accept returns wherever it needs more data or buffer
            // space; the loop resumes it until it returns 1.
            const int result = SSL_accept(ssl);
            if (result == 1)
                break;
            if (!WaitForSsl(ssl, result, client.Get(), handshakeDeadline)) {
                Log("tls: handshake failed peer=" + peer + ": " +
                    (SteadyClock::now() >= handshakeDeadline ? std::string("timed out")
                                                             : OpenSslReason()));
                return;
            }
        }

        // The extra second lets the backend connect go ahead even when the handshake ended right
        // at its deadline.
        const FileDescriptor backend = ConnectBackend(handshakeDeadline + std::chrono::seconds(1));
        if (!backend.IsOpen()) {
            Log("tls: the plain server cannot be reached peer=" + peer);
            return;
        }

        char buffer[16384];
        // Set once the client's close_notify arrives: that direction is over, the backend has been
        // half-closed, and the client socket is no longer polled for reading while replies still
        // flow back.
        bool clientEnded = false;
        // Renewed only after a pass that moved bytes, so it measures time with no traffic in
        // either direction.
        auto idleDeadline = SteadyClock::now() + options.idleTimeout;
        for (;;) {
            bool moved = false;
            // SSL_read is called until it wants more data, because OpenSSL may hold decrypted
            // bytes that poll on the socket cannot see; stopping earlier could leave a request
            // waiting inside the SSL buffer.
            while (!clientEnded) {
                ERR_clear_error();
                const int n = SSL_read(ssl, buffer, sizeof buffer);
                if (n > 0) {
                    if (!SendToBackend(backend.Get(), buffer, static_cast<std::size_t>(n),
                                       idleDeadline))
                        return;
                    moved = true;
                    continue;
                }
                const int error = SSL_get_error(ssl, n);
                if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
                    break;
                // A close_notify from the client is passed on as a write shutdown, so the plain
                // server sees end of file and can finish its reply.
                if (error == SSL_ERROR_ZERO_RETURN) {
                    clientEnded = true;
                    ::shutdown(backend.Get(), SHUT_WR);
                    break;
                }
                // The client has gone or sent garbage: drop the backend connection too.
                return;
            }
            for (;;) {
                // Drained without blocking until EAGAIN; each chunk goes to the client before the
                // next one is read.
                const ssize_t n = ::recv(backend.Get(), buffer, sizeof buffer, MSG_DONTWAIT);
                if (n > 0) {
                    // A fresh idle period for each chunk, so a slow client has the full
                    // idleTimeout for every write.
                    if (!SendToClient(ssl, client.Get(), buffer, static_cast<std::size_t>(n),
                                      SteadyClock::now() + options.idleTimeout))
                        return;
                    moved = true;
                    continue;
                }
                if (n == 0) {
                    // The plain server's close is the end of the reply: say so in TLS.
                    CloseNotify(ssl, client.Get());
                    return;
                }
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    break;
                // Broken off: the client must see a cut, not an end.
                return;
            }
            if (moved)
                idleDeadline = SteadyClock::now() + options.idleTimeout;
            // The client is polled only while its side is open, the backend always; any event,
            // hang-up or error included, just starts another pass, where the reads above find out
            // what happened.
            const Ready ready = WaitFor(client.Get(), clientEnded ? 0 : POLLIN, backend.Get(),
                                        POLLIN, idleDeadline);
            // No traffic for idleTimeout, or Stop: the connection is cut without close_notify.
            if (ready == Ready::TimedOut || ready == Ready::Stopping)
                return;
        }
    }

    // Sends the TLS close_notify within one second; on failure or timeout it simply returns, and
    // Relay's return ends the connection anyway.
    void CloseNotify(SSL* ssl, int client) const
    {
        const auto deadline = SteadyClock::now() + std::chrono::seconds(1);
        for (;;) {
            ERR_clear_error();
            const int result = SSL_shutdown(ssl);
            if (result >= 0)
                return; // sent; the client's own close is not waited for
            if (!WaitForSsl(ssl, result, client, deadline))
                return;
        }
    }

    // Joins and erases workers that have set done; each join returns promptly since that worker's
    // Relay has already returned.
    void ReapFinished()
    {
        const std::lock_guard lock(workersMutex);
        for (auto it = workers.begin(); it != workers.end();) {
            if (it->done) {
                it->thread.join();
                it = workers.erase(it);
            } else {
                ++it;
            }
        }
    }

    void Accept()
    {
        // accept4 blocks; Stop frees it by shutting the listener down, after which the stopping
        // check ends the loop.
        while (!stopping) {
            FileDescriptor client(
                ::accept4(listener.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
            if (!client.IsOpen()) {
                if (stopping)
                    return;
                // Out of descriptors or an aborted connection: try again shortly.
                if (errno != EINTR && errno != ECONNABORTED)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            // Finished threads are joined here, before a new one is added, so the list does not
            // fill with ended entries.
            ReapFinished();
            // Over the limit the connection gets no worker and is left to client's FileDescriptor
            // at the end of this pass.
            if (active >= options.maxConnections) {
                Log("tls: dropped: too many TLS connections peer=" + PeerText(client.Get()));
                continue;
            }
            // Counted before the thread starts, so a burst of accepts cannot pass the limit before
            // the workers begin.
            ++active;
            const std::lock_guard lock(workersMutex);
            Worker& worker = workers.emplace_back();
            // The descriptor is released from client and adopted by a FileDescriptor inside the
            // worker, so ownership passes to the thread.
            worker.thread = std::thread([this, &worker, fd = client.Release()] {
                Relay(FileDescriptor(fd));
                // active is lowered before done is set, so a worker that can be reaped no longer
                // counts.
                --active;
                worker.done = true;
            });
        }
    }
};

TlsFront::TlsFront(TlsFrontOptions options) : m_impl(std::make_unique<Impl>(std::move(options))) {}

TlsFront::~TlsFront()
{
    // Stop comes first because workers use ctx until they are joined.
    Stop();
    if (m_impl->ctx)
        SSL_CTX_free(m_impl->ctx);
}

bool TlsFront::Load(std::string& error)
{
    Impl& d = *m_impl;
    std::string why;
    if (d.options.certFile.empty() || d.options.keyFile.empty()) {
        error = "TLS needs both a certificate (--tls-cert) and its key (--tls-key)";
        return false;
    }
    // Checked before OpenSSL is involved, so a missing or unreadable file is reported with the
    // system's reason.
    if (!Readable(d.options.certFile, why)) {
        error = "cannot read the TLS certificate " + d.options.certFile + ": " + why;
        return false;
    }
    if (!Readable(d.options.keyFile, why)) {
        error = "cannot read the TLS key " + d.options.keyFile + ": " + why;
        return false;
    }
    // Cleared so that OpenSslReason below reports an error from these calls and not one left by
    // earlier code.
    ERR_clear_error();
    SSL_CTX* const ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx) {
        error = "the TLS library cannot start: " + OpenSslReason();
        return false;
    }
    // Protocol versions older than TLS 1.2 are refused.
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    if (SSL_CTX_use_certificate_chain_file(ctx, d.options.certFile.c_str()) != 1) {
        error = "the TLS certificate " + d.options.certFile + " is not usable: " + OpenSslReason();
    } else if (SSL_CTX_use_PrivateKey_file(ctx, d.options.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        // A key belonging to another certificate is reported as such; any other key failure gets
        // OpenSSL's reason.
        error = ERR_GET_REASON(ERR_peek_last_error()) == X509_R_KEY_VALUES_MISMATCH
                    ? "the TLS key " + d.options.keyFile + " does not belong to the certificate " +
                          d.options.certFile
                    : "the TLS key " + d.options.keyFile + " is not usable: " + OpenSslReason();
    } else if (SSL_CTX_check_private_key(ctx) != 1) {
        // The final check that key and certificate match.
        error = "the TLS key " + d.options.keyFile + " does not belong to the certificate " +
                d.options.certFile;
    } else {
        // Only a fully checked context replaces the current one, so a failed Load keeps whatever
        // was loaded before.
        if (d.ctx)
            SSL_CTX_free(d.ctx);
        d.ctx = ctx;
        ERR_clear_error();
        return true;
    }
    // Every failure branch ends here: the new context is freed and the error queue emptied.
    SSL_CTX_free(ctx);
    ERR_clear_error();
    return false;
}

bool TlsFront::Start(FileDescriptor listening, uint16_t backendPort, std::string& error)
{
    Impl& d = *m_impl;
    if (d.started || !d.ctx) {
        error = d.started ? "the TLS front is already running" : "no TLS certificate loaded";
        return false;
    }
    // Non-blocking and never read: once Stop writes to it, it stays readable, so every WaitFor in
    // every thread returns Stopping.
    d.stopEvent = FileDescriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!d.stopEvent.IsOpen()) {
        error = std::string("cannot set up the TLS front: ") + std::strerror(errno);
        return false;
    }
    d.listener = std::move(listening);
    d.backendPort = backendPort;
    // Reset so that a Start after a Stop runs again.
    d.stopping = false;
    // Captures Impl by reference; m_impl keeps it alive, and the destructor's Stop joins this
    // thread before it goes.
    d.acceptor = std::thread([&d] { d.Accept(); });
    d.started = true;
    return true;
}

void TlsFront::Stop()
{
    Impl& d = *m_impl;
    if (!d.started)
        return;
    // Set before the wake-ups, so each loop that wakes sees it.
    d.stopping = true;
    const uint64_t one = 1;
    // Adds 1 to the eventfd counter, making it readable for every poll that watches it.
    [[maybe_unused]] const ssize_t written = ::write(d.stopEvent.Get(), &one, sizeof one);
    ::shutdown(d.listener.Get(), SHUT_RDWR);
    // The listener shutdown makes the blocked accept4 fail, and the acceptor then returns on
    // seeing stopping.
    d.acceptor.join();
    {
        // The acceptor has ended, so no worker is added while these are joined; each worker
        // returns once its wait sees the stop event.
        const std::lock_guard lock(d.workersMutex);
        for (Impl::Worker& worker : d.workers)
            worker.thread.join();
        d.workers.clear();
    }
    // Descriptors are released only after every thread that polls them has been joined.
    d.listener.Reset();
    d.stopEvent.Reset();
    d.started = false;
}
