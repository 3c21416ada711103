#pragma once

#include <QByteArray>
#include <deque>

#include "core/Random.h"

namespace trelva::core {

// Replays the given numbers (then 0.5); bytes are a counting pattern.
class FakeRandom final : public Random {
public:
    explicit FakeRandom(std::deque<double> values = {}) : m_values(std::move(values)) {}
    double uniform() override;
    QByteArray bytes(int count) override;

private:
    std::deque<double> m_values;
    unsigned char m_nextByte = 0;
};

}  // namespace trelva::core
