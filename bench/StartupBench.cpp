// From exec to the first paint of the login dialog: the terminal beside the baseline
// program (BaselineDialog.cpp: one plain dialog of the login dialog's size with its Chinese
// texts in the same font), both started as separate processes on the offscreen platform and
// measured the same way. Each process is told by HALVORN_FIRST_PAINT_REPORT=1 to write
// CLOCK_MONOTONIC and its peak resident memory (VmHWM) once the dialog has been painted,
// and then closes the dialog; the time counted is from just before posix_spawn to that
// stamp. The two programs run alternately (the order swapped every round), and the ratios
// are those of the medians, so another process on a shared machine disturbs both alike.
// Run:
//   build/bench/halvorn_startup_bench

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "util/FileDescriptor.h"

extern char** environ;

namespace
{
constexpr int kDefaultRounds = 20;
constexpr int kStartTimeoutMs = 20000; ///< bound for one process to paint and end

struct Sample
{
    double ms = 0;        ///< exec to first paint
    double peakRssMb = 0; ///< peak resident memory at that moment
    double cpuMs = 0;     ///< processor time used by then (less disturbed by other processes)
};

long long MonotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

/// A private scratch folder: the working folder (no config/ there, no skin file), the
/// runtime folder for the single-instance lock and an empty configuration home.
class Scratch
{
public:
    Scratch()
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "halvorn-startup-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            m_root = pattern;
        std::error_code ignored;
        std::filesystem::create_directories(Runtime(), ignored);
        std::filesystem::create_directories(ConfigHome(), ignored);
        chmod(Runtime().c_str(), 0700);
    }
    ~Scratch()
    {
        std::error_code ignored;
        if (!m_root.empty())
            std::filesystem::remove_all(m_root, ignored);
    }
    bool IsValid() const { return !m_root.empty(); }
    std::string Work() const { return m_root; }
    std::string Runtime() const { return m_root + "/runtime"; }
    std::string ConfigHome() const { return m_root + "/config"; }

private:
    std::string m_root;
};

/// Starts `program` and waits for its report and its end. False with the reason in
/// `error` when it did not report or end in time.
bool RunOnce(const std::string& program, const Scratch& scratch, Sample& sample, std::string& error)
{
    std::vector<std::string> variables;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        if (name != "QT_QPA_PLATFORM" && name != "XDG_RUNTIME_DIR" && name != "XDG_CONFIG_HOME")
            variables.push_back(entry);
    }
    variables.push_back("QT_QPA_PLATFORM=offscreen");
    variables.push_back("HALVORN_FIRST_PAINT_REPORT=1");
    variables.push_back("XDG_RUNTIME_DIR=" + scratch.Runtime());
    variables.push_back("XDG_CONFIG_HOME=" + scratch.ConfigHome());
    std::vector<char*> envp;
    for (std::string& v : variables)
        envp.push_back(v.data());
    envp.push_back(nullptr);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = "pipe";
        return false;
    }
    FileDescriptor readEnd(fds[0]);
    FileDescriptor writeEnd(fds[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.Get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, scratch.Work().c_str());
    std::string programCopy = program;
    char* const argv[] = {programCopy.data(), nullptr};

    const long long started = MonotonicNs();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    writeEnd.Reset();
    if (spawned != 0) {
        error = "cannot start " + program + ": " + std::strerror(spawned);
        return false;
    }

    // The one line, read until it ends or the time is up.
    std::string output;
    const long long deadline = started + kStartTimeoutMs * 1000000LL;
    for (int i = 0; i < 10000 && output.find('\n') == std::string::npos; ++i) {
        const long long left = (deadline - MonotonicNs()) / 1000000;
        if (left <= 0)
            break;
        pollfd pfd{readEnd.Get(), POLLIN, 0};
        if (poll(&pfd, 1, static_cast<int>(left)) <= 0)
            continue;
        char buffer[256];
        const ssize_t n = read(readEnd.Get(), buffer, sizeof buffer);
        if (n <= 0)
            break;
        output.append(buffer, static_cast<std::size_t>(n));
    }

    // Its end, bounded too; a process that hangs is killed.
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 2000 && !ended; ++i) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended && MonotonicNs() > deadline)
            break;
        if (!ended)
            usleep(5000);
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        error = program + " did not end";
        return false;
    }

    long long painted = 0;
    long peakKb = 0;
    long long cpuUs = 0;
    // The processor time came later: a build of the terminal from before reports without it.
    if (std::sscanf(output.c_str(), "first_paint_ns=%lld peak_rss_kb=%ld cpu_us=%lld", &painted,
                    &peakKb, &cpuUs) < 2 ||
        painted < started || peakKb <= 0) {
        error = program + " did not report its first paint: " + output;
        return false;
    }
    sample.ms = static_cast<double>(painted - started) / 1e6;
    sample.peakRssMb = static_cast<double>(peakKb) / 1024.0;
    sample.cpuMs = static_cast<double>(cpuUs) / 1000.0;
    return true;
}

