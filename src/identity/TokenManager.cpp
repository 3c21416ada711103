/*
 * Keeps one operator's tokens usable, from sign-in or resumption through renewal to expiry.
 * begin() and tryResume() fill the in-memory session, getAccessToken() and onUnauthorized() renew
 * it on demand, and clear() and expire() wipe it. Renewals meet in refreshOnce(), which compares
 * m_generation before and after its request, because the session can change while a coroutine is
 * suspended. Memory is updated before the secure store, and the state is announced after it.
 */
#include "TokenManager.h"

#include "core/Clock.h"
#include "core/Json.h"
#include "core/Logger.h"
#include "core/Timestamp.h"
#include "server/ApiError.h"
#include "storage/SecureStore.h"

namespace trelva::identity {

QLatin1StringView tokenStateName(TokenState state) {
    switch (state) {
        case TokenState::None:
            return QLatin1StringView("none");
        case TokenState::Active:
            return QLatin1StringView("active");
        case TokenState::Expired:
            return QLatin1StringView("expired");
    }
    return {};
}

TokenManager::TokenManager(storage::SecureStore& secureStore, RefreshRequest refreshRequest,
                           const core::Clock& clock, core::Logger& logger, qint64 refreshSkewMs,
                           QObject* parent)
    : QObject(parent),
      m_secureStore(secureStore),
      m_refreshRequest(std::move(refreshRequest)),
      m_clock(clock),
      m_logger(logger),
      m_refreshSkewMs(refreshSkewMs) {}

void TokenManager::setState(TokenState state) {
    if (m_state == state) {
        return;
    }
    m_state = state;
    Q_EMIT stateChanged();
}

// A timestamp that cannot be parsed becomes 0, which counts as long past: a bad access expiry
// makes the next getAccessToken() renew, a bad refresh expiry makes the next refresh end the
// session. Owner and generation are left to the caller.
void TokenManager::install(const domain::AuthTokens& tokens) {
    m_accessToken = tokens.accessToken;
    m_accessExpiryMs = core::parseIsoUtc(tokens.accessTokenExpiresAt).value_or(0);
    m_refreshToken = tokens.refreshToken;
    m_refreshExpiryMs = core::parseIsoUtc(tokens.refreshTokenExpiresAt).value_or(0);
}

QCoro::Task<> TokenManager::begin(domain::AuthTokens tokens, SessionOwner owner) {
    // Bumped before the first wait, so a refresh already under way for the former session finds a
    // different number and drops its answer.
    ++m_generation;
    install(tokens);
    m_owner = std::move(owner);
    co_await storeSession();
    setState(TokenState::Active);
}

QCoro::Task<> TokenManager::storeSession() {
    if (!m_refreshToken || !m_owner) {
        co_return;
    }
    const StoredSession session{m_owner->operatorCode, m_owner->userId, *m_refreshToken,
                                core::toIsoUtc(m_refreshExpiryMs)};
    try {
        co_await m_lifetime.guard(m_secureStore.set(
            QString(kSessionKey), QString::fromUtf8(core::toJsonText(session.toJson()))));
        // C++ does not allow co_await inside a catch handler, so success returns here and a failed
        // write falls through to the removal below.
        co_return;
    } catch (const std::exception& error) {
        m_logger.error(QStringLiteral("falha ao gravar o refresh token; removendo o antigo"),
                       core::reasonContext(error));
    }
    // No outdated refresh token may stay behind.
    co_await deleteStoredSession(QStringLiteral("falha ao remover o refresh token antigo"));
}

QCoro::Task<> TokenManager::deleteStoredSession(QString failureMessage) {
    try {
        co_await m_lifetime.guard(m_secureStore.remove(QString(kSessionKey)));
    } catch (const std::exception& error) {
        m_logger.error(failureMessage, core::reasonContext(error));
    }
}

// Memory is wiped before the wait, so a caller that runs during the removal already finds no
// token. The state is left to clear() and expire(), which differ only in the one they set.
QCoro::Task<> TokenManager::forget() {
    ++m_generation;
    m_accessToken.reset();
    m_accessExpiryMs = 0;
    m_refreshToken.reset();
    m_refreshExpiryMs = 0;
    m_owner.reset();
    co_await deleteStoredSession(QStringLiteral("falha ao apagar a sessão guardada"));
}

QCoro::Task<> TokenManager::clear() {
    co_await forget();
    setState(TokenState::None);
}

QCoro::Task<> TokenManager::expire() {
    co_await forget();
    setState(TokenState::Expired);
}

QCoro::Task<std::optional<QString>> TokenManager::getAccessToken() {
    if (!m_accessToken) {
        co_return std::nullopt;
    }
    // With the default skew of 60,000 ms, a token with 90,000 ms left is returned as it is, while
    // one with 60,000 ms or less is renewed first.
    if (m_accessExpiryMs - m_clock.nowMs() > m_refreshSkewMs) {
        co_return std::optional<QString>(m_accessToken);
    }
    co_await refresh();
    // The result of refresh() is not consulted: after a network failure the old token still serves
    // until its real expiry, say for its last 45,000 ms. If the session ended, the token is gone
    // and the caller gets nothing.
    if (m_accessToken && m_accessExpiryMs > m_clock.nowMs()) {
        co_return std::optional<QString>(m_accessToken);
    }
    co_return std::nullopt;
}

QCoro::Task<bool> TokenManager::onUnauthorized(domain::ErrorCode code) {
    // A revoked session ends without a refresh attempt; other codes get one, and true means new
    // tokens are installed.
    if (code == domain::ErrorCode::SessionRevoked) {
        co_await expire();
        co_return false;
    }
    co_return co_await refresh();
}

QCoro::Task<bool> TokenManager::refresh() {
    return m_refreshFlight.run([this] { return refreshOnce(); });
}

QCoro::Task<bool> TokenManager::refreshOnce() {
    if (!m_refreshToken || !m_owner) {
        co_return false;
    }
    // A refresh token past its own expiry ends the session without a request.
    if (m_refreshExpiryMs <= m_clock.nowMs()) {
        co_await expire();
        co_return false;
    }
    const quint64 generation = m_generation;
    std::optional<domain::RefreshAnswer> answer;
    bool sessionOver = false;
    try {
        answer = co_await m_lifetime.guard(m_refreshRequest(*m_refreshToken));
    } catch (const server::ApiError& error) {
        // Only a 401 or a session-over code ends the session. The verdict is kept in a flag
        // because expire() has to be awaited outside the handler.
        sessionOver = error.status() == 401 || server::isSessionOver(error.code());
    } catch (const std::exception&) {
        // Network, time-out, server fault: a later attempt may still succeed.
    }
    // Must come before the outcome is looked at: a late refusal for the old session would
    // otherwise expire the new one.
    if (generation != m_generation) {
        co_return false;  // the session was replaced or forgotten meanwhile
    }
    if (!answer) {
        if (sessionOver) {
            co_await expire();
        }
        co_return false;
    }
    // An answer without tokens ends the session just as a refusal does.
    if (!answer->tokens) {
        co_await expire();
        co_return false;
    }
    // The generation stays the same, since a renewal continues the same session.
    install(*answer->tokens);
    co_await storeSession();
    setState(TokenState::Active);
    co_return true;
}

// A missing entry simply gives nothing. One that cannot be read, is not JSON or does not decode as
// a StoredSession is also deleted, so it is not met again at the next attempt.
QCoro::Task<std::optional<StoredSession>> TokenManager::readStoredSession() {
    std::optional<QString> stored;
    bool unreadable = false;
    try {
        stored = co_await m_lifetime.guard(m_secureStore.get(QString(kSessionKey)));
    } catch (const std::exception& error) {
        m_logger.warn(QStringLiteral("sessão guardada ilegível"), core::reasonContext(error));
        unreadable = true;
    }
    // The flag separates a failed read from an absent entry; both leave stored empty, but only the
    // failed read goes on to the deletion.
    if (!stored && !unreadable) {
        co_return std::nullopt;
    }
    std::optional<StoredSession> session;
    if (stored) {
        if (const auto json = core::parseJson(stored->toUtf8())) {
            if (auto parsed = StoredSession::fromJson(*json)) {
                session = std::move(*parsed);
            }
        } else {
            m_logger.warn(QStringLiteral("sessão guardada ilegível"));
        }
    }
    if (!session) {
        co_await deleteStoredSession(QStringLiteral("falha ao apagar a sessão guardada"));
        co_return std::nullopt;
    }
    co_return std::move(*session);
}

QCoro::Task<bool> TokenManager::tryResume(SessionOwner owner) {
    if (m_state == TokenState::Active) {
        co_return true;
    }
    const auto stored = co_await readStoredSession();
    if (!stored || stored->operatorCode != owner.operatorCode || stored->userId != owner.userId) {
        co_return false;
    }
    const qint64 expiry = core::parseIsoUtc(stored->refreshTokenExpiresAt).value_or(0);
    // An expiry that cannot be parsed was turned into 0 above, so it is removed here as expired.
    if (expiry <= m_clock.nowMs()) {
        co_await deleteStoredSession(QStringLiteral("falha ao apagar a sessão guardada"));
        co_return false;
    }
    ++m_generation;
    m_refreshToken = stored->refreshToken;
    m_refreshExpiryMs = expiry;
    m_owner = std::move(owner);
    // Only the refresh token was stored, so the session has no access token until refresh()
    // succeeds. After a network failure this returns false but keeps the refresh token in memory,
    // and a later refresh() can still succeed.
    m_accessToken.reset();
    m_accessExpiryMs = 0;
    co_return co_await refresh();
}

}  // namespace trelva::identity
