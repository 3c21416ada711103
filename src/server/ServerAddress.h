#pragma once

#include <qcorotask.h>

#include <QLatin1StringView>
#include <QObject>
#include <QString>
#include <optional>

namespace trelva::storage {
class LocalDatabase;
}
namespace trelva::core {
class Logger;
}

namespace trelva::server {

inline constexpr qsizetype kMaxServerAddressLength = 200;
// Key of the stored address in the local database's key-value store.
inline constexpr QLatin1StringView kServerUrlKey{"server.url"};

// The typed address as the terminal keeps it (origin, then the path without trailing slashes),
// or nothing when it is not acceptable: https with any host, http only for localhost and
// 127.0.0.1, no user, password, query or fragment, at most 200 characters once trimmed.
std::optional<QString> normalizeServerAddress(const QString& typed);

// The address without its trailing slashes.
QString stripTrailingSlashes(QString url);

// The current base address of the back office. The HTTP client, the network monitor and the
// status bar read it at each use; snapshotChanged follows every real change.
class ServerAddress : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString url READ url NOTIFY snapshotChanged)

public:
    explicit ServerAddress(const QString& defaultUrl, QObject* parent = nullptr);

    const QString& url() const { return m_url; }
    const QString& snapshot() const { return m_url; }
    // Notifies only when the address differs from the current one.
    void set(const QString& url);

Q_SIGNALS:
    void snapshotChanged();

private:
    QString m_url;
};

// The stored address, when there is one that still passes the check. Storage failures
// propagate.
QCoro::Task<std::optional<QString>> loadServerAddress(storage::LocalDatabase& database);
QCoro::Task<> saveServerAddress(storage::LocalDatabase& database, QString url);

// Start-up: takes the stored address when there is one; a failure to read it is logged and
// the current (default) address stays.
QCoro::Task<> restoreServerAddress(storage::LocalDatabase& database, ServerAddress& address,
                                   core::Logger& logger);

}  // namespace trelva::server