/// The terminal built beside this benchmark, or another build of it named by
/// HALVORN_STARTUP_TERMINAL (to compare two builds against the same baseline).
std::string TerminalProgram()
{
    const char* const other = std::getenv("HALVORN_STARTUP_TERMINAL");
    return other && *other ? std::string(other) : std::string(HALVORN_TERMINAL);
}

/// Rounds of each benchmark: 20, or HALVORN_STARTUP_ROUNDS (1 to 1000) for a steadier median.
int Rounds()
{
    const char* const text = std::getenv("HALVORN_STARTUP_ROUNDS");
    const int rounds = text ? std::atoi(text) : 0;
    return rounds >= 1 && rounds <= 1000 ? rounds : kDefaultRounds;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

/// Both programs, `rounds` times each, alternately; the first round of each is a warm-up
/// (page cache, font cache) and is not counted.
bool Measure(int rounds, std::vector<Sample>& terminal, std::vector<Sample>& baseline,
             std::string& error)
{
    const Scratch scratch;
    if (!scratch.IsValid()) {
        error = "no scratch folder";
        return false;
    }
    const std::string subject = TerminalProgram();
    Sample ignored;
    if (!RunOnce(subject, scratch, ignored, error) ||
        !RunOnce(HALVORN_BASELINE, scratch, ignored, error))
        return false;
    for (int round = 0; round < rounds; ++round) {
        Sample t;
        Sample b;
        const bool terminalFirst = round % 2 == 0;
        const bool ok = terminalFirst ? RunOnce(subject, scratch, t, error) &&
                                            RunOnce(HALVORN_BASELINE, scratch, b, error)
                                      : RunOnce(HALVORN_BASELINE, scratch, b, error) &&
                                            RunOnce(subject, scratch, t, error);
        if (!ok)
            return false;
        terminal.push_back(t);
        baseline.push_back(b);
    }
    return true;
}

template <typename Field>
std::vector<double> Values(const std::vector<Sample>& samples, Field field)
{
    std::vector<double> values;
    for (const Sample& s : samples)
        values.push_back(s.*field);
    return values;
}

/// Time from exec to the first paint: ratio of the medians, terminal over baseline.
void BM_LoginDialogFirstPaint(benchmark::State& state)
{
    std::vector<Sample> terminal;
    std::vector<Sample> baseline;
    for (auto _ : state) {
        std::string error;
        if (!Measure(Rounds(), terminal, baseline, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    const double t = Median(Values(terminal, &Sample::ms));
    const double b = Median(Values(baseline, &Sample::ms));
    state.counters["terminal_ms"] = t;
    state.counters["baseline_ms"] = b;
    state.counters["ratio"] = b > 0 ? t / b : 0;
    // Processor time until the paint: what the programs do themselves, less what waiting
    // for a processor another build holds adds to the time.
    const double tc = Median(Values(terminal, &Sample::cpuMs));
    const double bc = Median(Values(baseline, &Sample::cpuMs));
    state.counters["terminal_cpu_ms"] = tc;
    state.counters["baseline_cpu_ms"] = bc;
    state.counters["cpu_ratio"] = bc > 0 ? tc / bc : 0;
}
BENCHMARK(BM_LoginDialogFirstPaint)->Iterations(1)->Unit(benchmark::kMillisecond);

/// Peak resident memory at the first paint: ratio of the medians, terminal over baseline.
void BM_LoginDialogPeakRss(benchmark::State& state)
{
    std::vector<Sample> terminal;
    std::vector<Sample> baseline;
    for (auto _ : state) {
        std::string error;
        if (!Measure(std::max(1, Rounds() / 2), terminal, baseline, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    const double t = Median(Values(terminal, &Sample::peakRssMb));
    const double b = Median(Values(baseline, &Sample::peakRssMb));
    state.counters["terminal_mb"] = t;
    state.counters["baseline_mb"] = b;
    state.counters["ratio"] = b > 0 ? t / b : 0;
}
BENCHMARK(BM_LoginDialogPeakRss)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
