// halvorn-demo-server: the demo trade server as a program of its own.

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <pthread.h>
#include <sys/stat.h>

#include "server/DemoServer.h"

namespace
{
// Prefixes every line this program writes to standard output or standard error, and fills the name
// in the usage text.
constexpr const char* kProgram = "halvorn-demo-server";
// ParseOptions sets this before reading any option, so a later --port replaces it. Port 0 is
// passed through unchanged, which is why main prints server.Port() and not options.port.
constexpr uint16_t kDefaultPort = 8000;

// The caller picks the stream: main sends --help to stdout. The port is cast to unsigned because
// it goes through printf's varargs to match %u.
void PrintUsage(std::FILE* out)
{
    std::fprintf(out,
                 "Usage: %s [options]\n"
                 "  --listen ADDR         address to listen on (default 127.0.0.1)\n"
                 "  --port N              port (default %u; 0 picks a free one)\n"
                 "  --book FILE           demo book JSON instead of the built-in one\n"
                 "  --book-if-present FILE  the demo book in FILE when it exists, else the\n"
                 "                        built-in one\n"
                 "  --request-timeout-ms N  drop a request not complete after N ms (default "
                 "5000)\n"
                 "  --session-idle-minutes N  a session unused this long expires (default "
                 "480)\n"
                 "  --cipher-library FILE the terminals' cipher library (absolute path; default:\n"
                 "                        the bundled 3DES library); it must have decrypt\n"
                 "  --tls-cert FILE       speak TLS on the listener, with this PEM certificate\n"
                 "                        (and its intermediates); needs --tls-key\n"
                 "  --tls-key FILE        the PEM private key of --tls-cert\n"
                 "  --quiet               no log line per request\n"
                 "  -h, --help            show this help and end\n"
                 "  --version             show the version and end\n"
                 "Faults on purpose:\n"
                 "  --fault MODE          close, garbage, no-token, refuse, bad-buff, trickle,\n"
                 "                        silent or oversize\n"
                 "  --fault-fun N         only for requests of function number N\n"
                 "  --fault-code N        ErrorCode of 'refuse' (default 9999)\n"
                 "  --fault-text TEXT     MsgDesc of 'refuse' (UTF-8)\n"
                 "  --fault-pause-ms N    pause between the pieces of 'trickle' (default 100)\n"
                 "  --fault-piece-bytes N bytes per piece of 'trickle' (default 16)\n",
                 kProgram, unsigned(kDefaultPort));
}

// Reads a whole base-10 integer in [low, high] and leaves value untouched on any failure. For
// example, "65536" with high 65535 fails, and so does "12abc". strtoll needs a NUL-terminated
// string, which a string_view does not promise, so the text is copied first. strtoll also accepts
// leading whitespace and a sign.
bool ParseNumber(std::string_view text, long long low, long long high, long long& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    const std::string copy(text);
    // strtoll sets errno only on failure, so it is cleared first. Otherwise a stale ERANGE from
    // earlier would reject a good number.
    errno = 0;
    const long long parsed = std::strtoll(copy.c_str(), &end, 10);
    // *end is not NUL when characters are left over after the digits. errno is nonzero when the
    // value overflows long long.
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high)
        return false;
    value = parsed;
    return true;
}

/// The options that take a value.
constexpr std::string_view kValueOptions[] = {
    "--listen",
    "--port",
    "--book",
    "--book-if-present",
    "--cipher-library",
    "--tls-cert",
    "--tls-key",
    "--request-timeout-ms",
    "--session-idle-minutes",
    "--fault",
    "--fault-fun",
    "--fault-code",
    "--fault-text",
    "--fault-pause-ms",
    "--fault-piece-bytes",
};

// What main does after a successful parse. Help and Version end the program before any server or
// signal mask is set up.
enum class Request
{
    Serve,
    Help,
    Version,
};

