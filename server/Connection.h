#pragma once

// How the demo server serves its connections: serving threads that take each connection
// and serve it with plain blocking calls, and one waiting loop that finishes the
// connections that have to wait. docs/server.md describes the model.

#include <atomic>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include <asio.hpp>

#include "net/CipherLibrary.h"
#include "server/Faults.h"
#include "server/ServerOptions.h"
#include "server/TradeService.h"

namespace DemoServing
{
class Connection;

/// What every connection shares: the options, the business, the fault setting and the
/// waiting loop.
struct ServerCore
{
    explicit ServerCore(DemoServerOptions opts) : options(std::move(opts)) {}

    /// One line of the request log (on standard error unless the options give a sink).
    void Log(const std::string& line);
    bool Logging() const { return options.logRequests; }

    DemoServerOptions options;
    /// The cipher library the requests are decrypted with (set by Start).
    std::shared_ptr<const CipherLibrary::EntryPoints> cipher;
    std::unique_ptr<TradeService> service;
    FaultSetting faults;

    std::mutex logMutex;

    /// Runs every connection that has to wait (for the rest of a request, for the reader
    /// of a long or trickled reply, or for ever), so that no serving thread waits for one.
    std::unique_ptr<asio::io_context> waiting;

    /// The connections on the waiting loop still waiting for their request, oldest first,
    /// with their number per client address; touched only by the waiting loop's thread.
    std::list<std::weak_ptr<Connection>> waitingForRequest;
    std::unordered_map<std::string, std::size_t> waitingPerAddress;
    asio::ip::tcp protocol = asio::ip::tcp::v4();
};

/// How many serving threads take connections: two per core, at least four.
std::size_t ServingThreads();

/// One serving thread: takes a connection from the listening socket with a blocking
/// accept, serves it (or passes it to the waiting loop), takes the next; returns once
/// `stopping` is set and the listener is shut down.
void ServeConnections(int listening, const std::atomic<bool>& stopping, ServerCore& core);
} // namespace DemoServing
