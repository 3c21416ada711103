/*
 * Adapts Qt's system generator to the Random interface, keeping no seed or state.
 */
#include "Random.h"

#include <QRandomGenerator>

namespace trelva::core {

double SystemRandom::uniform() {
    return QRandomGenerator::system()->generateDouble();
}

QByteArray SystemRandom::bytes(int count) {
    QByteArray out(count, Qt::Uninitialized);
    auto* generator = QRandomGenerator::system();
    for (auto& byte : out) {
        // The bound is exclusive, giving 0 to 255.
        byte = static_cast<char>(generator->bounded(256));
    }
    return out;
}

}  // namespace trelva::core