// Counts a path as present when stat succeeds, and also when stat fails for any reason other than
// ENOENT or ENOTDIR, such as EACCES. In that case the server's own loading of the book reports the
// problem instead of the built-in book being used silently.
bool FileExists(const std::string& path)
{
    struct stat info
    {};
    return ::stat(path.c_str(), &info) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

// Fills options from the command line; false (after a message) for a bad one.
bool ParseOptions(int argc, char** argv, DemoServerOptions& options, Request& request)
{
    // Options are read left to right and each assignment overwrites the last, so a repeated option
    // keeps its final value.
    options.port = kDefaultPort;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        // Help and version stop the scan at once, so options after them are never checked. "--help
        // --bogus" prints help, while "--bogus --help" fails on the unknown option first.
        if (option == "--help" || option == "-h") {
            request = Request::Help;
            return true;
        }
        if (option == "--version") {
            request = Request::Version;
            return true;
        }
        if (option == "--quiet") {
            options.logRequests = false;
            continue;
        }
        // Anything that is neither a flag handled above nor listed in kValueOptions is refused.
        // This includes bare arguments without dashes.
        if (std::find(std::begin(kValueOptions), std::end(kValueOptions), option) ==
            std::end(kValueOptions)) {
            std::fprintf(stderr, "%s: unknown option %s (see --help)\n", kProgram, argv[i]);
            return false;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "%s: %s needs a value (see --help)\n", kProgram, argv[i]);
            return false;
        }
        // The next argument is taken as the value whatever it looks like, so "--fault-text
        // --quiet" sets the text to "--quiet".
        const std::string_view value = argv[++i];
        long long number = 0;
        // i has already moved past the value here, so argv[i - 1] is the option and argv[i] its
        // value. The lambda returns false so a branch can end the whole parse with return
        // bad(...).
        const auto bad = [&](const char* what) {
            std::fprintf(stderr, "%s: %s %s: %s\n", kProgram, argv[i - 1], argv[i], what);
            return false;
        };
        if (option == "--listen") {
            options.listenAddress = value;
        } else if (option == "--port") {
            if (!ParseNumber(value, 0, 65535, number))
                return bad("not a port number");
            options.port = static_cast<uint16_t>(number);
        } else if (option == "--book") {
            options.bookPath = value;
        } else if (option == "--book-if-present") {
            // A training room's book where the administrator put one; the built-in one
            // otherwise. A file that is there but is no book still fails the start.
            options.bookPath = FileExists(std::string(value)) ? std::string(value) : std::string();
        } else if (option == "--cipher-library") {
            // Only a leading '/' is checked here. Whether the file exists and has decrypt is left
            // to the server's start.
            if (value.empty() || value.front() != '/')
                return bad("not an absolute path");
            options.cipherLibrary = value;
        } else if (option == "--tls-cert") {
            if (value.empty())
                return bad("not a file name");
            options.tlsCertFile = value;
        } else if (option == "--tls-key") {
            if (value.empty())
                return bad("not a file name");
            options.tlsKeyFile = value;
        } else if (option == "--request-timeout-ms") {
            // Accepts 1 ms up to 3,600,000 ms (one hour); zero is refused.
            if (!ParseNumber(value, 1, 3'600'000, number))
                return bad("not a time in milliseconds");
            options.requestTimeout = std::chrono::milliseconds(number);
        } else if (option == "--session-idle-minutes") {
            // The upper bound 7 * 24 * 60 = 10080 minutes is one week.
            if (!ParseNumber(value, 1, 7 * 24 * 60, number))
                return bad("not a number of minutes");
            options.sessionIdleTimeout = std::chrono::minutes(number);
        } else if (option == "--fault") {
            // ParseFaultMode writes the mode straight into the options and reports whether the
            // name was known.
            if (!ParseFaultMode(value, options.fault.mode))
                return bad("unknown fault (see --help)");
        } else if (option == "--fault-fun") {
            // The range starts at 1 because funId 0 is what main reports as "every request". A
            // fault limited to one function therefore always names a positive number.
            if (!ParseNumber(value, 1, 2147483647, number))
                return bad("not a function number");
            options.fault.funId = static_cast<int32_t>(number);
        } else if (option == "--fault-code") {
            // Any int32 value except 0 is accepted.
            if (!ParseNumber(value, -2147483648LL, 2147483647, number) || number == 0)
                return bad("not a non-zero error code");
            options.fault.refuseCode = static_cast<int32_t>(number);
        } else if (option == "--fault-text") {
            options.fault.refuseText = value;
        } else if (option == "--fault-pause-ms") {
            if (!ParseNumber(value, 0, 600'000, number))
                return bad("not a time in milliseconds");
            options.fault.pause = std::chrono::milliseconds(number);
        } else if (option == "--fault-piece-bytes") {
            // The upper bound 1 << 20 is 1,048,576 bytes per piece.
            if (!ParseNumber(value, 1, 1 << 20, number))
                return bad("not a byte count");
            options.fault.pieceBytes = static_cast<std::size_t>(number);
        }
    }
    // Either both TLS files are given or neither. This check runs after the loop so the options
    // may come in any order.
    if (options.tlsCertFile.empty() != options.tlsKeyFile.empty()) {
        std::fprintf(stderr, "%s: --tls-cert and --tls-key go together (see --help)\n", kProgram);
        return false;
    }
    return true;
}
} // namespace

