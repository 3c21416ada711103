#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

#include "ApiFailure.h"
#include "HttpMessage.h"

namespace trelva::backoffice {

// What the next requests to one path suffer: an answer of the given status and body, a wait
// before the real (or given) answer, or a connection closed without an answer. With
// bodyContains, only requests whose body holds that text are hit (a server that refuses any
// batch carrying a bad event).
struct Fault {
    QString path;
    QByteArray method;  // empty: every method
    int remaining = 1;
    std::optional<int> status;
    QByteArray body;
    std::optional<qint64> retryAfterSeconds;
    qint64 delayMs = 0;
    bool drop = false;
    QByteArray bodyContains;

    // {path, method?, count?, status?, body?, retryAfter?, delayMs?, drop?, bodyContains?}
    static Outcome<Fault> fromJson(const QJsonObject& json);
};

class FaultInjector {
public:
    void add(Fault fault) { m_faults.append(std::move(fault)); }
    void clear() { m_faults.clear(); }
    // The fault that applies to this request, used up by one.
    std::optional<Fault> take(const HttpRequest& request);

private:
    QList<Fault> m_faults;
};

}  // namespace trelva::backoffice
