#pragma once

#include <qcorotask.h>
#include <qqmlregistration.h>

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "cash/CashDesk.h"
#include "catalog/CatalogDialogModel.h"
#include "core/MessageCatalog.h"
#include "core/Timers.h"
#include "identity/DeviceRecord.h"
#include "identity/LoginResult.h"
#include "sales/PaymentScreenModel.h"
#include "sales/ReceiptDialogModel.h"
#include "sales/SaleScreenModel.h"
#include "sales/ShiftSales.h"

namespace trelva::core {
class Clock;
class Logger;
}  // namespace trelva::core
namespace trelva::server {
class NetworkMonitor;
}
namespace trelva::sync {
class SettingsStore;
class SyncEngine;
}  // namespace trelva::sync

namespace trelva::catalog {
class CatalogStore;
}  // namespace trelva::catalog
namespace trelva::fiscal {
class FiscalService;
}  // namespace trelva::fiscal

namespace trelva::sales {

class ReceiptPrinter;
class SaleService;

// What the terminal shows while an operator is logged in: it reads the terminal's open cash
// session, then shows the opening screen, the sale screen, the payment screen or the closing
// flow; it holds the cart across them, the sale id from the first payment until the sale is
// completed, and the receipt over the emptied sale screen. It also re-checks the fiscal notes
// whenever the server can be reached.
class SaleWorkspace : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application for each login")

public:
    // The screen shown, as QML switches on it (SaleWorkspace.Payment...): a misspelt one fails
    // in the QML tools instead of showing nothing.
    enum class Screen { Loading, Opening, Sale, Payment, Closing };
    Q_ENUM(Screen)

private:
    Q_PROPERTY(trelva::sales::SaleWorkspace::Screen screen READ screenValue NOTIFY screenChanged)
    Q_PROPERTY(trelva::cash::CashDesk* desk READ desk CONSTANT)
    Q_PROPERTY(trelva::sales::SaleScreenModel* sale READ sale CONSTANT)
    Q_PROPERTY(trelva::catalog::CatalogQueries* catalog READ catalog CONSTANT)
    Q_PROPERTY(trelva::sales::PaymentScreenModel* payment READ payment CONSTANT)
    Q_PROPERTY(trelva::sales::ReceiptSource* receipts READ receipts CONSTANT)
    // The open session's sales, for the shift's sales dialog (Ctrl+H).
    Q_PROPERTY(trelva::sales::ShiftSalesSource* shiftSales READ shiftSales CONSTANT)
    // The sale being paid for (empty until the first pay request).
    Q_PROPERTY(QString saleId READ saleId NOTIFY saleIdChanged)
    // The completed sale whose receipt lies over the sale screen (empty when none).
    Q_PROPERTY(QString receiptSaleId READ receiptSaleId NOTIFY receiptChanged)
    // The configured receipt printer (null without one), handed to the receipt dialog.
    Q_PROPERTY(trelva::sales::ReceiptPrinter* printer READ printer CONSTANT)
    // A printer is configured and a sale of this login was completed.
    Q_PROPERTY(bool canReprint READ canReprint NOTIFY receiptChanged)
    // Whether the top bar's "Trocar operador" acts now: where F12 acts (the sale screen with no
    // dialog and no receipt over it, the opening screen) and no cash step is being written.
    Q_PROPERTY(bool canSwitchOperator READ canSwitchOperator NOTIFY canSwitchOperatorChanged)

public:
    struct Services {
        cash::CashSessionService& cash;
        sync::SettingsStore& settings;
        sync::SyncEngine& sync;
        catalog::CatalogStore& catalog;
        SaleService& sales;
        fiscal::FiscalService& fiscal;
        server::NetworkMonitor& network;
        CardTerminal& cardTerminal;
        PixProvider& pixProvider;
        const core::Clock& clock;
        core::Timers& timers;
        core::Logger& logger;
        // Absent without a configured printer.
        ReceiptPrinter* printer = nullptr;
        // Absent when the store's scales print no labels the till reads.
        std::optional<ScaleLabelLayout> scaleLabels = {};
        // Absent without a configured checkout scale.
        CheckoutScale* scale = nullptr;
        // Absent without a drawer on the printer's port.
        cash::CashDrawer* drawer = nullptr;
        // Absent without a configured printer (no partial reading in the shift's sales then).
        cash::CashReportPrinter* cashReports = nullptr;
    };
    struct Login {
        identity::DeviceRecord device;
        identity::login::Success session;
        QString timeZone;  // the store's IANA zone; empty for the system's
        QString storeName;
    };

