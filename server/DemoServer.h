#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "server/ServerOptions.h"

/// The demo trade server, serving on background threads so that tests can run it in
/// process. One request per connection.
class DemoServer
{
public:
    explicit DemoServer(DemoServerOptions options = {});
    ~DemoServer(); ///< stops serving
    DemoServer(const DemoServer&) = delete;
    DemoServer& operator=(const DemoServer&) = delete;

    /// Loads the book, binds and starts serving. On failure returns false with a
    /// clear message in error (port in use, bad book, ...).
    bool Start(std::string& error);
    /// The port actually listened on (after Start).
    uint16_t Port() const;
    void Stop();

    /// Replaces the fault behaviour for the requests that arrive from now on.
    void SetFault(const FaultOptions& fault);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
