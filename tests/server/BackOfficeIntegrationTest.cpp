/*
 * Runs pairing, login, catalogue pull, sale push, fiscal document, token refresh and logout
 * against a live server process. The fixture picks a port, starts the process, reads the pairing
 * code from its printed banner and gives the client a token holder; the process is killed after
 * each test. A test begins with pairAndLogin, which turns that code into device credentials and
 * those into an access token, and later bearer calls take the token from the shared holder.
 * Nothing renews the token by itself, so a test that refreshes must store the new one.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>

#include "core/Clock.h"
#include "core/IdFactory.h"
#include "core/Random.h"
#include "core/Timers.h"
#include "core/Timestamp.h"
#include "server/Endpoints.h"
#include "support/Await.h"

// The nine operations' main paths against the real development back office, started as a
// separate process on a free loopback port with its demonstration data.
namespace trelva::server {
namespace {

using trelva::testing::await;

// These must match an operator in the seeded data, or the login that every test starts with fails.
const QString kCashier = QStringLiteral("101");
const QString kCashierPin = QStringLiteral("482915");

// A holder the tests fill by hand. It stays empty until the login, and a bearer call made before
// that fails in the client without reaching the server.
class SessionTokens final : public TokenProvider {
public:
    std::optional<QString> accessToken;
    QCoro::Task<std::optional<QString>> getAccessToken() override {
        co_return std::optional<QString>(accessToken);  // a copy: GCC 12 moves a co_returned member
    }
    // Answering false means nothing was renewed, so the client does not repeat the call and the
    // 401 reaches the test.
    QCoro::Task<bool> onUnauthorized(domain::ErrorCode) override { co_return false; }
};

// Listening on port 0 lets the system choose a free port. The probe closes when it goes out of
// scope, which frees the port for the server process to bind.
quint16 freeLoopbackPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

class BackOfficeIntegration : public ::testing::Test {
protected:
    // The pairing code is known only from the process's standard output, so nothing can be paired
    // until the banner has been read.
    void SetUp() override {
        m_process.setProgram(QStringLiteral(TRELVA_BACKOFFICE_EXE));
        m_process.setArguments({QStringLiteral("--listen"),
                                QStringLiteral("127.0.0.1:%1").arg(m_port),
                                QStringLiteral("--seed")});
        m_process.start();
        const QRegularExpression code(QStringLiteral("pareamento: (\\S+)"));
        QByteArray banner;
        // Output may arrive in pieces, so it is gathered and the whole text is searched again
        // after each one. The loop ends when the code is found, or when waitForReadyRead returns
        // false because 10 s went by without output or the process ended.
        while (!code.match(QString::fromUtf8(banner)).hasMatch() &&
               m_process.waitForReadyRead(10'000)) {
            banner += m_process.readAllStandardOutput();
        }
        const auto match = code.match(QString::fromUtf8(banner));
        // A fatal failure here makes the test framework skip the test body but still run TearDown.
        // The message shows what the process printed on both channels.
        ASSERT_TRUE(match.hasMatch())
            << banner.toStdString() << m_process.readAllStandardError().toStdString();
        m_pairingCode = match.captured(1);
        m_api.useTokens(&m_tokens);
    }
    void TearDown() override {
        // The wait after the kill makes sure that the process is gone before its QProcess is
        // destroyed.
        m_process.kill();
        m_process.waitForFinished();
    }

    // Pairs this terminal and logs the cashier in.
    domain::LoginAnswer pairAndLogin() {
        domain::PairingRequest pairing;
        pairing.code = m_pairingCode;
        pairing.name = QStringLiteral("Caixa de teste");
        const domain::PairingAnswer device = await(m_endpoints.pairDevice(pairing));
        // The login needs the id and secret that the pairing answer has just issued, so the two
        // calls cannot change places.
        const domain::LoginAnswer login =
            await(m_endpoints.operatorLogin({.deviceId = device.deviceId,
                                             .deviceSecret = device.deviceSecret,
                                             .operatorCode = kCashier,
                                             .pin = kCashierPin}));
        // From here on bearer calls carry this token.
        m_tokens.accessToken = login.tokens.accessToken;
        return login;
    }
    QString newId() { return m_ids.newId(); }
    QString now() const { return core::toIsoUtc(m_clock.nowMs()); }

    // Members are built in the order they are declared, and the order matters: the port feeds the
    // connect policy, the clock and random source feed the id factory, and the transport, client
    // and endpoints each build on the one before.
    quint16 m_port = freeLoopbackPort();
    QProcess m_process;
    QString m_pairingCode;
    QNetworkAccessManager m_network;
    core::QtTimers m_timers;
    core::SystemClock m_clock;
    core::SystemRandom m_random;
    core::UuidV7Factory m_ids{m_clock, m_random};
    // The policy has to name the chosen port, as the default one would refuse plain HTTP to it.
    HttpTransport m_transport{m_network, m_timers, ConnectPolicy{m_port}};
    ApiClient m_api{m_transport, m_clock, {.baseUrl = [this] {
                        return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
                    }}};
    SessionTokens m_tokens;
    Endpoints m_endpoints{m_api};
};

TEST_F(BackOfficeIntegration, PairsAndLogsTheOperatorIn) {
    const domain::LoginAnswer login = pairAndLogin();
    EXPECT_FALSE(login.tokens.accessToken.isEmpty());
    EXPECT_TRUE(login.operatorInfo.hasPermission(domain::permissions::pdvAccess));
}

TEST_F(BackOfficeIntegration, BootstrapsAndPullsTheCatalogue) {
    const domain::LoginAnswer login = pairAndLogin();
    const domain::BootstrapAnswer bootstrap = await(m_endpoints.bootstrap());
    EXPECT_EQ(bootstrap.store.id, login.store.id);
    const domain::PullAnswer page = await(m_endpoints.syncPull(std::nullopt, 200));
    EXPECT_FALSE(page.changes.isEmpty());
    EXPECT_FALSE(page.nextCursor.isEmpty());
}

TEST_F(BackOfficeIntegration, PushesASaleAndGetsItsNfce) {
    const domain::LoginAnswer login = pairAndLogin();
    std::optional<QJsonObject> price;
    // Walks the catalogue page by page, from no cursor at first and then from each page's
    // nextCursor, until a price turns up. Without the check on hasMore, a catalogue with no price
    // would keep the loop going.
    for (std::optional<QString> cursor; !price;) {
        const domain::PullAnswer page = await(m_endpoints.syncPull(cursor, 200));
        for (const auto& change : page.changes) {
            // A change can come without data, as a delete does, so data is checked before use. The
            // first price found is kept.
            if (change.entity == domain::PullEntity::Price && change.data && !price) {
                price = change.data;
            }
        }
        ASSERT_TRUE(price || page.hasMore) << "no price in the catalogue";
        cursor = page.nextCursor;
    }
    const qint64 cents = price->value(u"amountCents").toInteger();
    // The ids are made here and not by the server, so the sale can name its cash session, and the
    // fiscal calls can name the sale, without waiting for an answer.
    const QString session = newId();
    const QString sale = newId();
    const QString userId = login.operatorInfo.userId;
    const QJsonObject opened{{"id", session},
                             {"openingAmountCents", 0},
                             {"operatorUserId", userId},
                             {"openedAt", now()}};
    // The amounts have to agree with each other. At a price of 1990 cents, one unit gives a line
    // total of 1990, no discount leaves a sale total of 1990, and a cash payment of 1990 leaves 0
    // change. Product and price list come from the same price record, so the line matches the list
    // it is priced from.
    const QJsonObject completed{
        {"id", sale},
        {"cashSessionId", session},
        {"items", QJsonArray{QJsonObject{{"productId", price->value(u"productId")},
                                         {"quantity", 1},
                                         {"unitPriceCents", cents},
                                         {"totalCents", cents},
                                         {"priceListId", price->value(u"priceListId")}}}},
        {"discountCents", 0},
        {"totalCents", cents},
        {"payments",
         QJsonArray{QJsonObject{{"method", "cash"}, {"amountCents", cents}, {"changeCents", 0}}}},
        {"fiscalMode", "normal"},
        {"operatorUserId", userId},
        {"completedAt", now()}};
    // The opening goes before the sale because the sale refers to that cash session.
    const domain::PushAnswer pushed = await(m_endpoints.syncPush(
        {domain::WireEvent{
             .id = newId(), .type = "cash.opened", .clientTs = now(), .payload = opened},
         domain::WireEvent{
             .id = newId(), .type = "sale.completed", .clientTs = now(), .payload = completed}}));
    // value(0) gives a default entry when the rejected list is empty, so building the message
    // cannot run past its end.
    ASSERT_EQ(pushed.accepted.size(), 2) << pushed.rejected.value(0).message.toStdString();

    const domain::FiscalDocument document = await(m_endpoints.emitNfce(sale));
    EXPECT_EQ(document.saleId, sale);
    const domain::DocumentPage documents = await(m_endpoints.fiscalDocuments(sale));
    ASSERT_EQ(documents.items.size(), 1);
    EXPECT_EQ(documents.items.first().accessKey, document.accessKey);
}

TEST_F(BackOfficeIntegration, RefreshesAndLogsOut) {
    const domain::LoginAnswer login = pairAndLogin();
    // The refresh answer may come without tokens, which is why they are checked before they are
    // read.
    const domain::RefreshAnswer refreshed = await(m_endpoints.refresh(login.tokens.refreshToken));
    ASSERT_TRUE(refreshed.tokens);
    // Logout and the call after it have to use the refreshed token, since the holder still has the
    // one from the login.
    m_tokens.accessToken = refreshed.tokens->accessToken;
    await(m_endpoints.logout());
    try {
        await(m_endpoints.bootstrap());
        // FAIL records the failure and returns; it does not throw, so the handler below sees only
        // what the call itself threw.
        FAIL() << "the session outlived its logout";
    } catch (const ApiError& error) {
        EXPECT_EQ(error.status(), 401);
        EXPECT_TRUE(isSessionOver(error.code())) << error.what();
    }
}

}  // namespace
}  // namespace trelva::server
