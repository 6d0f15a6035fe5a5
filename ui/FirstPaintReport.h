#pragma once

#include <QString>

/// For start-up measurements only (bench/StartupBench.cpp). When the environment variable
/// HALVORN_FIRST_PAINT_REPORT is set, the first time the top-level window named
/// `windowName` has been painted the program writes one line to standard output,
///
///     first_paint_ns=N peak_rss_kb=K cpu_us=C
///
/// N being CLOCK_MONOTONIC in nanoseconds (the clock a parent process reads too), K the
/// process's peak resident memory so far (VmHWM) and C the processor time it has used so
/// far (all its threads), and then closes that window as its close box would. Without the variable
/// nothing is installed and nothing changes. Needs a QApplication.
namespace FirstPaintReport
{
constexpr char kEnvironmentVariable[] = "HALVORN_FIRST_PAINT_REPORT";

/// Installs the report when the variable is set; returns whether it did.
bool InstallIfAsked(const QString& windowName);
} // namespace FirstPaintReport
