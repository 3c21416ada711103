#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QUrlQuery>
#include <optional>
#include <utility>

namespace trelva::backoffice {

using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

// Header names compare without regard to case.
inline std::optional<QByteArray> findHeader(const HeaderList& headers, QByteArrayView name) {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

// One request as the routes see it, detached from the socket it came on.
struct HttpRequest {
    QByteArray method;  // upper case: GET, POST, PUT, DELETE
    QString path;
    QUrlQuery query;
    HeaderList headers;
    QByteArray body;
    QHostAddress remote = QHostAddress(QHostAddress::LocalHost);

    std::optional<QByteArray> header(QByteArrayView name) const {
        return findHeader(headers, name);
    }
};

// One answer. A reply may also ask to be held back for a while or to end the connection
// without answering (fault injection).
struct HttpReply {
    int status = 200;
    HeaderList headers;
    QByteArray body;
    qint64 delayMs = 0;
    bool dropConnection = false;

    std::optional<QByteArray> header(QByteArrayView name) const {
        return findHeader(headers, name);
    }
};

}  // namespace trelva::backoffice
