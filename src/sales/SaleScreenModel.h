#pragma once

#include <qcorotask.h>
#include <qqmlregistration.h>

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "core/MessageCatalog.h"
#include "core/Timers.h"
#include "sales/Cart.h"
#include "sales/CheckoutScale.h"
#include "sales/DiscountFlow.h"
#include "sales/SaleItemsModel.h"
#include "sales/ScaleLabel.h"

namespace trelva::core {
class Clock;
class Logger;
}  // namespace trelva::core

namespace trelva::catalog {
class CatalogQueries;
class CatalogDialogModel;
}  // namespace trelva::catalog

namespace trelva::sales {

class CustomerDialogModel;
class DiscountDialogModel;

// Who rings the sale up and in which cash session, for the side panel and the discount rule.
struct SaleScreenSession {
    QString cashOpenedBy = {};
    qint64 cashOpenedAtMs = 0;
    QString timeZone = {};  // IANA name of the terminal's zone; empty for the system zone
    bool offlineLogin = false;
    bool operatorMayDiscount = false;  // holds sale:discount
};

// The sale screen: the scan and quantity fields, the items table, the side panel, the dialogs
// it opens and the function keys. The cart is a value handed in and handed back (cartChanged);
// payment, closing the cash, the cash movement dialog and logging out belong to the screen's
// owner and are asked for by signals.
class SaleScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application with its collaborators")

    Q_PROPERTY(QString scanText READ scanText NOTIFY scanTextChanged)
    Q_PROPERTY(QString quantityText READ quantityText NOTIFY quantityTextChanged)
    Q_PROPERTY(trelva::sales::SaleItemsModel* items READ items CONSTANT)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectionChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    // The dialog open over the screen, as QML switches on it (SaleScreenModel.Catalog...): a
    // misspelt one fails in the QML compiler instead of opening nothing.
    Q_PROPERTY(trelva::sales::SaleScreenModel::Dialog dialog READ dialogValue NOTIFY dialogChanged)
    // Catalogue dialog: "search" or "price", and its initial query.
    Q_PROPERTY(QString catalogMode READ catalogMode NOTIFY dialogChanged)
    Q_PROPERTY(QString catalogQuery READ catalogQuery NOTIFY dialogChanged)
    Q_PROPERTY(QString approvalDetail READ approvalDetail NOTIFY dialogChanged)
    // Cancel-item dialog: the selected line's position (from 1) and name.
    Q_PROPERTY(int cancelPosition READ cancelPosition NOTIFY dialogChanged)
    Q_PROPERTY(QString cancelName READ cancelName NOTIFY dialogChanged)
    Q_PROPERTY(bool paused READ paused WRITE setPaused NOTIFY pausedChanged)
    Q_PROPERTY(bool functionKeysEnabled READ functionKeysEnabled NOTIFY functionKeysEnabledChanged)
    Q_PROPERTY(bool cartEmpty READ cartEmpty NOTIFY cartChanged)
    Q_PROPERTY(QString totalText READ totalText NOTIFY cartChanged)
    Q_PROPERTY(QString summaryText READ summaryText NOTIFY cartChanged)
    Q_PROPERTY(QString customerText READ customerText NOTIFY cartChanged)
    Q_PROPERTY(QString cashInfoText READ cashInfoText NOTIFY sessionChanged)
    Q_PROPERTY(bool offlineLogin READ offlineLogin NOTIFY sessionChanged)
    // A weighed product waits for the checkout scale's weight; Esc cancels.
    Q_PROPERTY(bool weighing READ weighing NOTIFY weighingChanged)

public:
    enum class Dialog {
        None,
        Help,
        Catalog,
        Discount,
        Customer,
        CancelItem,
        Approval,
        Movement,
        ShiftSales
    };
    Q_ENUM(Dialog)

    // What the sale record can hold: refused while ringing up, not at payment.
    static constexpr qsizetype kMaxLines = 500;
    static constexpr qint64 kMaxLineUnits = 100'000;

