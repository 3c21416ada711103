#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "core/Memory.h"

// Google Benchmark entry for benchmarks that await coroutines: a Qt application provides the
// event loop they resume on.
int main(int argc, char** argv) {
    // As the terminal does, so that memory and main-thread figures are the terminal's.
    trelva::core::keepLargeBlocksMapped();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
