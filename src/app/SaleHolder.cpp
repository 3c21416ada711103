/*
 * Moves the sale phase between its screens according to the cash session held by the desk. The
 * constructor wires the sale model's signals and starts readSession; once that has stored what it
 * read, showSession picks the opening or the sale screen. The views report back through the
 * invokable methods, which act on the desk, the sale model or the screen name.
 */
#include "SaleHolder.h"

#include <QPointer>

#include "AppServices.h"
#include "cash/CashSessionService.h"
#include "core/Detach.h"
#include "core/Logger.h"
#include "core/Timestamp.h"
#include "sync/SettingsStore.h"

namespace trelva::app {

namespace {

cash::CashOperator cashOperator(const domain::OperatorInfo& who) {
    return {who.userId, who.name, QStringList(who.permissions.begin(), who.permissions.end())};
}

}  // namespace

SaleHolder::SaleHolder(AppServices& services, const Login& login,
                       std::function<void()> switchOperator, QObject* parent)
    : QObject(parent),
      m_catalog(*services.catalog),
      m_desk({*services.cash, *services.settings, *services.sync},
             {login.device.deviceId, login.device.terminalName, login.timeZone,
              cashOperator(login.session.operatorInfo)}),
      m_sale(m_catalog, *services.clock, *services.timers,
             [&settings = *services.settings] {
                 // Read at each call rather than copied, so the model sees a changed limit the
                 // next time it asks.
                 return settings.values().discount.maxPercentWithoutApproval;
             }),
      m_switchOperator(std::move(switchOperator)),
      m_logger(*services.logger),
      m_saleSession{.timeZone = login.timeZone,
                    .offlineLogin = login.session.mode == identity::LoginMode::Offline,
                    .operatorMayDiscount = login.session.operatorInfo.hasPermission(
                        domain::permissions::saleDiscount)} {
    connect(&m_sale, &sales::SaleScreenModel::closingRequested, this,
            [this] { setScreen(QStringLiteral("closing")); });
    connect(&m_sale, &sales::SaleScreenModel::logoutRequested, this,
            [this] { m_switchOperator(); });
    // Payment arrives with the sale workspace.
    connect(&m_sale, &sales::SaleScreenModel::paymentRequested, this,
            [this] { m_sale.showNotice(m_messages.text(QStringLiteral("pdv:sale.comingSoon"))); });
    // Last in the constructor because a QCoro task runs at once up to its first suspension, so it
    // may already change the screen before the constructor returns.
    core::detach(readSession());
}

QCoro::Task<> SaleHolder::readSession() {
    // The holder can be destroyed while the read is suspended. self then turns null, and no member
    // may be touched.
    const QPointer<SaleHolder> self(this);
    const QString deviceId = m_desk.terminal().deviceId;
    std::optional<cash::CashSession> session;
    try {
        session = co_await m_desk.cash().current(deviceId);
    } catch (const std::exception& error) {
        // The opening screen follows; opening returns a session that turns out to be open.
        if (self) {
            m_logger.warn(QStringLiteral("falha ao ler o caixa aberto"),
                          core::reasonContext(error));
        }
    }
    if (!self) {
        co_return;
    }
    m_desk.setSession(std::move(session));
    showSession();
}

void SaleHolder::showSession() {
    const auto& session = m_desk.session();
    if (!session) {
        setScreen(QStringLiteral("opening"));
        return;
    }
    // A copy: the login's fixed facts stay in m_saleSession, and each cash session adds its own
    // operator and opening time. A time that cannot be parsed becomes 0.
    auto info = m_saleSession;
    info.cashOpenedBy = session->operatorName;
    info.cashOpenedAtMs = core::parseIsoUtc(session->openedAt).value_or(0);
    m_sale.setSession(std::move(info));
    setScreen(QStringLiteral("sale"));
}

// Relies on the desk already holding the new session; with none there, the opening screen stays.
void SaleHolder::cashOpened() {
    showSession();
}

// Does not go through showSession, so the sale model keeps the session it already has.
void SaleHolder::closingLeft() {
    setScreen(QStringLiteral("sale"));
}

void SaleHolder::cashClosed() {
    m_desk.setSession(std::nullopt);
    showSession();
}

void SaleHolder::movementRecorded(const QString& notice) {
    m_sale.closeDialog();
    m_sale.showNotice(notice);
}

void SaleHolder::movementCancelled() {
    m_sale.closeDialog();
}

void SaleHolder::requestSwitchOperator() {
    if (m_screen == QLatin1String("sale")) {
        // The model decides here: on this path the switch happens only if it emits
        // logoutRequested, connected in the constructor.
        m_sale.functionKey(QStringLiteral("switchOperator"));
    } else {
        m_switchOperator();
    }
}

void SaleHolder::setScreen(const QString& screen) {
    if (screen != m_screen) {
        m_screen = screen;
        Q_EMIT screenChanged();
    }
}

}  // namespace trelva::app
