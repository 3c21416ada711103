#pragma once

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <memory>
#include <optional>

#include "BackOffice.h"
#include "BackOfficeServer.h"
#include "core/Clock.h"
#include "core/IdFactory.h"
#include "core/Random.h"
#include "core/Timers.h"
#include "domain/FiscalDocument.h"
#include "support/FakeTime.h"

namespace trelva::backoffice::testing {

// One answer as a terminal sees it over loopback HTTP.
struct Answer {
    int status = 0;
    QByteArray body;
    QJsonObject json;
    QByteArray retryAfter;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;

    QString code() const { return json.value("code").toString(); }
};

struct Terminal {
    QString deviceId;
    QString deviceSecret;
    QString accessToken;
    QString refreshToken;
    QString userId;
};

inline const QString kAdminToken = QStringLiteral("admin-token-for-tests");
inline const QString kCashier = QStringLiteral("101");
inline const QString kCashierPin = QStringLiteral("482915");
inline const QString kSupervisor = QStringLiteral("201");
inline const QString kSupervisorPin = QStringLiteral("736204");

// A seeded back office on a free loopback port, with a fake clock and fake timers.
class BackOfficeFixture : public ::testing::Test {
protected:
    void SetUp() override;
    // The seeded back office on m_stateFolder and its server; SetUp calls it, and a test
    // calls it again after resetting both to restart on the same folder.
    void openBackOffice();

    QNetworkReply* start(const QByteArray& method, const QString& pathAndQuery,
                         const std::optional<QByteArray>& body = std::nullopt,
                         const QString& token = {});
    Answer finish(QNetworkReply* reply);
    Answer call(const QByteArray& method, const QString& pathAndQuery,
                const std::optional<QJsonObject>& body = std::nullopt, const QString& token = {});
    Answer admin(const QByteArray& method, const QString& path,
                 const std::optional<QJsonObject>& body = std::nullopt);

    Terminal pairTerminal();
    // Pairs a terminal and logs the operator in.
    Terminal login(const QString& code = kCashier, const QString& pin = kCashierPin);
    Answer loginAnswer(const Terminal& terminal, const QString& code, const QString& pin);
    Answer push(const Terminal& terminal, const QJsonArray& events);
    QString now() const;

    core::FakeClock m_clock{1'765'800'000'000};
    core::FakeTimers m_timers;
    core::SystemRandom m_random;
    core::UuidV7Factory m_ids{m_clock, m_random};
    QString m_stateFolder;  // empty: in memory
    std::unique_ptr<BackOffice> m_backOffice;
    std::unique_ptr<BackOfficeServer> m_server;
    QNetworkAccessManager m_network;
    QString m_base;
};

// Outbox events as a terminal pushes them.
QJsonObject wireEvent(const QString& id, const char* type, const QJsonObject& payload,
                      const QString& clientTs);
QJsonObject cashOpened(const QString& sessionId, qint64 cents, const QString& userId,
                       const QString& at);
QJsonObject cashMovement(const QString& id, const QString& sessionId, const char* type,
                         qint64 cents, const QString& userId, const QString& at,
                         const std::optional<QString>& approvedBy = std::nullopt);
// One line of `quantity` units of a seeded product at its price, paid in cash.
QJsonObject saleCompleted(const QString& id, const QString& sessionId, const QString& userId,
                          const QString& at, const char* fiscalMode = "normal",
                          int productIndex = 0, double quantity = 2, qint64 unitCents = 449,
                          qint64 saleDiscountCents = 0);
// The sale's note number 7 in the status given, as a server could send it (a rejection with
// its reason), for the answers the development back office never gives by itself.
domain::FiscalDocument fiscalNote(const QString& saleId, domain::FiscalStatus status);

}  // namespace trelva::backoffice::testing
