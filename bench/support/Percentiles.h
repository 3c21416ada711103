/*
 * Sorts the raw samples and publishes values picked by rank, without interpolation, as benchmark
 * counters.
 */
#pragma once

#include <benchmark/benchmark.h>

#include <QString>
#include <algorithm>
#include <vector>

namespace trelva::bench {

// Reports latencies (microseconds) as the counters <prefix>p50_us, p99_us, p999_us, max_us.
inline void reportPercentiles(benchmark::State& state, std::vector<double> micros,
                              const std::string& prefix = {}) {
    // An empty vector has no back(), and size() - 1 would wrap around.
    if (micros.empty()) {
        return;
    }
    std::sort(micros.begin(), micros.end());
    // With 10 samples, p50 reads index 5, while p99 and p999 both read index 9, the maximum.
    const auto at = [&](double q) {
        return micros[std::min(micros.size() - 1, static_cast<size_t>(q * micros.size()))];
    };
    state.counters[prefix + "p50_us"] = at(0.5);
    state.counters[prefix + "p99_us"] = at(0.99);
    state.counters[prefix + "p999_us"] = at(0.999);
    state.counters[prefix + "max_us"] = micros.back();
}

}  // namespace trelva::bench