    // discountLimit: the store's maxPercentWithoutApproval, read when a discount is applied.
    // logger: where a failed lookup of a scanned code goes, with its reason.
    SaleScreenModel(catalog::CatalogQueries& catalog, const core::Clock& clock,
                    core::Timers& timers, std::function<double()> discountLimit,
                    core::Logger& logger, QObject* parent = nullptr);
    ~SaleScreenModel() override;

    const Cart& cart() const { return m_cart; }
    void setCart(Cart cart);
    void setSession(SaleScreenSession session);
    // How the store's label scales lay out their EAN-13; none: codes starting with 2 are
    // looked up as any other code, and only that.
    void setScaleLabels(std::optional<ScaleLabelLayout> layout) { m_scaleLabels = layout; }
    // The checkout scale (it outlives the screen); none: a weighed product takes the quantity
    // field's value, as any other.
    void setScale(CheckoutScale* scale) { m_scale = scale; }
    // The screen was left for the payment or the closing, or its sale was completed: the next
    // showing starts clean, as a new screen would (empty scan field, quantity 1, no line
    // selected, so the last line counts as selected, no scanner check pending). The cart stays.
    void startOver();

    const QString& scanText() const { return m_scanText; }
    const QString& quantityText() const { return m_quantityText; }
    SaleItemsModel* items() { return &m_items; }
    int selectedIndex() const;
    const QString& notice() const { return m_notice; }
    // The dialog's name: "", "help", "catalog", "discount", "customer", "cancelItem", "approval",
    // "movement" or "shiftSales".
    const QString& dialog() const { return m_dialog; }
    Dialog dialogValue() const;
    const QString& catalogMode() const { return m_catalogMode; }
    const QString& catalogQuery() const { return m_catalogQuery; }
    const QString& approvalDetail() const { return m_approvalDetail; }
    int cancelPosition() const;
    QString cancelName() const;
    bool paused() const { return m_paused; }
    void setPaused(bool paused);
    bool functionKeysEnabled() const { return m_dialog.isEmpty() && !m_paused && !m_weighing; }
    bool cartEmpty() const { return m_cart.isEmpty(); }
    QString totalText() const;
    QString summaryText() const;
    QString customerText() const;
    QString cashInfoText() const;
    bool offlineLogin() const { return m_session.offlineLogin; }
    bool weighing() const { return m_weighing; }

    // ---- scan and quantity fields ----
    // The scan field's text changed by typing: records the key time and re-arms the scanner
    // check, which submits on its own when the keys came in a scanner's burst.
    Q_INVOKABLE void editScan(const QString& text);
    // Enter in the scan field.
    Q_INVOKABLE void submitScan();
    // Tab without Shift in the scan field: true when it submitted (the focus stays).
    Q_INVOKABLE bool tabInScan();
    // Arrow Down (+1) or Up (-1) in the scan field.
    Q_INVOKABLE void moveSelection(int step);
    Q_INVOKABLE void editQuantity(const QString& text);
    // Esc while weighing: the product is not added and the scale is no longer asked.
    Q_INVOKABLE void cancelWeighing();

    // ---- function keys (by the shortcut table's ids) and the action buttons ----
    Q_INVOKABLE void functionKey(const QString& id);

    // Ctrl+H: the shift's sales over the screen (the owner's dialog), where a function key
    // would act.
    Q_INVOKABLE void openShiftSales();

    // ---- the dialogs' answers ----
    Q_INVOKABLE void addPicked(trelva::catalog::CatalogDialogModel* catalog);
    Q_INVOKABLE void applyDiscount(trelva::sales::DiscountDialogModel* discount);
    Q_INVOKABLE void approveDiscount(const QString& userId, const QString& name);
    Q_INVOKABLE void applyCustomer(trelva::sales::CustomerDialogModel* customer);
    Q_INVOKABLE void confirmCancelItem();
    // The open dialog was closed without an answer (or the owner's movement dialog closed).
    Q_INVOKABLE void closeDialog();
    // The owner's notice (a recorded movement, a request it cannot serve) in the notice line.
    void showNotice(const QString& text) { setNotice(text); }
    // The discount and customer dialogs start from the cart.
    Q_INVOKABLE void startDiscount(trelva::sales::DiscountDialogModel* discount) const;
    Q_INVOKABLE void startCustomer(trelva::sales::CustomerDialogModel* customer) const;

