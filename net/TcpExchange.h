#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include <netinet/in.h>

#include "net/ExchangeObserver.h"
#include "util/FileDescriptor.h"

/// How long one exchange with the trade server may take. A silent or trickling
/// server cannot hold the terminal longer than this.
struct TransportTimeouts
{
    std::chrono::milliseconds connect{5000};   ///< giving up on connecting
    std::chrono::milliseconds exchange{20000}; ///< the whole exchange, connect to close
};

/// Process-wide timeouts used by every exchange; tests set short ones.
void SetTransportTimeouts(const TransportTimeouts& timeouts);
TransportTimeouts GetTransportTimeouts();

/// A reply longer than this fails the exchange like a missing reply.
inline constexpr std::size_t kMaxReplyBytes = 4u * 1024u * 1024u;

/// One exchange's traffic, bounded in time: connects (giving up at connectDeadline), sends
/// the request bytes and reads the reply until the server closes (all of it by
/// exchangeDeadline, at most kMaxReplyBytes). Completed when the server closed after the
/// bytes went out; otherwise why not. Touches nothing but its arguments, so it may run on
/// any thread.
ExchangeOutcome ExchangeBytes(const sockaddr_in& address, std::string_view request,
                              std::chrono::steady_clock::time_point connectDeadline,
                              std::chrono::steady_clock::time_point exchangeDeadline,
                              std::string& received);

/// Opens a non-blocking TCP socket and connects it, giving up at connectDeadline.
/// Completed with the connected socket in `socket`; otherwise why not (LocalFailure,
/// ConnectionRefused, ConnectTimedOut, ConnectFailed), as ExchangeBytes reports it.
ExchangeOutcome ConnectBefore(const sockaddr_in& address,
                              std::chrono::steady_clock::time_point connectDeadline,
                              FileDescriptor& socket);
