/*
 * Joins the cash desk, the sale screen, the payment and the receipts of one login, and decides
 * which screen shows. The models ask by signals, wired in the constructor, and the slots here
 * answer by moving the cart and the session between them. Reading the cash session comes first and
 * leads to the opening or the sale screen. The cart belongs to the sale screen: paying hands a
 * copy to the payment, whose changes are copied back. One sale id spans the attempts to pay for a
 * cart and is dropped when the sale completes. Network and sync changes set off a fiscal check on
 * the side.
 */
#include "SaleWorkspace.h"

#include <QHash>
#include <QPointer>

#include "cash/CashSessionService.h"
#include "catalog/CatalogStore.h"
#include "core/Detach.h"
#include "core/Logger.h"
#include "core/Timestamp.h"
#include "fiscal/FiscalService.h"
#include "sales/ReceiptPrinter.h"
#include "sales/SaleService.h"
#include "server/NetworkMonitor.h"
#include "sync/SettingsStore.h"
#include "sync/SyncEngine.h"

namespace trelva::sales {

namespace {

cash::CashOperator cashOperator(const domain::OperatorInfo& who) {
    return {who.userId, who.name, who.permissions};
}

}  // namespace

// The login parameter is moved into m_login, so the other initialisers read m_login and never the
// parameter. Members are initialised in the order of their declaration, not of this list, so
// m_login has to be declared ahead of those that read it.
SaleWorkspace::SaleWorkspace(Services services, Login login, std::function<void()> switchOperator,
                             QObject* parent)
    : QObject(parent),
      m_services(services),
      m_login(std::move(login)),
      m_catalog(services.catalog, services.logger),
      m_desk({services.cash, services.settings, services.sync, services.logger},
             {m_login.device.deviceId, m_login.device.terminalName, m_login.timeZone,
              cashOperator(m_login.session.operatorInfo)}),
      m_sale(
          m_catalog, services.clock, services.timers,
          [&settings = services.settings] {
              // Read at the time of the call, so a changed limit counts from the next discount
              // without rebuilding the screen.
              return settings.values().discount.maxPercentWithoutApproval;
          },
          services.logger),
      m_payment({.sales = services.sales,
                 .cardTerminal = services.cardTerminal,
                 .pixProvider = services.pixProvider,
                 .fiscalMode = [&fiscal = services.fiscal] { return fiscal.mode(); },
                 .cloudReachable =
                     [&network = services.network] { return network.snapshot().cloudReachable; },
                 .clock = services.clock,
                 .timers = services.timers,
                 .logger = services.logger}),
      m_receipts(services.sales, services.fiscal, services.logger),
      m_shiftSales(services.sales, services.fiscal, m_desk, m_login.device.deviceId,
                   services.logger),
      m_switchOperator(std::move(switchOperator)),
      m_saleSession{.timeZone = m_login.timeZone,
                    .offlineLogin = m_login.session.mode == identity::LoginMode::Offline,
                    .operatorMayDiscount = m_login.session.operatorInfo.hasPermission(
                        domain::permissions::saleDiscount)} {
    m_desk.setDevices({.drawer = services.drawer, .reports = services.cashReports});
    m_desk.setStoreName(m_login.storeName);
    connect(&m_desk, &cash::CashDesk::drawerFailed, &m_sale, &SaleScreenModel::showNotice);
    m_sale.setScaleLabels(services.scaleLabels);
    m_sale.setScale(services.scale);
    // The partial reading is offered in the shift's sales only when there is something to print it
    // on.
    if (services.cashReports) {
        m_shiftSales.setPartialReading([this] { m_desk.printPartialReading(); });
    }
    connect(&m_desk, &cash::CashDesk::partialReadingPrinted, &m_shiftSales,
            &ShiftSalesSource::partialReadingPrinted);
    connect(&m_sale, &SaleScreenModel::closingRequested, this,
            [this] { leaveSaleScreen(QStringLiteral("closing")); });
    // canSwitchOperator is worked out from the screen, the function keys and the desk's busy
    // state, so a change in any of the three has to announce it again.
    connect(this, &SaleWorkspace::screenChanged, this, &SaleWorkspace::canSwitchOperatorChanged);
    connect(&m_sale, &SaleScreenModel::functionKeysEnabledChanged, this,
            &SaleWorkspace::canSwitchOperatorChanged);
    connect(&m_desk, &cash::CashDesk::busyChanged, this, &SaleWorkspace::canSwitchOperatorChanged);
    connect(&m_sale, &SaleScreenModel::logoutRequested, this, [this] { m_switchOperator(); });
    connect(&m_sale, &SaleScreenModel::paymentRequested, this, &SaleWorkspace::pay);
    connect(&m_sale, &SaleScreenModel::noticeChanged, this, &SaleWorkspace::followNotice);
    // Keeps the sale screen's cart in step during payment, so going back needs no copying of its
    // own.
    connect(&m_payment, &PaymentScreenModel::cartChanged, this,
            [this] { m_sale.setCart(m_payment.cart()); });
    connect(&m_payment, &PaymentScreenModel::backRequested, this, &SaleWorkspace::paymentLeft);
    connect(&m_payment, &PaymentScreenModel::saleCompleted, this, &SaleWorkspace::saleCompleted);
    connect(&services.network, &server::NetworkMonitor::snapshotChanged, &m_payment,
            &PaymentScreenModel::refreshConnectivity);
    connect(&services.network, &server::NetworkMonitor::snapshotChanged, this,
            &SaleWorkspace::followNetwork);
    connect(&services.sync, &sync::SyncEngine::snapshotChanged, this,
            &SaleWorkspace::followNetwork);
    // Taken before the first followNetwork, so that a push made before this workspace existed does
    // not count as a new one.
    m_lastPushAt = services.sync.snapshot().lastPushAt;
    // Called once by hand because a connection that is already up gives no change signal.
    followNetwork();
    // The constructor cannot wait, so the first screen is chosen when this read ends.
    core::detach(readSession());
    core::detach(services.catalog.prepare());
}

SaleWorkspace::~SaleWorkspace() {
    // The timer's callback holds this workspace, so it must not fire after the destruction.
    if (m_noticeTimer) {
        m_services.timers.cancel(*m_noticeTimer);
    }
}

QCoro::Task<> SaleWorkspace::readSession() {
    const QPointer<SaleWorkspace> self(this);
    // Fetched before the wait, because the catch below runs before self is checked and must not
    // touch a member.
    core::Logger& logger = m_services.logger;
    std::optional<cash::CashSession> session;
    try {
        session = co_await m_services.cash.current(m_login.device.deviceId);
    } catch (const std::exception& error) {
        // The opening screen follows; opening returns a session that turns out to be open.
        logger.warn(QStringLiteral("falha ao ler o caixa aberto"), core::reasonContext(error));
    }
    if (!self) {
        co_return;
    }
    // After a failed read the session is still empty, which takes showSession to the opening
    // screen.
    m_desk.setSession(std::move(session));
    showSession();
}

// ---- fiscal notes --------------------------------------------------------------------------

void SaleWorkspace::followNetwork() {
    // Serves both the network's and the sync's signals by comparing with the state of the previous
    // call. Going from out of reach to in reach starts a check, and so does a new push time while
    // in reach. A push time that changes while out of reach is just remembered; the return of the
    // connection starts the check then.
    const bool reachable = m_services.network.snapshot().cloudReachable;
    const auto lastPushAt = m_services.sync.snapshot().lastPushAt;
    const bool cameInReach = reachable && !m_reachable;
    const bool pushed = reachable && lastPushAt != m_lastPushAt;
    m_reachable = reachable;
    m_lastPushAt = lastPushAt;
    if (cameInReach || pushed) {
        core::detach(reconcile());
    }
}

QCoro::Task<> SaleWorkspace::reconcile() {
    // Only services are used past the wait: they outlive every workspace.
    fiscal::FiscalService& fiscal = m_services.fiscal;
    core::Logger& logger = m_services.logger;
    // A copy in the coroutine's own frame, still valid if the workspace goes during the wait.
    const QString deviceId = m_login.device.deviceId;
    try {
        co_await fiscal.reconcile(deviceId);
    } catch (const std::exception& error) {
        // A failure goes no further than the log; the next return of the connection or push tries
        // again.
        logger.warn(QStringLiteral("falha ao conferir o fiscal"), core::reasonContext(error));
    }
}

// ---- notices -------------------------------------------------------------------------------

void SaleWorkspace::followNotice() {
    // The previous notice's timer goes first, or it would clear the new text early.
    if (m_noticeTimer) {
        m_services.timers.cancel(*m_noticeTimer);
        m_noticeTimer.reset();
    }
    if (m_sale.notice().isEmpty()) {
        return;
    }
    // Each notice stays its own full time, even when it repeats the previous text.
    m_noticeTimer = m_services.timers.start(kNoticeMs, [this] {
        // Forgotten before the notice is cleared, because clearing leads back into followNotice
        // through noticeChanged, which would otherwise cancel a timer that has already fired.
        m_noticeTimer.reset();
        m_sale.showNotice({});
    });
}

// ---- screens -------------------------------------------------------------------------------

void SaleWorkspace::showSession() {
    const auto& session = m_desk.session();
    if (!session) {
        setScreen(QStringLiteral("opening"));
        return;
    }
    // A copy, so the parts fixed at login stay in m_saleSession for the next cash session and only
    // the opener and the time are filled in here.
    auto info = m_saleSession;
    info.cashOpenedBy = session->operatorName;
    // An opening time that does not parse becomes 0 and does not keep the sale screen from
    // showing.
    info.cashOpenedAtMs = core::parseIsoUtc(session->openedAt).value_or(0);
    m_sale.setSession(std::move(info));
    setScreen(QStringLiteral("sale"));
}

void SaleWorkspace::cashOpened() {
    showSession();
}

void SaleWorkspace::closingLeft() {
    setScreen(QStringLiteral("sale"));
}

void SaleWorkspace::cashClosed() {
    // Dropping the session is what makes showSession choose the opening screen.
    m_desk.setSession(std::nullopt);
    showSession();
}

void SaleWorkspace::movementRecorded(const QString& notice) {
    // The sale screen counts the movement dialog as open until told otherwise, and its function
    // keys stay off until then.
    m_sale.closeDialog();
    m_sale.showNotice(notice);
}

void SaleWorkspace::movementCancelled() {
    m_sale.closeDialog();
}

void SaleWorkspace::pay() {
    // The same limit buildSale applies at completion, met here before the payment screen opens.
    if (cartTotals(m_sale.cart()).totalCents <= 0) {
        m_sale.showNotice(m_messages.text(QStringLiteral("pdv:salesErrors.zero_total")));
        return;
    }
    // Made at the first attempt and kept if the operator goes back and pays again, so a repeated
    // completion is recognised by its id and not stored as a second sale.
    if (m_saleId.isEmpty()) {
        m_saleId = m_services.sales.newSaleId();
        Q_EMIT saleIdChanged();
    }
    const auto& terminal = m_desk.terminal();
    // The payments start empty because the operator enters them on the payment screen.
    m_payment.start({.saleId = m_saleId,
                     .deviceId = terminal.deviceId,
                     .cashSessionId = m_desk.session() ? m_desk.session()->id : QString(),
                     .operatorUser = terminal.cashOperator,
                     .storeName = m_login.storeName,
                     .terminalName = terminal.terminalName,
                     .cart = m_sale.cart(),
                     .payments = {}});
    leaveSaleScreen(QStringLiteral("payment"));
}

void SaleWorkspace::paymentLeft() {
    // The sale id is left as it is, for the next attempt at the same cart.
    setScreen(QStringLiteral("sale"));
}

void SaleWorkspace::saleCompleted(const QString& saleId) {
    // The drawer first: its pulse goes out before the receipt the dialog is about to print.
    if (paidInCash(m_payment.entries())) {
        m_desk.openDrawer();
    }
    // The first id stands for the receipt now showing and is cleared when it closes; the second
    // stays, so the receipt can be reprinted later.
    m_receiptSaleId = saleId;
    m_lastReceiptSaleId = saleId;
    // The cart is emptied separately because startOver leaves it alone.
    m_sale.setCart({});
    m_sale.startOver();
    // Without this the next cart would carry the finished sale's id and be answered as already
    // stored.
    m_saleId.clear();
    // Keeps the function keys off under the receipt until receiptClosed lifts the pause.
    m_sale.setPaused(true);
    Q_EMIT saleIdChanged();
    Q_EMIT receiptChanged();
    setScreen(QStringLiteral("sale"));
}

void SaleWorkspace::receiptClosed() {
    // With no receipt showing, a stray or repeated close must not lift a pause set for another
    // reason.
    if (m_receiptSaleId.isEmpty()) {
        return;
    }
    m_receiptSaleId.clear();
    m_sale.setPaused(false);
    Q_EMIT receiptChanged();
}

ReceiptPrinter* SaleWorkspace::printer() const {
    return m_services.printer;
}

void SaleWorkspace::reprintLastReceipt() {
    // Over the receipt, its own print action prints it.
    if (canReprint() && m_receiptSaleId.isEmpty() && m_screen == QLatin1String("sale")) {
        core::detach(reprint(m_lastReceiptSaleId));
    }
}

QCoro::Task<> SaleWorkspace::reprint(QString saleId) {
    const QPointer<SaleWorkspace> self(this);
    std::optional<Receipt> receipt;
    try {
        receipt = co_await m_receipts.receipt(saleId);
    } catch (const std::exception&) {
    }
    // self is tested first, since reading m_services needs a living workspace.
    if (!self || !m_services.printer) {
        co_return;
    }
    // Replaced only by the outcome of a print, so a receipt that could not be read is reported as
    // a printing failure too.
    std::optional<QString> failure = QStringLiteral("printer_write_failed");
    if (receipt) {
        const ReceiptView view = receiptView(*receipt, m_messages, m_login.timeZone);
        const QPointer<ReceiptPrinter> printer(m_services.printer);
        failure = co_await printReceipt(printer, view);
        // Checked again because the workspace may have gone during this second wait.
        if (!self) {
            co_return;
        }
    }
    m_sale.showNotice(printOutcomeText(failure, m_messages));
}

// A busy desk rules the switch out on every screen. Otherwise the opening screen allows it, the
// sale screen allows it with no dialog, pause or weighing in the way, and the payment and closing
// screens do not.
bool SaleWorkspace::canSwitchOperator() const {
    if (m_desk.busy()) {
        return false;
    }
    if (m_screen == QLatin1String("opening")) {
        return true;
    }
    return m_screen == QLatin1String("sale") && m_sale.functionKeysEnabled();
}

void SaleWorkspace::requestSwitchOperator() {
    if (!canSwitchOperator()) {
        return;
    }
    if (m_screen == QLatin1String("sale")) {
        // Goes through the sale screen's own key handling, whose logoutRequested signal is wired
        // to the switch; the opening screen has no such path and calls it directly.
        m_sale.functionKey(QStringLiteral("switchOperator"));
    } else {
        m_switchOperator();
    }
}

SaleWorkspace::Screen SaleWorkspace::screenValue() const {
    static const QHash<QString, Screen> screens = {{QStringLiteral("opening"), Screen::Opening},
                                                   {QStringLiteral("sale"), Screen::Sale},
                                                   {QStringLiteral("payment"), Screen::Payment},
                                                   {QStringLiteral("closing"), Screen::Closing}};
    // A name outside the table gives Loading.
    return screens.value(m_screen, Screen::Loading);
}

void SaleWorkspace::leaveSaleScreen(const QString& screen) {
    // Cleans the fields on the way out, so the sale screen is ready whichever way it is shown
    // again; the cart stays.
    m_sale.startOver();
    setScreen(screen);
}

void SaleWorkspace::setScreen(const QString& screen) {
    // Setting the current screen again emits nothing, so callers need not check first.
    if (screen != m_screen) {
        m_screen = screen;
        Q_EMIT screenChanged();
    }
}

}  // namespace trelva::sales