    // Adds the hit with the multiplier given with it, else the quantity field's; false (after
    // a notice) when refused.
    bool addHit(const catalog::CatalogHit& hit, std::optional<Quantity> multiplier);
    // The lookup of the latest submitted term is done (added, refused, search opened or
    // weighing: see weighing()).
    bool idle() const { return m_lookups == 0; }

Q_SIGNALS:
    void scanTextChanged();
    void quantityTextChanged();
    void selectionChanged();
    void noticeChanged();
    void dialogChanged();
    void pausedChanged();
    void functionKeysEnabledChanged();
    void cartChanged();
    void sessionChanged();
    void weighingChanged();
    // The scan field takes the focus; selectAll when its text was restored for a rescan.
    void scanFocusRequested(bool selectAll);
    void lookupFinished();
    // For the screen's owner.
    void movementRequested();
    void paymentRequested();
    void closingRequested();
    void logoutRequested();

private:
    QCoro::Task<> submit(QString text);
    // typed: the whole submitted text, put back when the item is refused.
    QCoro::Task<> lookUp(QString typed, QString term, std::optional<Quantity> multiplier);
    // A scale label read from a code the catalogue does not hold: adds its line, or refuses
    // with a notice (false).
    bool addScaleLabel(const std::expected<ScaleLabel, ScaleLabelError>& label,
                       const std::optional<catalog::CatalogHit>& hit,
                       std::optional<Quantity> multiplier);
    // A weighed product with no quantity typed for it, and a scale to weigh it on.
    bool weighs(const catalog::CatalogHit& hit, std::optional<Quantity> multiplier) const;
    // Adds the product with the scale's weight, or says why not (typed: put back then).
    QCoro::Task<> weigh(QString typed, catalog::CatalogHit hit);
    void stopWeighing();
    void setWeighing(bool weighing);
    void cancelAutoSubmit();
    void restoreScan(const QString& text);
    void setScanText(const QString& text);
    void setQuantityText(const QString& text);
    void setNotice(const QString& text);
    void openDialog(const QString& dialog);
    void setCartValue(Cart cart);
    void select(const QString& lineId);
    QString text(const QString& key, const QVariantMap& values = {}) const;

    catalog::CatalogQueries& m_catalog;
    const core::Clock& m_clock;
    core::Timers& m_timers;
    std::function<double()> m_discountLimit;
    core::Logger& m_logger;
    const core::MessageCatalog m_messages = core::MessageCatalog::loadBuiltIn();
    SaleItemsModel m_items{m_messages, this};  // parented, so QML never takes it over
    DiscountFlow m_discountFlow{m_messages};
    SaleScreenSession m_session;
    std::optional<ScaleLabelLayout> m_scaleLabels;
    CheckoutScale* m_scale = nullptr;
    bool m_weighing = false;
    quint64 m_weighingRound = 0;  // a weighing's outcome counts only in its own round
    Cart m_cart;
    QString m_selectedLineId;
    QString m_scanText;
    QString m_quantityText = QStringLiteral("1");
    QList<qint64> m_keyTimes;
    std::optional<core::Timers::TimerId> m_autoSubmit;
    QString m_notice;
    QString m_dialog;
    QString m_catalogMode;
    QString m_catalogQuery;
    std::optional<Quantity> m_pickQuantity;  // carried into the catalogue dialog
    QString m_approvalDetail;
    bool m_paused = false;
    int m_lookups = 0;
    // F10, F9 or F12 pressed while a scan was still being looked up: pressed again once the
    // lookups are over, so that it acts on the cart with the scanned items in it.
    QString m_keyAfterLookups;
};

}  // namespace trelva::sales
