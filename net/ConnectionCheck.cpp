/*
 * Checks, one step at a time, what a request from the terminal would go through, and prints one
 * line per step without sending a request. CheckConnection runs the steps in a fixed order: it
 * shows the configuration files and settings, parses the server address and port, reads the TLS
 * settings and tries the cipher library. It then opens a TCP connection and, depending on the TLS
 * settings, either runs a verified handshake or probes whether the server wants TLS. All steps
 * report through one Steps object, and its failure count becomes the exit status.
 */
#include "net/ConnectionCheck.h"

#include <algorithm>
#include <chrono>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include "config/ClientConfig.h"
#include "net/CipherLibrary.h"
#include "net/ClientUtil.h"
#include "net/DesCipher.h"
#include "net/TcpExchange.h"
#include "net/TlsTransport.h"
#include "util/FileDescriptor.h"

namespace
{
using SteadyClock = std::chrono::steady_clock;

/// What an outcome means, in the words of a log rather than of the windows.
std::string OutcomeText(ExchangeOutcome outcome)
{
    // Outcomes not listed here, such as ReplyTimedOut or BadAddress, fall through to the plain
    // "failed".
    switch (outcome) {
    case ExchangeOutcome::Completed:
        return "done";
    case ExchangeOutcome::ConnectionRefused:
        return "connection refused: no server listens at that address and port";
    case ExchangeOutcome::ConnectFailed:
        return "the server cannot be reached (no route, network down)";
    case ExchangeOutcome::ConnectTimedOut:
        return "no answer in time";
    case ExchangeOutcome::LocalFailure:
        return "this machine could not open a connection";
    case ExchangeOutcome::TlsUnavailable:
        return "the TLS support cannot be loaded";
    case ExchangeOutcome::TlsUntrusted:
        return "the certificate is not signed by a trusted authority";
    case ExchangeOutcome::TlsNameMismatch:
        return "the certificate is not for the configured server name or address";
    case ExchangeOutcome::TlsExpired:
        return "the certificate has expired or is not valid yet";
    case ExchangeOutcome::TlsPinMismatch:
        return "the server's public key is none of the pinned ones";
    case ExchangeOutcome::TlsNotSpoken:
        return "the server does not speak TLS";
    case ExchangeOutcome::TlsFailed:
        return "the TLS handshake failed";
    default:
        return "failed";
    }
}

// Prints each step's outcome behind a fixed tag and counts failures. CheckConnection reads that
// count once at the end to choose the exit status.
class Steps
{
public:
    explicit Steps(std::ostream& out) : m_out(out) {}

