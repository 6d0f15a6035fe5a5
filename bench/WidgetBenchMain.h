#pragma once

#include <QApplication>

#include <functional>

#include <benchmark/benchmark.h>

#include "ui/skin/SkinEngine.h"

/// The main of a benchmark of the terminal's widgets: offscreen unless QT_QPA_PLATFORM says
/// otherwise, the built-in skin in force, `setUp` before the benchmarks and `tearDown` after
/// them, while the application still exists.
inline int RunWidgetBenchmarks(int argc, char** argv, const std::function<void()>& setUp,
                               const std::function<void()>& tearDown)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    dsLoadSkin("", 1);
    setUp();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    tearDown();
    return 0;
}
