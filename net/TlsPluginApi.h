#pragma once

// What net/TlsTransport.cpp and the TLS plugin (libhalvorn-tls.so) agree on. The plugin is
// loaded only when a TLS exchange is first made, so that the terminal starts without
// libssl; both sides come from the same build, and the version number below refuses a
// plugin left over from another one.

#include <cstddef>
#include <cstdint>
#include <string>

#include <netinet/in.h>

#include "net/ExchangeObserver.h"
#include "net/TlsSettings.h"

/// Raised whenever anything below changes meaning or layout.
inline constexpr uint32_t kTlsPluginAbiVersion = 1;

/// One exchange as handed to the plugin: a connected non-blocking TCP socket (the plugin
/// neither closes it nor takes it over) and the rest of TlsExchangeBytes' arguments.
struct TlsPluginExchange
{
    const TlsSettings* settings = nullptr;
    const sockaddr_in* address = nullptr; ///< where the socket is connected (session cache key)
    int fd = -1;
    const char* request = nullptr;
    std::size_t requestSize = 0;
    std::size_t maxReplyBytes = 0;
    /// steady_clock deadlines, as nanoseconds since the clock's epoch (CLOCK_MONOTONIC).
    int64_t handshakeDeadlineNs = 0;
    int64_t exchangeDeadlineNs = 0;
    std::string* received = nullptr;
    std::string* detail = nullptr;
    TlsPeer* peer = nullptr; ///< may be null
};

struct TlsPluginApi
{
    uint32_t abiVersion;
    uint32_t exchangeSize; ///< sizeof(TlsPluginExchange) on the plugin's side
    ExchangeOutcome (*exchange)(const TlsPluginExchange& exchange);
};

/// The one symbol the plugin exports.
inline constexpr const char* kTlsPluginEntry = "halvorn_tls_plugin_api";
using TlsPluginEntry = const TlsPluginApi* (*)();
