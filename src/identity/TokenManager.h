#pragma once

#include <qcorotask.h>

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "core/Lifetime.h"
#include "core/SingleFlight.h"
#include "domain/Operations.h"
#include "server/ApiClient.h"

namespace trelva::core {
class Clock;
}
namespace trelva::storage {
class SecureStore;
}
namespace trelva::core {
class Logger;
}

namespace trelva::identity {

// Secure-store key of the stored session.
inline constexpr QLatin1StringView kSessionKey{"session"};

// The operator the tokens belong to.
struct SessionOwner {
    QString operatorCode;
    QString userId;
    bool operator==(const SessionOwner&) const = default;
};

enum class TokenState { None, Active, Expired };
QLatin1StringView tokenStateName(TokenState state);

// The refresh token as kept across restarts; the access token is never stored.
struct StoredSession {
    QString operatorCode;
    QString userId;
    QString refreshToken;
    QString refreshTokenExpiresAt;

    static constexpr domain::wire::Members members = domain::wire::Members::Open;
    static void fields(auto& io, auto& r) {
        namespace wire = domain::wire;
        io("operatorCode", r.operatorCode, wire::string);
        io("userId", r.userId, wire::string);
        io("refreshToken", r.refreshToken,
           wire::stringLength(16, std::numeric_limits<qsizetype>::max()));
        io("refreshTokenExpiresAt", r.refreshTokenExpiresAt, wire::timestamp);
    }
    static std::expected<StoredSession, domain::ValidationError> fromJson(const QJsonValue& json) {
        return domain::wire::decode<StoredSession>(json);
    }
    QJsonObject toJson() const { return domain::wire::writeRecord(*this); }
};

// The operator's server session: the access token in memory only, the refresh token in memory
// and in the secure store, renewed shortly before the access token runs out or when the server
// rejects it. Secure-store failures are logged and never reach the callers.
class TokenManager final : public QObject, public server::TokenProvider {
    Q_OBJECT

public:
    using RefreshRequest = std::function<QCoro::Task<domain::RefreshAnswer>(QString)>;
    static constexpr qint64 kDefaultRefreshSkewMs = 60'000;

    TokenManager(storage::SecureStore& secureStore, RefreshRequest refreshRequest,
                 const core::Clock& clock, core::Logger& logger,
                 qint64 refreshSkewMs = kDefaultRefreshSkewMs, QObject* parent = nullptr);

    TokenState state() const { return m_state; }
    const std::optional<SessionOwner>& owner() const { return m_owner; }

    QCoro::Task<> begin(domain::AuthTokens tokens, SessionOwner owner);
    QCoro::Task<> clear();
    // True when a session is active afterwards; another operator's stored session stays.
    QCoro::Task<bool> tryResume(SessionOwner owner);
    // Single flight: concurrent callers share one refresh request.
    QCoro::Task<bool> refresh();

    QCoro::Task<std::optional<QString>> getAccessToken() override;
    QCoro::Task<bool> onUnauthorized(domain::ErrorCode code) override;

Q_SIGNALS:
    // Only on a real change of state().
    void stateChanged();

private:
    QCoro::Task<bool> refreshOnce();
    void install(const domain::AuthTokens& tokens);
    QCoro::Task<> storeSession();
    QCoro::Task<> forget();
    QCoro::Task<> expire();
    QCoro::Task<std::optional<StoredSession>> readStoredSession();
    QCoro::Task<> deleteStoredSession(QString failureMessage);
    void setState(TokenState state);

    storage::SecureStore& m_secureStore;
    RefreshRequest m_refreshRequest;
    const core::Clock& m_clock;
    core::Logger& m_logger;
    qint64 m_refreshSkewMs;

    std::optional<QString> m_accessToken;
    qint64 m_accessExpiryMs = 0;
    std::optional<QString> m_refreshToken;
    qint64 m_refreshExpiryMs = 0;
    std::optional<SessionOwner> m_owner;
    TokenState m_state = TokenState::None;
    // Bumped whenever the session is replaced or forgotten, so a refresh answer that arrives
    // afterwards is not installed over it.
    quint64 m_generation = 0;
    core::SingleFlight<bool> m_refreshFlight;
    core::LifetimeGuard m_lifetime;
};

}  // namespace trelva::identity
