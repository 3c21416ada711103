#pragma once

#include <QString>
#include <QtGlobal>

namespace trelva::core {

class Clock;
class Random;

// Ids of records the terminal creates (sales, sessions, movements, events).
class IdFactory {
public:
    virtual ~IdFactory() = default;
    virtual QString newId() = 0;
};

// UUID version 7 (RFC 9562): 48-bit millisecond time, then a 12-bit counter in rand_a, then
// 62 random bits. Ids are strictly increasing within the process, also when the clock steps
// back: time never goes below the last id's, and the counter carries into the time field.
class UuidV7Factory final : public IdFactory {
public:
    UuidV7Factory(const Clock& clock, Random& random);
    QString newId() override;

private:
    const Clock& m_clock;
    Random& m_random;
    qint64 m_lastMs = -1;
    quint16 m_counter = 0;
};

// A random UUID version 4, for ids that live only on screen.
QString uuidV4();

bool isUuid(const QString& text);

}  // namespace trelva::core
