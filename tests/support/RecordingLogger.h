#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "core/Logger.h"

namespace trelva::core {

// Keeps the lines in memory, so that tests can read what was logged.
class RecordingLogger final : public Logger {
public:
    struct Entry {
        Level level;
        QString line;
    };
    const QList<Entry>& entries() const { return m_entries; }
    QStringList lines() const;
    bool contains(const QString& fragment) const;
    // Forgets what was recorded, so that one logger serves the cases of a table.
    void clear() { m_entries.clear(); }

protected:
    void write(Level level, const QString& line, const QString& /*kept*/) override {
        m_entries.append({level, line});
    }

private:
    QList<Entry> m_entries;
};

}  // namespace trelva::core