    static constexpr qint64 kNoticeMs = 4'000;

    // switchOperator: logs the operator out (F12 on an empty cart, or the top bar's button).
    SaleWorkspace(Services services, Login login, std::function<void()> switchOperator,
                  QObject* parent = nullptr);
    ~SaleWorkspace() override;

    // The screen's name: "loading", "opening", "sale", "payment" or "closing".
    const QString& screen() const { return m_screen; }
    Screen screenValue() const;
    cash::CashDesk* desk() { return &m_desk; }
    SaleScreenModel* sale() { return &m_sale; }
    catalog::CatalogQueries* catalog() { return &m_catalog; }
    PaymentScreenModel* payment() { return &m_payment; }
    ReceiptSource* receipts() { return &m_receipts; }
    ShiftSalesSource* shiftSales() { return &m_shiftSales; }
    const QString& saleId() const { return m_saleId; }
    const QString& receiptSaleId() const { return m_receiptSaleId; }
    ReceiptPrinter* printer() const;
    bool canReprint() const { return printer() && !m_lastReceiptSaleId.isEmpty(); }
    bool canSwitchOperator() const;
    const Login& login() const { return m_login; }
    const Cart& cart() const { return m_sale.cart(); }

    // ---- the cash screens ----
    // The opening screen opened (or found) the terminal's session.
    Q_INVOKABLE void cashOpened();
    // The closing flow went back to the sale, or finished with the session closed.
    Q_INVOKABLE void closingLeft();
    Q_INVOKABLE void cashClosed();
    // The movement dialog recorded its movement (with the notice to show) or was cancelled.
    Q_INVOKABLE void movementRecorded(const QString& notice);
    Q_INVOKABLE void movementCancelled();

    // ---- the receipt ----
    // "Nova venda" on the receipt.
    Q_INVOKABLE void receiptClosed();
    // Prints the last completed sale's receipt again, its outcome as the sale screen's notice.
    Q_INVOKABLE void reprintLastReceipt();

    // The top bar's switch-operator button, and F12 on the opening screen: on the sale screen
    // it is F12 (refused with a notice while the cart holds items), on the opening screen it
    // logs out; on the payment screen, in the closing flow, while loading and while a cash step
    // is being written it does nothing, so that no sale or close in progress is thrown away.
    Q_INVOKABLE void requestSwitchOperator();

Q_SIGNALS:
    void screenChanged();
    void saleIdChanged();
    void receiptChanged();
    void canSwitchOperatorChanged();

private:
    QCoro::Task<> readSession();
    QCoro::Task<> reconcile();
    void pay();
    void paymentLeft();
    void saleCompleted(const QString& saleId);
    void followNetwork();
    void followNotice();
    void setScreen(const QString& screen);
    // The sale screen is left (payment, closing, a completed sale): what it held goes.
    void leaveSaleScreen(const QString& screen);
    void showSession();
    QCoro::Task<> reprint(QString saleId);

    Services m_services;
    Login m_login;
    catalog::StoreCatalogQueries m_catalog;
    cash::CashDesk m_desk;
    SaleScreenModel m_sale;
    PaymentScreenModel m_payment;
    ServiceReceiptSource m_receipts;
    ServiceShiftSalesSource m_shiftSales;
    std::function<void()> m_switchOperator;
    const core::MessageCatalog m_messages = core::MessageCatalog::loadBuiltIn();
    SaleScreenSession m_saleSession;
    QString m_screen = QStringLiteral("loading");
    QString m_saleId;
    QString m_receiptSaleId;
    QString m_lastReceiptSaleId;
    std::optional<core::Timers::TimerId> m_noticeTimer;
    bool m_reachable = false;
    std::optional<QString> m_lastPushAt;
};

}  // namespace trelva::sales
