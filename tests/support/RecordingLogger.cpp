/*
 * Gives tests the recorded lines, copied in the order they were written, or searches them for a
 * fragment within one line.
 */
#include "support/RecordingLogger.h"

namespace trelva::core {

QStringList RecordingLogger::lines() const {
    QStringList out;
    for (const auto& entry : m_entries) {
        out.append(entry.line);
    }
    return out;
}

bool RecordingLogger::contains(const QString& fragment) const {
    for (const auto& entry : m_entries) {
        if (entry.line.contains(fragment)) {
            return true;
        }
    }
    return false;
}

}  // namespace trelva::core
