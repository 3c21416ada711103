/*
 * Drives the sale screen: it holds the cart, the selection, the scan and quantity fields, the open
 * dialog and the notice, and reports their changes by signals. Text from the scan field passes
 * through submit to lookUp, which adds the product, has it weighed first or opens the catalogue
 * search. Cart changes go through setCartValue, which keeps the items model and the signals in
 * step. Lookups and weighings are coroutines that may outlast the screen, so they check a QPointer
 * before touching it again. Function keys that depend on what the cart holds wait until the
 * running lookups have ended.
 */
#include "SaleScreenModel.h"

#include <QHash>
#include <QPointer>
#include <QUuid>
#include <utility>

#include "catalog/CatalogDialogModel.h"
#include "core/Clock.h"
#include "core/Detach.h"
#include "core/Logger.h"
#include "core/Timestamp.h"
#include "domain/Formats.h"
#include "sales/CustomerDialogModel.h"
#include "sales/DiscountDialogModel.h"
#include "sales/ScanInput.h"

namespace trelva::sales {

namespace {

constexpr qint64 kOneUnit = 1000;  // thousandths

}  // namespace

SaleScreenModel::SaleScreenModel(catalog::CatalogQueries& catalog, const core::Clock& clock,
                                 core::Timers& timers, std::function<double()> discountLimit,
                                 core::Logger& logger, QObject* parent)
    : QObject(parent),
      m_catalog(catalog),
      m_clock(clock),
      m_timers(timers),
      m_discountLimit(std::move(discountLimit)),
      m_logger(logger) {
    // Bindings on functionKeysEnabled are evaluated again whenever a dialog, the pause or a
    // weighing changes.
    connect(this, &SaleScreenModel::dialogChanged, this,
            &SaleScreenModel::functionKeysEnabledChanged);
    connect(this, &SaleScreenModel::pausedChanged, this,
            &SaleScreenModel::functionKeysEnabledChanged);
    connect(this, &SaleScreenModel::weighingChanged, this,
            &SaleScreenModel::functionKeysEnabledChanged);
}

SaleScreenModel::~SaleScreenModel() {
    // The timer's callback holds a bare this, so it must be cancelled before the screen goes.
    cancelAutoSubmit();
    stopWeighing();
}

QString SaleScreenModel::text(const QString& key, const QVariantMap& values) const {
    return m_messages.text(key, values);
}

// ---- cart and selection --------------------------------------------------------------------

void SaleScreenModel::setCart(Cart cart) {
    setCartValue(std::move(cart));
}

void SaleScreenModel::setCartValue(Cart cart) {
    // An equal cart emits nothing, so callers may pass a result without checking whether it
    // changed.
    if (cart == m_cart)
        return;
    // The cart is stored before the items model announces its rows, so a handler that reads totals
    // or the selection sees the new cart. selectionChanged follows because selectedIndex is worked
    // out from the lines and can move with them.
    m_cart = std::move(cart);
    m_items.setLines(m_cart.lines);
    Q_EMIT cartChanged();
    Q_EMIT selectionChanged();
}

void SaleScreenModel::setSession(SaleScreenSession session) {
    m_session = std::move(session);
    Q_EMIT sessionChanged();
}

// Resets what the operator was entering and leaves the cart as it is. The key held back for a
// lookup is dropped too, or it would act later on a screen that has started over.
void SaleScreenModel::startOver() {
    cancelAutoSubmit();
    m_keyAfterLookups.clear();
    stopWeighing();
    m_keyTimes.clear();
    setScanText({});
    setQuantityText(QStringLiteral("1"));
    if (!m_selectedLineId.isEmpty()) {
        select({});
    }
}

void SaleScreenModel::select(const QString& lineId) {
    m_selectedLineId = lineId;
    Q_EMIT selectionChanged();
}

int SaleScreenModel::selectedIndex() const {
    // The line last selected; when none is or it is gone, the last line.
    const auto& lines = m_cart.lines;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines.at(i).lineId == m_selectedLineId)
            return static_cast<int>(i);
    }
    // An empty cart gives -1, which moveSelection, cancelName and confirmCancelItem test before
    // they index the lines.
    return static_cast<int>(lines.size()) - 1;
}

