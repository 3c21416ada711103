/*
 * Renders the issues of a failed validation in their stored order, as one line of text or as a
 * JSON array.
 */
#include "domain/ValidationError.h"

#include <QJsonObject>
#include <QStringList>
#include <algorithm>

namespace trelva::domain {

QString ValidationError::summary() const {
    QStringList parts;
    parts.reserve(issues.size());
    for (const auto& issue : issues) {
        // An empty path means the document itself, so the code stands alone instead of following a
        // bare colon.
        parts.append(issue.path.isEmpty() ? issue.code
                                          : issue.path + QStringLiteral(": ") + issue.code);
    }
    return parts.join(QStringLiteral("; "));
}

QJsonArray ValidationError::toJson() const {
    QJsonArray list;
    for (const auto& issue : issues) {
        list.append(QJsonObject{{QStringLiteral("path"), issue.path},
                                {QStringLiteral("code"), issue.code}});
    }
    return list;
}

}  // namespace trelva::domain
