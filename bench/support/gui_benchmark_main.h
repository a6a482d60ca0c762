#pragma once

#include <QApplication>

#include <benchmark/benchmark.h>

namespace quillet::bench {

// The main of a benchmark program that paints: an application object on the
// offscreen platform unless the caller chose one, then every benchmark.
inline int runWithApplication(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace quillet::bench