void SaleScreenModel::moveSelection(int step) {
    const int current = selectedIndex();
    if (current < 0)
        return;
    // The selection stops at both ends instead of wrapping: with three lines and index 2, a step
    // of 1 stays at 2.
    const int target = std::clamp(current + step, 0, static_cast<int>(m_cart.lines.size()) - 1);
    select(m_cart.lines.at(target).lineId);
}

// ---- side panel ----------------------------------------------------------------------------

QString SaleScreenModel::totalText() const {
    return domain::formatMoney(cartTotals(m_cart).totalCents);
}

QString SaleScreenModel::summaryText() const {
    const CartTotals totals = cartTotals(m_cart);
    // pt-BR: the singular below two units, fractions included.
    const int pluralCount = totals.units.thousandths < 2 * kOneUnit ? 1 : 2;
    return text(QStringLiteral("pdv:sale.itemsSummary"),
                {{QStringLiteral("count"), pluralCount},
                 {QStringLiteral("units"), formatQuantity(totals.units)},
                 {QStringLiteral("discount"), domain::formatMoney(totals.discountCents)}});
}

QString SaleScreenModel::customerText() const {
    if (!m_cart.customerCpf)
        return {};
    return text(QStringLiteral("pdv:sale.customerCpf"),
                {{QStringLiteral("cpf"), maskCpf(*m_cart.customerCpf)}});
}

QString SaleScreenModel::cashInfoText() const {
    // Without the name of who opened the cash there is nothing to show, and the time is not
    // formatted.
    if (m_session.cashOpenedBy.isEmpty())
        return {};
    const QString time = core::formatStoreTime(m_session.cashOpenedAtMs, m_session.timeZone);
    return text(QStringLiteral("pdv:sale.cashInfo"),
                {{QStringLiteral("time"), time}, {QStringLiteral("name"), m_session.cashOpenedBy}});
}

// ---- notices, dialogs, pause ---------------------------------------------------------------

void SaleScreenModel::setNotice(const QString& notice) {
    m_notice = notice;
    // Also when the text repeats: the live region announces each notice.
    Q_EMIT noticeChanged();
}

SaleScreenModel::Dialog SaleScreenModel::dialogValue() const {
    static const QHash<QString, Dialog> dialogs = {
        {QStringLiteral("help"), Dialog::Help},
        {QStringLiteral("catalog"), Dialog::Catalog},
        {QStringLiteral("discount"), Dialog::Discount},
        {QStringLiteral("customer"), Dialog::Customer},
        {QStringLiteral("cancelItem"), Dialog::CancelItem},
        {QStringLiteral("approval"), Dialog::Approval},
        {QStringLiteral("movement"), Dialog::Movement},
        {QStringLiteral("shiftSales"), Dialog::ShiftSales}};
    // A name outside the table, the empty one of a closed dialog included, counts as None.
    return dialogs.value(m_dialog, Dialog::None);
}

void SaleScreenModel::openDialog(const QString& dialog) {
    m_dialog = dialog;
    Q_EMIT dialogChanged();
}

void SaleScreenModel::closeDialog() {
    // Leaving the approval dialog also drops the discount waiting in the flow. This has to be
    // tested before openDialog overwrites the name.
    if (m_dialog == QLatin1String("approval"))
        m_discountFlow.cancel();
    // The multiplier kept for a catalogue pick ends with the dialog; otherwise a later pick would
    // take it over.
    m_pickQuantity.reset();
    openDialog({});
    Q_EMIT scanFocusRequested(false);
}

void SaleScreenModel::setPaused(bool paused) {
    if (paused == m_paused)
        return;
    m_paused = paused;
    Q_EMIT pausedChanged();
    if (!paused)
        Q_EMIT scanFocusRequested(false);
}

int SaleScreenModel::cancelPosition() const {
    // Counted from 1 for the operator; 0 when the cart is empty.
    return selectedIndex() + 1;
}

