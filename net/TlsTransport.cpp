/*
 * Reads the TLS section of the configuration into TlsSettings and runs a TLS exchange through a
 * plugin loaded on first use. ParseTlsSettings trims and checks each field, and when one is wrong
 * it names that key in `problem`. TlsExchangeBytes loads the plugin once per process, connects a
 * plain non-blocking socket with ConnectBefore and hands that socket, the request and the
 * deadlines to the plugin's exchange entry. LooksLikeTlsRecord checks the first bytes of a reply
 * to tell TLS records from other data.
 */
#include "net/TlsTransport.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include <arpa/inet.h>
#include <dlfcn.h>

#include "net/TcpExchange.h"
#include "net/TlsPluginApi.h"
#include "util/FileDescriptor.h"
#include "util/PrivateLibraries.h"

namespace
{
std::string Trimmed(const std::string& text)
{
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    auto begin = std::find_if_not(text.begin(), text.end(), blank);
    // The reverse search stops at `begin`, so an all-blank string gives begin == end and an empty
    // result instead of crossed iterators.
    auto end =
        std::find_if_not(text.rbegin(), std::string::const_reverse_iterator(begin), blank).base();
    return std::string(begin, end);
}

std::string Lowered(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

/// The number of bytes standard base64 text (with its padding) decodes to; -1 when it is
/// not standard base64.
int Base64DecodedLength(const std::string& text)
{
    if (text.empty() || text.size() % 4 != 0)
        return -1;
    std::size_t padding = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '=') {
            // Padding only at the end, at most two.
            if (i + 2 < text.size())
                return -1;
            ++padding;
            continue;
        }
        if (padding > 0)
            return -1;
        if (!std::isalnum(c) && c != '+' && c != '/')
            return -1;
    }
    if (padding > 2)
        return -1;
    // Worked example: 44 characters ending in one '=' give 44 / 4 * 3 - 1 = 32, the byte length a
    // SHA-256 pin must decode to.
    return static_cast<int>(text.size() / 4 * 3 - padding);
}

bool PlausibleDnsName(const std::string& name)
{
    if (name.empty() || name.size() > 253)
        return false;
    std::size_t labelStart = 0;
    // The loop runs one step past the end so that the last label is checked the same way as the
    // labels that end in a dot.
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '.') {
            const std::size_t length = i - labelStart;
            // A trailing dot is allowed; an empty label elsewhere is not.
            if (length == 0 && !(i == name.size() && i > 0))
                return false;
            if (length > 63)
                return false;
            if (length > 0 && (name[labelStart] == '-' || name[i - 1] == '-'))
                return false;
            labelStart = i + 1;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (!std::isalnum(c) && c != '-')
            return false;
    }
    return true;
}

bool PlausibleServerName(const std::string& name)
{
    in_addr v4{};
    in6_addr v6{};
    // An IPv4 or IPv6 literal is accepted as it stands, before any name rules apply.
    if (::inet_pton(AF_INET, name.c_str(), &v4) == 1 ||
        ::inet_pton(AF_INET6, name.c_str(), &v6) == 1)
        return true;
    // All digits and dots but no address: a mistyped address, not a name.
    if (std::all_of(name.begin(), name.end(),
                    [](char c) { return c == '.' || std::isdigit(static_cast<unsigned char>(c)); }))
        return false;
    return PlausibleDnsName(name);
}

/// The plugin, loaded once for the process; null with the loader's reason when it cannot be.
struct Plugin
{
    const TlsPluginApi* api = nullptr;
    std::string problem;
};

const Plugin& LoadPlugin()
{
    // The lambda runs once, under the thread-safe initialisation of function-local statics. A
    // failed load is kept and never retried, so every later call gets the same `problem` text.
    static const Plugin plugin = [] {
        Plugin loaded;
        const std::string dir = PrivateLibraryDir();
        if (dir.empty()) {
            loaded.problem = "the folder of the TLS support is not known";
            return loaded;
        }
        const std::string path = dir + "/libhalvorn-tls.so";
        // Never unloaded: the session cache and OpenSSL's own state live in it.
        void* const handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* const why = ::dlerror();
            loaded.problem = why ? why : "cannot load " + path;
            return loaded;
        }
        const auto entry = reinterpret_cast<TlsPluginEntry>(::dlsym(handle, kTlsPluginEntry));
        const TlsPluginApi* const api = entry ? entry() : nullptr;
        // The version and struct-size checks reject a plugin whose TlsPluginExchange layout
        // differs, before its exchange pointer is ever called.
        if (!api || api->abiVersion != kTlsPluginAbiVersion ||
            api->exchangeSize != sizeof(TlsPluginExchange) || !api->exchange) {
            loaded.problem = path + " is not the TLS support of this build";
            return loaded;
        }
        loaded.api = api;
        return loaded;
    }();
    return plugin;
}
} // namespace