    void Passed(const std::string& step, const std::string& what)
    {
        m_out << "[ ok ] " << step << ": " << what << '\n';
    }
    void Failed(const std::string& step, const std::string& what)
    {
        // Only failures are counted; passed and skipped steps never change the exit status.
        ++m_failed;
        m_out << "[FAIL] " << step << ": " << what << '\n';
    }
    void Skipped(const std::string& step, const std::string& why)
    {
        m_out << "[skip] " << step << ": " << why << '\n';
    }
    // Extra lines are indented so they read as part of the step printed just above them.
    void Detail(const std::string& text) { m_out << "         " << text << '\n'; }
    int Failures() const { return m_failed; }

private:
    std::ostream& m_out;
    int m_failed = 0;
};

// Quoting keeps empty or space-padded values visible: an empty value prints as "".
std::string Quoted(const std::string& value)
{
    return "\"" + value + "\"";
}

void ShowFilesAndSettings(const CClientConfig& config, Steps& steps)
{
    // An empty text means the file loaded without a problem. A value outside the listed cases
    // leaves the switch and gets "cannot be used".
    const auto problem = [](CClientConfig::LoadProblem load) -> std::string {
        switch (load) {
        case CClientConfig::LoadProblem::None:
            return {};
        case CClientConfig::LoadProblem::TooLarge:
            return "too large to be a configuration";
        case CClientConfig::LoadProblem::NotRegularFile:
            return "not a regular file";
        case CClientConfig::LoadProblem::Unreadable:
            return "cannot be read";
        case CClientConfig::LoadProblem::Unparsable:
            return "not an INI file";
        }
        return "cannot be used";
    };
    const std::string own = problem(config.GetLoadProblem());
    // The order matters: no path at all is a failure, and so is a load problem. A file that stat
    // cannot find still passes, because the defaults serve in its place.
    if (config.FilePath().empty())
        steps.Failed("configuration", "no place for your file (no current or home folder)");
    else if (!own.empty())
        steps.Failed("configuration", config.FilePath() + ": " + own);
    else if (struct stat info{}; ::stat(config.FilePath().c_str(), &info) != 0)
        steps.Passed("configuration", config.FilePath() + " (not there yet: defaults serve)");
    else
        steps.Passed("configuration", config.FilePath());
    // The administrator's file is reported only when a path for it exists; otherwise the step is
    // left out entirely.
    if (!config.SystemFilePath().empty()) {
        const std::string system = problem(config.GetSystemLoadProblem());
        if (system.empty())
            steps.Passed("administrator's configuration", config.SystemFilePath());
        else
            steps.Failed("administrator's configuration", config.SystemFilePath() + ": " + system);
    }

    const CClientConfig::ConnectionSecurity security = config.GetConnectionSecurity();
    // The settings to display, each with its section and key. Each value is held as its own
    // std::string, so the table outlives the getters' results.
    const struct
    {
        const char* section;
        const char* key;
        std::string value;
    } settings[] = {
        {CClientConfig::kSectionTradeSrv, "IP", config.GetTradeSrvIP()},
        {CClientConfig::kSectionTradeSrv, "PORT", config.GetTradeSrvPort()},
        {CClientConfig::kSectionTradeSrv, CClientConfig::kKeyCipherLibrary, security.cipherLibrary},
        {CClientConfig::kSectionTls, CClientConfig::kKeyTlsEnabled, security.tlsEnabled},
        {CClientConfig::kSectionTls, CClientConfig::kKeyTlsServerName, security.tlsServerName},
        {CClientConfig::kSectionTls, CClientConfig::kKeyTlsCaFile, security.tlsCaFile},
        {CClientConfig::kSectionTls, CClientConfig::kKeyTlsPins, security.tlsPins},
    };
    for (const auto& setting : settings) {
        std::string from;
        // A default with an empty value is shown as "not set" rather than "default", so an unset
        // key is told apart from a real default.
        switch (config.SourceOf(setting.section, setting.key)) {
        case CClientConfig::Source::UserFile:
            from = "from " + config.FilePath();
            break;
        case CClientConfig::Source::SystemFile:
            from = "from " + config.SystemFilePath();
            break;
        case CClientConfig::Source::Default:
            from = setting.value.empty() ? "not set" : "default";
            break;
        }
        steps.Detail(std::string("[") + setting.section + "] " + setting.key + " = " +
                     Quoted(setting.value) + "  (" + from + ")");
    }
}

/// The library loaded, its entry points, and a test block through it.
void CheckCipher(const std::string& configured, Steps& steps)
{
    // An empty configured path means the bundled library, and the step's name says so in the
    // output.
    const std::string path = configured.empty() ? CipherLibrary::BundledPath() : configured;
    const std::string step = configured.empty() ? "cipher library (bundled)" : "cipher library";
    const CipherLibrary::LoadResult load = CipherLibrary::Load(path);
    if (!load.Loaded()) {
        steps.Failed(step, CipherLibrary::Describe(load) + "; nothing would be sent");
        return;
    }
    const CipherLibrary::EntryPoints& library = *load.entryPoints;
    steps.Passed(step, load.path);
    steps.Detail(std::string("entry points: ") + CipherLibrary::kInitName + ", " +
                 CipherLibrary::kEncryptName + ", " + CipherLibrary::kReleaseName +
                 (library.decrypt ? std::string(", ") + CipherLibrary::kDecryptName
                                  : std::string(" (no decrypt)")));

    // A block as a request would be: whole cipher blocks, with zero padding at its end.
    std::string block(24, '\0');
    // Fills i = 0 to 20 with 'A' to 'U' (21 bytes) and leaves the last 3 bytes zero. That gives 24
    // bytes, three whole 8-byte cipher blocks.
    for (std::size_t i = 0; i + 3 < block.size(); ++i)
        block[i] = static_cast<char>('A' + i);
    // One init before encrypting and one release after, as a session would do. The result is
    // copied into cipher before release is called.
    library.init();
    const unsigned char* const encrypted =
        library.encrypt(reinterpret_cast<const unsigned char*>(block.data()), block.size(), 0);
    std::string cipher;
    // A null result, or the input buffer handed back, counts as no encryption and leaves cipher
    // empty.
    if (encrypted != nullptr && encrypted != reinterpret_cast<const unsigned char*>(block.data()))
        cipher.assign(reinterpret_cast<const char*>(encrypted), block.size());
    library.release();
    if (cipher.empty()) {
        steps.Failed("test block", "the library did not encrypt a block of 24 bytes");
        return;
    }
    // Output equal to the input means the library did not transform the block.
    if (cipher == block) {
        steps.Failed("test block", "the library returned the block unchanged");
        return;
    }
    if (library.decrypt == nullptr) {
        steps.Passed("test block", "24 bytes encrypted (no decrypt to check them against)");
        return;
    }
    std::string back;
    // The round trip must reproduce all 24 original bytes; a decrypt that reports success but
    // gives other bytes still fails.
    if (!DesCipher::DecryptWith(library, cipher, back) || back != block) {
        steps.Failed("test block", "encrypted, but decrypt does not give it back");
        return;
    }
    steps.Passed("test block", "24 bytes encrypted and decrypted back");
}
/// Without TLS configured, a server behind a TLS terminator cannot read the request: a
/// handshake (no request) tells whether it wants TLS.
void ProbeForTls(const sockaddr_in& address, const std::string& where, Steps& steps)
{
    // Only the enabled flag is set; every other field keeps what TlsSettings starts with.
    TlsSettings probe;
    probe.enabled = true;
    std::string received;
    std::string detail;
    TlsPeer peer;
    // A plain server waits for a request that never comes: a short wait says enough.
    const SteadyClock::time_point deadline = SteadyClock::now() + std::chrono::seconds(1);
    // Sends an empty request, with the same one-second deadline for both connecting and the
    // exchange.
    const ExchangeOutcome outcome =
        TlsExchangeBytes(probe, address, {}, deadline, deadline, received, detail, &peer);
    // A timeout or a non-TLS answer is what a plain server gives, so the step passes.
    switch (outcome) {
    case ExchangeOutcome::TlsNotSpoken:
    case ExchangeOutcome::ConnectTimedOut:
    case ExchangeOutcome::ReplyTimedOut:
        steps.Passed("plain connection", where + " does not answer in TLS, as expected");
        return;
    case ExchangeOutcome::TlsUnavailable:
        steps.Skipped("plain connection", "the TLS support cannot be loaded to tell");
        return;
    default:
        break;
    }
    // Any other outcome counts as TLS only when the handshake got far enough to learn the peer's
    // protocol. Otherwise the step is skipped rather than failed.
    if (peer.protocol.empty()) {
        steps.Skipped("plain connection", "could not tell whether " + where + " wants TLS");
        return;
    }
    // TLS is off in the configuration, but this server speaks TLS, so a plain request would not be
    // readable to it.
    steps.Failed("plain connection", where + " speaks TLS (" + peer.protocol +
                                         "): set [TLS] ENABLED = true and how to verify it");
    steps.Detail("subject: " + peer.subject);
    steps.Detail("issuer: " + peer.issuer);
}
} // namespace