QString SaleScreenModel::cancelName() const {
    const int index = selectedIndex();
    return index < 0 ? QString() : m_cart.lines.at(index).name;
}

// ---- scan field ----------------------------------------------------------------------------

void SaleScreenModel::setScanText(const QString& text) {
    if (text == m_scanText)
        return;
    m_scanText = text;
    Q_EMIT scanTextChanged();
}

void SaleScreenModel::cancelAutoSubmit() {
    if (m_autoSubmit) {
        m_timers.cancel(*m_autoSubmit);
        // Cleared so that a timer already cancelled is not cancelled a second time.
        m_autoSubmit.reset();
    }
}

// Each edit adds its time and restarts the quiet timer, so thirteen quick characters leave
// thirteen times and one running timer. When it fires, the text is submitted only if the times
// look like a scanner's burst and the text like a barcode; anything typed by hand waits for
// submitScan or tabInScan.
void SaleScreenModel::editScan(const QString& text) {
    cancelAutoSubmit();
    // Stored without scanTextChanged, unlike setScanText, since the edit comes from the caller.
    m_scanText = text;
    if (text.isEmpty()) {
        m_keyTimes.clear();
        return;
    }
    m_keyTimes.append(m_clock.nowMs());
    m_autoSubmit = m_timers.start(ScannerBurstDetector::kQuietTimeMs, [this, typed = text] {
        // Forgotten first, because submit calls cancelAutoSubmit, which would otherwise cancel a
        // timer that has already fired.
        m_autoSubmit.reset();
        if (ScannerBurstDetector::isScan(m_keyTimes) && isScannedBarcode(typed))
            core::detach(submit(typed));
    });
}

void SaleScreenModel::submitScan() {
    core::detach(submit(m_scanText));
}

// True tells the caller that the key was used up as a submit; false leaves it to its usual effect.
bool SaleScreenModel::tabInScan() {
    if (!isScannedBarcode(m_scanText))
        return false;
    core::detach(submit(m_scanText));
    return true;
}

void SaleScreenModel::restoreScan(const QString& typed) {
    m_keyTimes.clear();
    // Text entered while the lookup or weighing ran is kept; the old text returns only to an empty
    // field.
    if (m_scanText.isEmpty())
        setScanText(typed);
    Q_EMIT scanFocusRequested(true);
}

// Takes the text by value: submitScan passes m_scanText itself, which is emptied below while the
// text is still needed for lookUp.
QCoro::Task<> SaleScreenModel::submit(QString typed) {
    cancelAutoSubmit();
    if (m_weighing) {
        // One product at a time on the scale: the text waits in the field.
        setNotice(text(QStringLiteral("pdv:sale.weighing.wait")));
        co_return;
    }
    const ScanInput input = parseScanInput(typed);
    switch (input.kind) {
        case ScanInput::Kind::Empty:
            co_return;
        case ScanInput::Kind::Invalid:
            setNotice(text(QStringLiteral("pdv:sale.invalidMultiplier")));
            restoreScan(typed);
            co_return;
        case ScanInput::Kind::Quantity:
        case ScanInput::Kind::Term:
            break;
    }
    m_keyTimes.clear();
    // Emptied before the lookup starts, so a scan is taken from the field once.
    setScanText({});
    // A quantity alone looks nothing up. It fills the quantity field, from which addHit takes it
    // for the next product that comes without a multiplier.
    if (input.kind == ScanInput::Kind::Quantity) {
        setQuantityText(formatQuantity(*input.quantity));
        setNotice(text(QStringLiteral("pdv:sale.multiplierSet"),
                       {{QStringLiteral("quantity"), formatQuantity(*input.quantity)}}));
        co_return;
    }
    co_await lookUp(typed, input.term, input.quantity);
}

