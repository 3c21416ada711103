/*
 * Checks, holds and stores the server's base address. Typed text and stored text share one gate,
 * normalizeServerAddress, so an address saved earlier is checked again when it is read back.
 * Saving writes the text as given and leaves the live ServerAddress alone; restoring loads the
 * stored text and hands an accepted address to set(), which signals a change.
 */
#include "server/ServerAddress.h"

#include <QJsonObject>
#include <QUrl>
#include <exception>

#include "core/Logger.h"
#include "storage/LocalDatabase.h"

namespace trelva::server {

QString stripTrailingSlashes(QString url) {
    while (url.endsWith(QLatin1Char('/'))) {
        url.chop(1);
    }
    return url;
}

std::optional<QString> normalizeServerAddress(const QString& typed) {
    const QString text = typed.trimmed();
    if (text.isEmpty() || text.size() > kMaxServerAddressLength) {
        return std::nullopt;
    }
    QUrl url(text, QUrl::StrictMode);
    // Text without a scheme, such as "shop.example", parses as a relative URL and stops here. A
    // bare closing "?" or "#" counts as empty and passes, but is lost when the address is rebuilt
    // from its parts below.
    if (!url.isValid() || url.isRelative() || url.host().isEmpty() || !url.userName().isEmpty() ||
        !url.password().isEmpty() || !url.query().isEmpty() || !url.fragment().isEmpty()) {
        return std::nullopt;
    }
    const QString scheme = url.scheme();
    const QString host = url.host();
    const bool plainAllowed = host == u"localhost" || host == u"127.0.0.1";
    if (scheme != u"https" && !(scheme == u"http" && plainAllowed)) {
        return std::nullopt;
    }
    if (url.port() == (scheme == u"https" ? 443 : 80)) {
        url.setPort(-1);
    }
    url = url.adjusted(QUrl::NormalizePathSegments);
    return scheme + QStringLiteral("://") + url.authority(QUrl::FullyEncoded) +
           stripTrailingSlashes(url.path(QUrl::FullyEncoded));
}

ServerAddress::ServerAddress(const QString& defaultUrl, QObject* parent)
    : QObject(parent), m_url(stripTrailingSlashes(defaultUrl)) {}

void ServerAddress::set(const QString& url) {
    if (url == m_url) {
        return;
    }
    // Stored before the signal, so that a handler reading url() gets the new address.
    m_url = url;
    Q_EMIT snapshotChanged();
}

QCoro::Task<std::optional<QString>> loadServerAddress(storage::LocalDatabase& database) {
    QString key(kServerUrlKey);
    const std::optional<QJsonValue> stored = co_await database.kvGet(std::move(key));
    if (!stored || !stored->isString()) {
        co_return std::nullopt;
    }
    co_return normalizeServerAddress(stored->toString());
}

QCoro::Task<> saveServerAddress(storage::LocalDatabase& database, QString url) {
    QString key(kServerUrlKey);
    QJsonValue value(std::move(url));
    co_await database.kvSet(std::move(key), std::move(value));
}

QCoro::Task<> restoreServerAddress(storage::LocalDatabase& database, ServerAddress& address,
                                   core::Logger& logger) {
    try {
        if (const auto stored = co_await loadServerAddress(database)) {
            address.set(*stored);
        }
    } catch (const std::exception& error) {
        logger.warn(QStringLiteral("não foi possível ler o endereço do servidor; usando o padrão"),
                    QJsonObject{{QStringLiteral("reason"), QString::fromUtf8(error.what())}});
    }
}

}  // namespace trelva::server
