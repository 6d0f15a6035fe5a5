#include "net/TcpExchange.h"

#include <cerrno>
#include <mutex>

#include <sys/socket.h>
#include <unistd.h>

#include "util/FileDescriptor.h"
#include "util/WaitReady.h"

namespace
{
using SteadyClock = std::chrono::steady_clock;

/// The process-wide timeouts. Sessions are built during static initialisation, so they
/// live in a function-local static that exists before their first use.
struct TimeoutSettings
{
    std::mutex mutex;
    TransportTimeouts value;
};

TimeoutSettings& Timeouts()
{
    static TimeoutSettings settings;
    return settings;
}

/// Starts connecting. True when the connection is made or on its way; the first send
/// finds out which (see SendAllUntil), which saves a wait and a status query when, as on
/// loopback, the connection is made at once.
bool StartConnect(int fd, const sockaddr_in& address)
{
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return true;
    return errno == EINPROGRESS || errno == EINTR;
}

/// Waits until a connection on its way is made, at most until the deadline. When it is
/// not, errno tells why (ETIMEDOUT for the deadline), as after a failed connect.
bool FinishConnect(int fd, SteadyClock::time_point deadline)
{
    if (!WaitReady(fd, POLLOUT, deadline)) {
        errno = ETIMEDOUT;
        return false;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return false;
    if (error != 0) {
        errno = error;
        return false;
    }
    return true;
}

/// What the error of a connection never made means to the user.
ExchangeOutcome ConnectFailure(int error)
{
    switch (error) {
    case ECONNREFUSED:
        return ExchangeOutcome::ConnectionRefused;
    case ETIMEDOUT:
        return ExchangeOutcome::ConnectTimedOut;
    default:
        return ExchangeOutcome::ConnectFailed;
    }
}

enum class SendOutcome
{
    Sent,
    Broken,  ///< the connection refused the bytes; whatever the server said is still read
    NotMade, ///< the connection was never made (refused, or not within the connect bound)
    TimedOut ///< the exchange's deadline passed
};

/// Sends everything on a connection that may still be on its way: while it is not made,
/// a send is refused with EAGAIN and the wait for it is bounded by connectDeadline.
SendOutcome SendAllUntil(int fd, const unsigned char* data, std::size_t length,
                         SteadyClock::time_point connectDeadline, SteadyClock::time_point deadline)
{
    std::size_t sent = 0;
    bool connected = false;
    while (sent < length) {
        // MSG_NOSIGNAL: a server that has gone must not end the terminal with SIGPIPE.
        const ssize_t written = ::send(fd, data + sent, length - sent, MSG_NOSIGNAL);
        if (written > 0) {
            connected = true;
            sent += static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!connected) {
                // Still connecting (or a full buffer right away): that wait has its own bound.
                if (!FinishConnect(fd, connectDeadline))
                    return SendOutcome::NotMade;
                connected = true;
                continue;
            }
            if (!WaitReady(fd, POLLOUT, deadline))
                return SendOutcome::TimedOut;
            continue;
        }
        return connected ? SendOutcome::Broken : SendOutcome::NotMade;
    }
    return SendOutcome::Sent;
}

enum class ReceiveOutcome
{
    Closed,   ///< the server closed (or the connection broke): the reply is complete
    TimedOut, ///< the exchange's deadline passed
    TooLong   ///< more than kMaxReplyBytes arrived
};

ReceiveOutcome ReceiveUntilClosed(int fd, std::string& reply, SteadyClock::time_point deadline)
{
    // The server answers only after reading the whole request, so right after sending there
    // is nothing to read yet: wait first instead of asking once in vain.
    if (!WaitReady(fd, POLLIN, deadline))
        return ReceiveOutcome::TimedOut;
    char chunk[16384];
    for (;;) {
        const ssize_t received = ::recv(fd, chunk, sizeof chunk, 0);
        if (received > 0) {
            if (reply.size() + static_cast<std::size_t>(received) > kMaxReplyBytes)
                return ReceiveOutcome::TooLong;
            reply.append(chunk, static_cast<std::size_t>(received));
            continue;
        }
        if (received == 0)
            return ReceiveOutcome::Closed;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!WaitReady(fd, POLLIN, deadline))
                return ReceiveOutcome::TimedOut;
            continue;
        }
        return ReceiveOutcome::Closed;
    }
}
} // namespace

void SetTransportTimeouts(const TransportTimeouts& timeouts)
{
    TimeoutSettings& settings = Timeouts();
    const std::lock_guard lock(settings.mutex);
    settings.value = timeouts;
}

TransportTimeouts GetTransportTimeouts()
{
    TimeoutSettings& settings = Timeouts();
    const std::lock_guard lock(settings.mutex);
    return settings.value;
}

ExchangeOutcome ExchangeBytes(const sockaddr_in& address, std::string_view request,
                              SteadyClock::time_point connectDeadline,
                              SteadyClock::time_point exchangeDeadline, std::string& received)
{
    const FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket.IsOpen())
        return ExchangeOutcome::LocalFailure;
    if (!StartConnect(socket.Get(), address))
        return ConnectFailure(errno);

    // A connection that breaks while sending may still have a reply to read; only a
    // connection never made or a wait past the deadline ends the exchange here.
    const SendOutcome sent =
        SendAllUntil(socket.Get(), reinterpret_cast<const unsigned char*>(request.data()),
                     request.size(), connectDeadline, exchangeDeadline);
    if (sent == SendOutcome::NotMade)
        return ConnectFailure(errno);
    if (sent == SendOutcome::TimedOut)
        return ExchangeOutcome::ReplyTimedOut;

    const ReceiveOutcome receiving = ReceiveUntilClosed(socket.Get(), received, exchangeDeadline);
    if (receiving != ReceiveOutcome::Closed)
        return receiving == ReceiveOutcome::TooLong ? ExchangeOutcome::ReplyTooLong
                                                    : ExchangeOutcome::ReplyTimedOut;
    return ExchangeOutcome::Completed;
}

ExchangeOutcome ConnectBefore(const sockaddr_in& address, SteadyClock::time_point connectDeadline,
                              FileDescriptor& socket)
{
    FileDescriptor opened(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!opened.IsOpen())
        return ExchangeOutcome::LocalFailure;
    if (!StartConnect(opened.Get(), address) || !FinishConnect(opened.Get(), connectDeadline))
        return ConnectFailure(errno);
    socket = std::move(opened);
    return ExchangeOutcome::Completed;
}