QCoro::Task<> SaleScreenModel::lookUp(QString typed, QString term,
                                      std::optional<Quantity> multiplier) {
    const QPointer<SaleScreenModel> self(this);
    core::Logger& logger = m_logger;  // outlives the screen
    // Several lookups can run at once, as the field is free again before the first one answers.
    // With two running, the first to end leaves 1, and a held key goes on waiting.
    ++m_lookups;
    std::optional<catalog::CatalogHit> hit;
    // A code the catalogue does not hold may be a scale label; its product is looked up then.
    std::expected<ScaleLabel, ScaleLabelError> label = std::unexpected(ScaleLabelError::NotALabel);
    // Tells a failed lookup from one that found nothing: the first gives the text back, the second
    // opens the catalogue search.
    bool answered = false;
    try {
        hit = co_await m_catalog.lookupCode(term);
        // self is tested before m_scaleLabels, because the screen may have gone during the
        // co_await.
        if (!hit && self && m_scaleLabels) {
            label = readScaleLabel(term, *m_scaleLabels);
            if (label)
                hit = co_await m_catalog.lookupScaleCode(label->scaleCode);
        }
        answered = true;
    } catch (const std::exception& error) {
        logger.error(QStringLiteral("falha ao consultar o código lido"),
                     core::reasonContext(error));
    }
    if (!self)
        co_return;
    --m_lookups;
    // The order of the cases matters. A label, readable or faulty, is judged before the hit, since
    // the quantity must come from it and addScaleLabel has its own notice for an unknown product.
    // error() is reached only when label holds no value.
    if (!answered) {
        restoreScan(typed);
    } else if (label || label.error() != ScaleLabelError::NotALabel) {
        if (!addScaleLabel(label, hit, multiplier))
            restoreScan(typed);
    } else if (hit && weighs(*hit, multiplier)) {
        // Detached rather than awaited, so this lookup ends while the scale is still busy.
        core::detach(weigh(typed, *hit));
    } else if (hit) {
        if (!addHit(*hit, multiplier))
            restoreScan(typed);
    } else {
        // Kept for addPicked, so the multiplier typed with an unknown term still applies to the
        // product chosen in the dialog.
        m_pickQuantity = multiplier;
        m_catalogMode = QStringLiteral("search");
        m_catalogQuery = term;
        openDialog(QStringLiteral("catalog"));
    }
    // A handler of this signal may destroy the screen, hence the second test of self. The held key
    // is taken out before it runs, so it runs once.
    Q_EMIT lookupFinished();
    // Last: the key may end the screen. With the search dialog open, it is dropped.
    if (self && m_lookups == 0 && !m_keyAfterLookups.isEmpty())
        functionKey(std::exchange(m_keyAfterLookups, QString()));
}

// ---- adding an item ------------------------------------------------------------------------

