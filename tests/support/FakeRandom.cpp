/*
 * Makes randomness repeatable: uniform() uses up the given numbers in order, and bytes() continues
 * its count across calls.
 */
#include "support/FakeRandom.h"

namespace trelva::core {

double FakeRandom::uniform() {
    if (m_values.empty()) {
        return 0.5;
    }
    const double value = m_values.front();
    m_values.pop_front();
    return value;
}

QByteArray FakeRandom::bytes(int count) {
    QByteArray out(count, Qt::Uninitialized);
    for (auto& byte : out) {
        // Wraps from 255 to 0.
        byte = static_cast<char>(m_nextByte++);
    }
    return out;
}

}  // namespace trelva::core