// Exits with 2 on a bad command line, 1 when the server cannot start, and 0 after help, version or
// a stop by signal.
int main(int argc, char** argv)
{
    DemoServerOptions options;
    Request request = Request::Serve;
    if (!ParseOptions(argc, argv, options, request)) {
        return 2;
    }
    if (request == Request::Help) {
        PrintUsage(stdout);
        return 0;
    }
    if (request == Request::Version) {
        std::printf("%s %s\n", kProgram, HALVORN_VERSION);
        return 0;
    }

    // The serving threads inherit this mask, so SIGINT and SIGTERM reach only the
    // sigwait below and the server is stopped in order.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    DemoServer server(options);
    std::string error;
    // Start reports its failure as text in error. Options that parsed well, such as a missing book
    // file or cipher library, surface here.
    if (!server.Start(error)) {
        std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
        return 1;
    }
    // server.Port() is the port actually bound, which differs from the option when --port 0 let
    // the system choose one.
    std::printf("%s: listening on %s:%u%s\n", kProgram, options.listenAddress.c_str(),
                unsigned(server.Port()), options.tlsCertFile.empty() ? "" : " (TLS)");
    // Which book a service started with is worth a line in its log.
    std::printf("%s: %s\n", kProgram,
                options.bookPath.empty() ? "built-in demo book"
                                         : ("demo book " + options.bookPath).c_str());
    std::printf("%s: cipher library %s\n", kProgram,
                options.cipherLibrary.empty() ? "bundled (3DES)" : options.cipherLibrary.c_str());
    if (options.fault.mode != FaultMode::None) {
        // The temporary std::string lives until the end of the whole printf call, so its c_str()
        // stays valid while it is printed.
        std::printf("%s: fault '%s' on %s\n", kProgram,
                    std::string(FaultModeName(options.fault.mode)).c_str(),
                    options.fault.funId == 0
                        ? "every request"
                        : ("function " + std::to_string(options.fault.funId)).c_str());
    }
    // Output to a pipe or log file is block-buffered, so without the flush these start-up lines
    // could stay unwritten while the process waits in sigwait.
    std::fflush(stdout);

    int signal = 0;
    // Blocks the main thread until SIGINT or SIGTERM is pending; the mask above keeps either
    // signal from killing the process first.
    sigwait(&stopSignals, &signal);
    // Only SIGINT and SIGTERM are in the waited set, so any signal other than SIGINT here is
    // SIGTERM.
    std::printf("%s: %s received, stopping\n", kProgram, signal == SIGINT ? "SIGINT" : "SIGTERM");
    std::fflush(stdout);
    // Stop runs only after the signal, so the server is shut down in order before main returns 0.
    server.Stop();
    return 0;
}