int CheckConnection(const CClientConfig& config, std::ostream& out)
{
    out << "Checking the connection as the terminal would make it; no request is sent.\n";
    Steps steps(out);
    ShowFilesAndSettings(config, steps);

    const std::string host = config.GetTradeSrvIP();
    // The address and port are checked independently, so a configuration with both wrong reports
    // both failures.
    const std::optional<uint16_t> port = ServerPortNumber(config.GetTradeSrvPort());
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // inet_pton returns 1 only for dotted IPv4 text. Host names are not looked up and fail here.
    const bool addressValid = ::inet_pton(AF_INET, host.c_str(), &address.sin_addr) == 1;
    if (!addressValid)
        steps.Failed("server address", Quoted(host) + " is not a dotted IPv4 address");
    if (!port)
        steps.Failed("server port",
                     Quoted(config.GetTradeSrvPort()) + " is not a port from 1 to 65535");
    if (addressValid && port) {
        // The port is set only when both values are valid, in network byte order; 8080 becomes
        // htons(8080).
        address.sin_port = htons(*port);
        steps.Passed("server", host + " port " + std::to_string(*port));
    }

    const CClientConfig::ConnectionSecurity security = config.GetConnectionSecurity();
    TlsSettings tls;
    std::string problem;
    // On failure, problem names the setting that was not understood, and it goes into the failure
    // line.
    const bool tlsReadable = ParseTlsSettings(security.tlsEnabled, security.tlsServerName,
                                              security.tlsCaFile, security.tlsPins, tls, problem);
    if (!tlsReadable) {
        steps.Failed("TLS settings", problem + " is not understood; nothing would be sent");
    } else if (!tls.enabled) {
        steps.Passed("TLS settings",
                     "off: requests go over plain TCP, encrypted by the cipher library only");
    } else {
        // For example: "on, verifying the name trade.example against the system's authorities, 2
        // pinned key(s)".
        steps.Passed(
            "TLS settings",
            std::string("on, verifying ") +
                (tls.serverName.empty() ? "the address " + host : "the name " + tls.serverName) +
                " against " + (tls.caFile.empty() ? "the system's authorities" : tls.caFile) +
                (tls.pinsSha256.empty()
                     ? std::string()
                     : ", " + std::to_string(tls.pinsSha256.size()) + " pinned key(s)"));
    }

    // The cipher library is checked even when the address or port is invalid, since it does not
    // need the network.
    CheckCipher(security.cipherLibrary, steps);

    if (!addressValid || !port) {
        steps.Skipped("TCP connection", "no valid address and port");
    } else {
        const TransportTimeouts timeouts = GetTransportTimeouts();
        const SteadyClock::time_point start = SteadyClock::now();
        FileDescriptor socket;
        // The connection only proves the server is reachable, so it is closed at once. The TLS
        // handshake and the probe each open a connection of their own.
        const ExchangeOutcome connected = ConnectBefore(address, start + timeouts.connect, socket);
        socket.Reset();
        const std::string where = host + ":" + std::to_string(*port);
        if (connected != ExchangeOutcome::Completed) {
            steps.Failed("TCP connection", where + ": " + OutcomeText(connected));
        } else {
            steps.Passed("TCP connection", where);
            if (!tlsReadable) {
                steps.Skipped("TLS handshake", "TLS settings not understood");
            } else if (!tls.enabled) {
                // The probe runs only after a plain TCP connection has succeeded.
                ProbeForTls(address, where, steps);
            } else {
                const SteadyClock::time_point now = SteadyClock::now();
                std::string received;
                std::string detail;
                TlsPeer peer;
                // Each deadline is measured from now rather than from start, so time spent on the
                // TCP step is not taken from the handshake.
                const ExchangeOutcome handshake =
                    TlsExchangeBytes(tls, address, {}, now + timeouts.connect,
                                     now + timeouts.exchange, received, detail, &peer);
                const std::string said = detail.empty() ? "" : " (" + detail + ")";
                if (handshake == ExchangeOutcome::Completed)
                    steps.Passed("TLS handshake", "verified");
                else
                    steps.Failed("TLS handshake", OutcomeText(handshake) + said);
                // Peer details are shown even when verification failed. For example, on a pin
                // mismatch the printed SHA-256 is the value that PIN_SHA256 would need.
                if (!peer.protocol.empty()) {
                    steps.Detail("protocol: " + peer.protocol + ", " + peer.cipherSuite);
                    steps.Detail("subject: " + peer.subject);
                    steps.Detail("issuer: " + peer.issuer);
                    steps.Detail("expires: " + peer.notAfter);
                    steps.Detail("public key SHA-256 (PIN_SHA256): " + peer.pinSha256);
                }
            }
        }
    }

    // The exit status is 0 only when no step failed. Skipped steps do not count against it.
    if (steps.Failures() == 0) {
        out << "All steps passed.\n";
        return 0;
    }
    out << steps.Failures() << (steps.Failures() == 1 ? " step" : " steps") << " failed.\n";
    return 1;
}