bool ParseTlsSettings(const std::string& enabled, const std::string& serverName,
                      const std::string& caFile, const std::string& pins, TlsSettings& settings,
                      std::string& problem)
{
    // Both outputs are reset first, so a rejected configuration leaves TLS disabled rather than
    // half filled.
    settings = {};
    problem.clear();
    const std::string flag = Lowered(Trimmed(enabled));
    // An empty or false-like flag means plain TCP. The other fields are then ignored and not
    // validated.
    if (flag.empty() || flag == "false" || flag == "no" || flag == "off" || flag == "0") {
        return true;
    }
    if (flag != "true" && flag != "yes" && flag != "on" && flag != "1") {
        problem = "[TLS] ENABLED";
        return false;
    }

    TlsSettings parsed;
    parsed.enabled = true;
    parsed.serverName = Trimmed(serverName);
    if (!parsed.serverName.empty() && !PlausibleServerName(parsed.serverName)) {
        problem = "[TLS] SERVER_NAME";
        return false;
    }
    parsed.caFile = Trimmed(caFile);
    // Only an absolute path is accepted. Relative text such as "certs/ca.pem" is rejected.
    if (!parsed.caFile.empty() && parsed.caFile.front() != '/') {
        problem = "[TLS] CA_FILE";
        return false;
    }
    std::string pin;
    // Runs at each separator. Several separators in a row produce empty pins, which are skipped. A
    // pin is kept only if it is 44 characters of standard base64 that decode to exactly 32 bytes.
    const auto takePin = [&]() {
        if (pin.empty())
            return true;
        if (pin.size() != 44 || Base64DecodedLength(pin) != 32)
            return false;
        parsed.pinsSha256.push_back(pin);
        pin.clear();
        return true;
    };
    for (const char c : pins) {
        if (c == ',' || c == ';' || std::isspace(static_cast<unsigned char>(c))) {
            if (!takePin()) {
                problem = "[TLS] PIN_SHA256";
                return false;
            }
            continue;
        }
        pin += c;
    }
    // Flushes the last pin, which has no separator after it: for "A,B", A is taken at the comma
    // and B here.
    if (!takePin()) {
        problem = "[TLS] PIN_SHA256";
        return false;
    }
    settings = std::move(parsed);
    return true;
}

ExchangeOutcome TlsExchangeBytes(const TlsSettings& settings, const sockaddr_in& address,
                                 std::string_view request,
                                 std::chrono::steady_clock::time_point connectDeadline,
                                 std::chrono::steady_clock::time_point exchangeDeadline,
                                 std::string& received, std::string& detail, TlsPeer* peer)
{
    // Loaded before connecting, so that a terminal without its TLS support does not even
    // knock at the server.
    const Plugin& plugin = LoadPlugin();
    if (!plugin.api) {
        detail = plugin.problem;
        return ExchangeOutcome::TlsUnavailable;
    }
    // The socket stays owned here and closes when this function returns, because the plugin
    // neither closes nor keeps it.
    FileDescriptor socket;
    const ExchangeOutcome connected = ConnectBefore(address, connectDeadline, socket);
    if (connected != ExchangeOutcome::Completed)
        return connected;

    TlsPluginExchange exchange;
    exchange.settings = &settings;
    exchange.address = &address;
    exchange.fd = socket.Get();
    exchange.request = request.data();
    exchange.requestSize = request.size();
    exchange.maxReplyBytes = kMaxReplyBytes;
    // The handshake gets no budget of its own: both deadlines are the exchange deadline. It is
    // given as nanoseconds since the steady_clock epoch, as TlsPluginExchange expects.
    exchange.handshakeDeadlineNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(exchangeDeadline.time_since_epoch())
            .count();
    exchange.exchangeDeadlineNs = exchange.handshakeDeadlineNs;
    exchange.received = &received;
    exchange.detail = &detail;
    exchange.peer = peer;
    return plugin.api->exchange(exchange);
}

bool LooksLikeTlsRecord(std::string_view received)
{
    if (received.size() < 3)
        return false;
    const auto type = static_cast<unsigned char>(received[0]);
    const auto major = static_cast<unsigned char>(received[1]);
    const auto minor = static_cast<unsigned char>(received[2]);
    // Worked example: a reply starting 16 03 01 passes. One starting 17 03 03 fails on its first
    // byte, 16 03 05 fails on the minor byte, and any reply shorter than three bytes fails before
    // the bytes are read.
    return (type == 0x15 || type == 0x16) && major == 0x03 && minor <= 0x04;
}
