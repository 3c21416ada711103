#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <qcorotask.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <type_traits>
#include <vector>

#include "Percentiles.h"
#include "support/Await.h"

namespace trelva::bench {

// Times each iteration of a synchronous body.
template <typename Body>
void timed(benchmark::State& state, Body body) {
    std::vector<double> micros;
    QElapsedTimer clock;
    for (auto _ : state) {
        clock.start();
        body();
        micros.push_back(clock.nsecsElapsed() / 1000.0);
    }
    reportPercentiles(state, std::move(micros));
}

template <typename Prepare, typename Operation>
QCoro::Task<> timeEachOperation(benchmark::State& state, Prepare& prepare, Operation& operation,
                                std::vector<double>& micros) {
    QElapsedTimer clock;
    int n = 0;
    for (auto _ : state) {
        auto argument = prepare(n++);
        clock.start();
        auto task = operation(std::move(argument));
        if constexpr (std::is_same_v<decltype(task), QCoro::Task<>>) {
            co_await std::move(task);
        } else {
            benchmark::DoNotOptimize(co_await std::move(task));
        }
        micros.push_back(clock.nsecsElapsed() / 1000.0);
    }
}

// Times operation(prepare(n)) for each iteration n, awaited inside one coroutine as the
// terminal's own code awaits the database; a nested event loop for each operation would add
// the harness's own cost to every sample. The argument is built before the clock starts.
template <typename Prepare, typename Operation>
void timedOperation(benchmark::State& state, Prepare prepare, Operation operation) {
    std::vector<double> micros;
    testing::await(timeEachOperation(state, prepare, operation, micros), 600'000);
    reportPercentiles(state, std::move(micros));
}

// The floor under every durable commit: one 4 KiB block written in place and flushed with
// fdatasync, in a file of the given path.
inline void timeBareDurableWrite(benchmark::State& state, const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT, 0600);
    const QByteArray block(4096, 'x');
    timed(state, [&] {
        if (::pwrite(fd, block.constData(), block.size(), 0) != block.size() ||
            ::fdatasync(fd) != 0) {
            state.SkipWithError("write failed");
        }
    });
    ::close(fd);
}

}  // namespace trelva::bench