bool SaleScreenModel::addHit(const catalog::CatalogHit& hit, std::optional<Quantity> multiplier) {
    // The multiplier wins over the quantity field. The cart and the field stay untouched until all
    // checks have passed; each refusal sets its notice and returns false, on which lookUp and
    // weigh put the scanned text back.
    const std::optional<Quantity> typed = multiplier ? multiplier : parseQuantity(m_quantityText);
    if (!typed) {
        setNotice(text(QStringLiteral("pdv:sale.invalidQuantity")));
        return false;
    }
    if (!quantityAllowed(hit, *typed)) {
        setNotice(text(QStringLiteral("pdv:sale.wholeQuantityOnly")));
        return false;
    }
    // The sale record holds at most this many lines and units per line.
    if (m_cart.lines.size() >= kMaxLines) {
        setNotice(
            text(QStringLiteral("pdv:sale.tooManyLines"), {{QStringLiteral("max"), kMaxLines}}));
        return false;
    }
    // The limit is in single units, so a pack of 12 may reach only a twelfth of it. Dividing the
    // limit, instead of multiplying what was typed, keeps a huge quantity from overflowing.
    if (typed->thousandths > kMaxLineUnits * kOneUnit / hit.packFactor) {
        setNotice(text(QStringLiteral("pdv:sale.lineTooLarge"),
                       {{QStringLiteral("max"), QStringLiteral("100.000")}}));
        return false;
    }
    std::optional<CartLine> line =
        lineFromHit(hit, *typed, QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (!line) {
        setNotice(text(QStringLiteral("pdv:sale.noPrice")));
        return false;
    }
    // Both are copied out before the line is moved into the cart.
    const QString lineId = line->lineId;
    const QString name = line->name;
    // Set before the cart, whose selectionChanged then already finds the new line selected.
    m_selectedLineId = lineId;
    setCartValue(addLine(m_cart, std::move(*line)));
    // Back to 1, so the next product does not inherit this quantity. weighs and addScaleLabel also
    // read a 1 here as no quantity given.
    setQuantityText(QStringLiteral("1"));
    setNotice(text(QStringLiteral("pdv:sale.itemAdded"), {{QStringLiteral("name"), name}}));
    return true;
}

bool SaleScreenModel::addScaleLabel(const std::expected<ScaleLabel, ScaleLabelError>& label,
                                    const std::optional<catalog::CatalogHit>& hit,
                                    std::optional<Quantity> multiplier) {
    const auto refuse = [this](const char* code, const QVariantMap& values = {}) {
        setNotice(text(QStringLiteral("pdv:sale.scaleLabel.") + QLatin1StringView(code), values));
        return false;
    };
    if (!label) {
        // lookUp does not pass NotALabel on, so an error other than the wrong check digit is
        // reported as a zero value.
        return refuse(label.error() == ScaleLabelError::WrongCheckDigit ? "wrong_check_digit"
                                                                        : "zero_value");
    }
    if (!hit)
        return refuse("unknown_code", {{QStringLiteral("code"), label->scaleCode}});
    if (hit->product.unit != domain::Unit::KG)
        return refuse("not_weighed", {{QStringLiteral("name"), hit->product.name}});
    // The label carries the quantity: one typed besides it would be ambiguous.
    const std::optional<Quantity> typed = parseQuantity(m_quantityText);
    // The field must hold exactly 1, which is 1000 thousandths; a 2 left in it refuses the label.
    if (multiplier || !typed || typed->thousandths != kOneUnit)
        return refuse("quantity_given");
    if (!hit->price) {
        setNotice(text(QStringLiteral("pdv:sale.noPrice")));
        return false;
    }
    const std::optional<Quantity> quantity = scaleLabelQuantity(*label, hit->price->amountCents);
    if (!quantity) {
        return refuse(
            "price_unreachable",
            {{QStringLiteral("price"), domain::formatMoney(label->value)},
             {QStringLiteral("name"), hit->product.name},
             {QStringLiteral("unitPrice"), domain::formatMoney(hit->price->amountCents)}});
    }
    // Passed as the multiplier, so it replaces the field's 1 and still goes through addHit's
    // limits.
    return addHit(*hit, quantity);
}

// ---- weighing on the checkout scale -------------------------------------------------------

bool SaleScreenModel::weighs(const catalog::CatalogHit& hit,
                             std::optional<Quantity> multiplier) const {
    if (!m_scale || hit.product.unit != domain::Unit::KG || multiplier)
        return false;
    // A quantity typed into its field (anything but the 1 it starts from) wins too.
    const std::optional<Quantity> typed = parseQuantity(m_quantityText);
    // An unreadable quantity gives false as well: addHit then refuses it with its own notice,
    // without occupying the scale.
    return typed && typed->thousandths == kOneUnit;
}

QCoro::Task<> SaleScreenModel::weigh(QString typed, catalog::CatalogHit hit) {
    const QPointer<SaleScreenModel> self(this);
    // Identifies this weighing. stopWeighing raises the counter, so if round 5 is stopped the
    // counter stands at 6, and the answer to 5 is dropped below without a notice.
    const quint64 round = ++m_weighingRound;
    // Set before the wait, so that submit turns other scans away while the scale is busy.
    setWeighing(true);
    setNotice(text(QStringLiteral("pdv:sale.weighing.busy")));
    // The scale outlives the screen; a screen gone meanwhile ended the weighing.
    const ScaleWeighing weighing = co_await m_scale->weigh();
    // self comes first, as m_weighingRound belongs to a screen that may be gone.
    if (!self || round != m_weighingRound)
        co_return;
    setWeighing(false);
    using Outcome = ScaleWeighing::Outcome;
    // A reading of 350 grams becomes the quantity 350, or 0.350 kg. The other outcomes add nothing
    // and return the text to the field, ready to be submitted again.
    switch (weighing.outcome) {
        case Outcome::Weighed:
            // Grams are the kilo's thousandths.
            if (!addHit(hit, Quantity{weighing.grams}))
                restoreScan(typed);
            co_return;
        case Outcome::Unstable:
        case Outcome::Silent:
            setNotice(text(weighing.outcome == Outcome::Silent
                               ? QStringLiteral("pdv:sale.weighing.silent")
                               : QStringLiteral("pdv:sale.weighing.unstable"),
                           {{QStringLiteral("name"), hit.product.name}}));
            restoreScan(typed);
            co_return;
        case Outcome::Cancelled:
            // Taken by another weighing of the scale's, which is not this screen's.
            setNotice(text(QStringLiteral("pdv:sale.weighing.cancelled")));
            restoreScan(typed);
            co_return;
    }
}

// The operator's way out, with a notice and the focus back on the scan field; stopWeighing alone
// does the same silently for startOver and the destructor.
void SaleScreenModel::cancelWeighing() {
    if (!m_weighing)
        return;
    stopWeighing();
    setNotice(text(QStringLiteral("pdv:sale.weighing.cancelled")));
    Q_EMIT scanFocusRequested(false);
}

void SaleScreenModel::stopWeighing() {
    if (!m_weighing)
        return;
    // Raised before the scale is told, so that weigh finds its round outdated even if the cancel
    // resumes it at once.
    ++m_weighingRound;
    setWeighing(false);
    m_scale->cancel();
}

void SaleScreenModel::setWeighing(bool weighing) {
    if (weighing == m_weighing)
        return;
    m_weighing = weighing;
    Q_EMIT weighingChanged();
}

void SaleScreenModel::setQuantityText(const QString& text) {
    if (text == m_quantityText)
        return;
    m_quantityText = text;
    Q_EMIT quantityTextChanged();
}

void SaleScreenModel::editQuantity(const QString& typed) {
    setQuantityText(domain::maskQuantityInput(typed));
    // The field may hold unmasked text that equals the old value: tell it again.
    Q_EMIT quantityTextChanged();
}

// ---- function keys -------------------------------------------------------------------------

void SaleScreenModel::functionKey(const QString& id) {
    if (!functionKeysEnabled())
        return;
    const bool decidesOnTheCart = id == QLatin1String("pay") || id == QLatin1String("closeCash") ||
                                  id == QLatin1String("switchOperator");
    // These keys ask whether the cart is empty, which a running lookup may still change: pay
    // pressed during the first product's lookup would be refused as empty. Only the last such key
    // is kept, and lookUp runs it when no lookup is left.
    if (decidesOnTheCart && m_lookups > 0) {
        m_keyAfterLookups = id;
        return;
    }
    // Opened by key, the catalogue starts without the term and multiplier of an earlier failed
    // lookup, so a pick takes its quantity from the field.
    const auto openCatalog = [this](const QString& mode) {
        m_catalogMode = mode;
        m_catalogQuery.clear();
        m_pickQuantity.reset();
        openDialog(QStringLiteral("catalog"));
    };
    if (id == QLatin1String("help")) {
        openDialog(QStringLiteral("help"));
    } else if (id == QLatin1String("search")) {
        openCatalog(QStringLiteral("search"));
    } else if (id == QLatin1String("priceCheck")) {
        openCatalog(QStringLiteral("price"));
    } else if (id == QLatin1String("cashWithdrawal")) {
        openDialog(QStringLiteral("movement"));
        Q_EMIT movementRequested();
    } else if (id == QLatin1String("discount")) {
        if (m_cart.isEmpty())
            setNotice(text(QStringLiteral("pdv:sale.payEmpty")));
        else
            openDialog(QStringLiteral("discount"));
    } else if (id == QLatin1String("customer")) {
        openDialog(QStringLiteral("customer"));
    } else if (id == QLatin1String("cancelItem")) {
        if (m_cart.isEmpty())
            setNotice(text(QStringLiteral("pdv:cancelItem.none")));
        else
            openDialog(QStringLiteral("cancelItem"));
    } else if (id == QLatin1String("closeCash")) {
        // Closing the cash, like switching the operator, needs an empty cart, so no open sale is
        // left behind; pay needs the opposite.
        if (m_cart.isEmpty())
            Q_EMIT closingRequested();
        else
            setNotice(text(QStringLiteral("pdv:sale.closeBlocked")));
    } else if (id == QLatin1String("pay")) {
        if (m_cart.isEmpty())
            setNotice(text(QStringLiteral("pdv:sale.payEmpty")));
        else
            Q_EMIT paymentRequested();
    } else if (id == QLatin1String("switchOperator")) {
        if (m_cart.isEmpty())
            Q_EMIT logoutRequested();
        else
            setNotice(text(QStringLiteral("pdv:sale.switchBlocked")));
    } else {
        setNotice(text(QStringLiteral("pdv:sale.comingSoon")));
    }
}

void SaleScreenModel::openShiftSales() {
    if (functionKeysEnabled())
        openDialog(QStringLiteral("shiftSales"));
}

// ---- dialog answers ------------------------------------------------------------------------

void SaleScreenModel::addPicked(catalog::CatalogDialogModel* catalog) {
    if (!catalog || !catalog->picked())
        return;
    // Copied first, because closeDialog clears m_pickQuantity.
    const std::optional<Quantity> quantity = m_pickQuantity;
    closeDialog();
    addHit(*catalog->picked(), quantity);
}

void SaleScreenModel::startDiscount(DiscountDialogModel* discount) const {
    if (discount)
        discount->start(m_cart.discount, cartTotals(m_cart).subtotalCents);
}

void SaleScreenModel::applyDiscount(DiscountDialogModel* discount) {
    if (!discount)
        return;
    // The limit is asked for at each attempt, not kept from construction, so a changed setting
    // applies to the next discount.
    const DiscountPolicy policy{.maxPercentWithoutApproval = m_discountLimit(),
                                .operatorMayDiscount = m_session.operatorMayDiscount};
    const auto outcome = m_discountFlow.submit(m_cart, discount->answer(), policy);
    if (const auto* applied = std::get_if<DiscountFlow::Applied>(&outcome)) {
        setCartValue(applied->cart);
        closeDialog();
        setNotice(applied->notice);
        return;
    }
    // The cart stays as it was. The flow holds the request until approveDiscount completes it or
    // closeDialog cancels it.
    m_approvalDetail = std::get<DiscountFlow::ApprovalNeeded>(outcome).detail;
    openDialog(QStringLiteral("approval"));
}

void SaleScreenModel::approveDiscount(const QString& userId, const QString& name) {
    const auto applied = m_discountFlow.approve(userId, name);
    // With nothing approved, the cart, the dialog and the notice stay as they are.
    if (!applied)
        return;
    setCartValue(applied->cart);
    closeDialog();
    setNotice(applied->notice);
}

void SaleScreenModel::startCustomer(CustomerDialogModel* customer) const {
    if (customer)
        customer->start(m_cart.customerCpf);
}

void SaleScreenModel::applyCustomer(CustomerDialogModel* customer) {
    if (!customer)
        return;
    setCartValue(setCustomerCpf(m_cart, customer->answer()));
    closeDialog();
    // Read from the cart after the change, so the notice tells what is now stored.
    setNotice(customerNotice(m_messages, m_cart.customerCpf));
}

void SaleScreenModel::confirmCancelItem() {
    const int index = selectedIndex();
    if (index < 0)
        return;
    const QString lineId = m_cart.lines.at(index).lineId;
    // With no line selected, selectedIndex falls back to the last one left. Cancelling the second
    // of three lines selects the former third, while the notice still names position 2, taken
    // before the removal.
    m_selectedLineId.clear();
    setCartValue(removeLine(m_cart, lineId));
    closeDialog();
    setNotice(
        text(QStringLiteral("pdv:sale.itemCanceled"), {{QStringLiteral("index"), index + 1}}));
}

}  // namespace trelva::sales
