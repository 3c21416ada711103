/*
 * Turns a cart and its payments into stored ledger records, and reads those records back for
 * receipts and session lists. A completion waits its turn in a queue, is built into a sale and an
 * event before any database work, and is then handed to one ledger job. That job either finds the
 * sale id already stored or checks the session, numbers the sale and writes it. The job returns
 * nothing itself: a shared Completion tells the waiting coroutine which of the two happened.
 * Refusals met while building travel with the prepared sale and are thrown inside the job. The
 * reading side treats a record that does not parse as absent.
 */
#include "sales/SaleService.h"

#include "core/Clock.h"
#include "core/IdFactory.h"
#include "core/Timestamp.h"
#include "fiscal/FiscalService.h"
#include "sales/SaleError.h"
#include "storage/LedgerRecord.h"
#include "storage/LocalDatabase.h"
#include "sync/Outbox.h"
#include "sync/SettingsStore.h"
#include "sync/SyncEngine.h"

namespace trelva::sales {

namespace {

namespace errors = sale_errors;

const QString kSaleCompleted = QStringLiteral("sale.completed");

// The longest code a sale item carries; a longer one (a long SKU) is left out, the product
// being identified by its id anyway.
constexpr qsizetype kMaxItemCodeLength = 30;

domain::SaleItem saleItemOf(const CartLine& line) {
    domain::SaleItem item;
    item.productId = line.productId;
    // Blank and overlong codes both leave item.code unset. The length is taken after trimming: 30
    // characters pass, 31 do not.
    if (line.code && !line.code->trimmed().isEmpty() &&
        line.code->trimmed().size() <= kMaxItemCodeLength) {
        item.code = line.code;
    }
    item.quantity = line.quantity;
    item.unitPriceCents = line.unitPriceCents;
    item.discountCents = line.discountCents;
    item.totalCents = lineTotalCents(line);
    item.priceListId = line.priceListId;
    return item;
}

// Whether the cart's discount needs a supervisor: judged on the cart without its approval,
// and only then whether the approval it holds covers it. Throws when it does not.
bool discountNeedsApproval(const Cart& cart, const DiscountPolicy& policy) {
    // The copy keeps the caller's cart, whose approval is still needed for the second check,
    // untouched.
    Cart unapproved = cart;
    unapproved.approval.reset();
    const auto alone = checkCart(unapproved, policy);
    // An approval on a cart whose discount is within the limit ends here too, so the sale then
    // names no approver.
    if (!alone || !alone->needsApproval) {
        return false;
    }
    const auto approved = checkCart(cart, policy);
    // Holding an approval is not enough: the second check must also accept the cart with it.
    if (!cart.approval || !approved || approved->needsApproval) {
        throw SaleError(errors::discountApprovalRequired);
    }
    return true;
}

}  // namespace

// The checks run in a fixed order and the first failure is thrown: empty cart, total, discount,
// payments, layout. A cart with both an unapproved discount and unusable payments is therefore
// refused for the discount.
domain::SaleCompletedPayload buildSale(const FinalizeRequest& request, domain::FiscalMode mode,
                                       const domain::SettingsValues& settings,
                                       const QString& completedAt) {
    const Cart& cart = request.cart;
    if (cart.isEmpty()) {
        throw SaleError(errors::emptyCart);
    }
    const auto totals = cartTotals(cart);
    // A total of 0 is refused like a negative one; 1 cent is enough to pass.
    if (totals.totalCents <= 0) {
        throw SaleError(errors::zeroTotal);
    }
    // Built from the settings and permissions given with this call, so a discount accepted earlier
    // on the sale screen is judged again under the rules in force at completion.
    const DiscountPolicy policy{
        .maxPercentWithoutApproval = settings.discount.maxPercentWithoutApproval,
        .operatorMayDiscount =
            request.operatorUser.permissions.contains(domain::permissions::saleDiscount)};
    const bool approved = discountNeedsApproval(cart, policy);
    const auto payments = salePayments(totals.totalCents, request.payments);
    if (!payments) {
        throw SaleError(payments.error());
    }

    domain::SaleCompletedPayload sale;
    sale.id = request.saleId;
    sale.cashSessionId = request.cashSessionId;
    for (const auto& line : cart.lines) {
        // Items keep the cart's order. saleRecordOf lists the line names in that same order, and
        // position is what pairs the two.
        sale.items.append(saleItemOf(line));
    }
    sale.discountCents = totals.saleDiscountCents;
    sale.totalCents = totals.totalCents;
    sale.payments = *payments;
    sale.customerCpf = cart.customerCpf;
    // Dereferencing the approval is sound here because discountNeedsApproval returns true only
    // after finding one on the cart.
    if (approved) {
        sale.discountApprovedBy = cart.approval->userId;
    }
    sale.fiscalMode = mode;
    sale.operatorUserId = request.operatorUser.userId;
    sale.completedAt = completedAt;
    // Writing the sale to JSON and parsing it again puts it through the reader's own checks before
    // anything is stored. The parsed copy is what the caller gets, not the object filled in above.
    auto checked = domain::SaleCompletedPayload::fromJson(sale.toJson());
    if (!checked) {
        throw sync::InvalidEventError(std::move(checked.error()));
    }
    return std::move(*checked);
}

domain::SaleRecord saleRecordOf(const FinalizeRequest& request, domain::SaleCompletedPayload sale,
                                qint64 number) {
    domain::SaleRecord snapshot{.number = number,
                                .sale = std::move(sale),
                                .lines = {},
                                .operatorName = request.operatorUser.name,
                                .storeName = request.storeName,
                                .terminalName = request.terminalName};
    // Holds what the sale items lack: name, SKU and pack factor. Sorting or skipping lines here
    // would put names beside the wrong items.
    for (const auto& line : request.cart.lines) {
        snapshot.lines.append({line.productId, line.name, line.sku, line.packFactor});
    }
    return snapshot;
}

QString SaleService::newSaleId() {
    return m_services.ids.newId();
}

domain::SaleCompletedPayload SaleService::buildSale(const FinalizeRequest& request,
                                                    domain::FiscalMode mode) const {
    // The qualifier is needed: inside the class a plain buildSale finds this member, which hides
    // the free function.
    return sales::buildSale(request, mode, m_services.settings.values(),
                            core::toIsoUtc(m_services.clock.nowMs()));
}

// Turns follow one another, so a second call with the same sale id starts after the first has
// ended and finds its sale stored. The lambda hands finalizeInTurn its own copy of the request, so
// the coroutine does not depend on the lambda staying alive.
QCoro::Task<FinalizeResult> SaleService::finalize(FinalizeRequest request) {
    return m_serialize.run(
        [this, request = std::move(request)] { return finalizeInTurn(request); });
}

namespace {

// What the completion's database job found and did.
struct Completion {
    bool created = false;
    std::optional<QJsonObject> storedFiscal;  // read when the sale was already stored
};

// What a completion writes, built on the main thread before its database job: the sale and
// its event need no stored fact, only the sale number does. A refusal found meanwhile is
// kept to be thrown in the job, after the checks that come before it.
struct PreparedSale {
    std::optional<domain::SaleCompletedPayload> sale;
    std::optional<QJsonObject> event;
    // When set, the event is missing and the sale may be too, so this has to be looked at before
    // either is dereferenced.
    std::exception_ptr refusal;
};

// A repeated completion reports the stored sale's fiscal mode, contingency when its fiscal
// record cannot be read.
domain::FiscalMode storedFiscalMode(const std::optional<QJsonObject>& stored) {
    const auto record = stored ? storage::LedgerRecord::fromJson(*stored) : std::nullopt;
    if (!record) {
        return domain::FiscalMode::Contingency;
    }
    const auto state = domain::FiscalState::fromJson(record->data);
    return state ? state->mode : domain::FiscalMode::Contingency;
}

// Reads the session in the transaction that will write the sale, so the check and the write work
// on the same ledger state. A missing session record is passed on as none and judged by
// requireOpenSession.
cash::CashSession openSessionIn(storage::LedgerTransaction& transaction,
                                const FinalizeRequest& request) {
    const auto record = transaction.get(request.cashSessionId);
    return cash::requireOpenSession(record ? cash::readCashSession(*record) : std::nullopt,
                                    request.deviceId);
}

// The whole completion as one job in one transaction on the database thread: a sale id
// already stored writes nothing; then the open session, the refusal if any, the number from
// the kept count, and the sale, fiscal and event records, committed together.
QCoro::Task<> storeSale(storage::LocalDatabase& db, FinalizeRequest request,
                        domain::FiscalMode mode, PreparedSale prepared,
                        std::shared_ptr<Completion> completion) {
    // The completion is shared by pointer so that it lives as long as either the job or the
    // waiting coroutine still holds it.
    return db.ledgerTransaction([request = std::move(request), mode, prepared = std::move(prepared),
                                 completion](storage::LedgerTransaction& transaction) {
        // This comes before the other checks so that a retry of a sale already committed gets that
        // answer, even if its session has since been closed or the request would now be refused.
        if (transaction.get(request.saleId)) {
            completion->storedFiscal = transaction.get(domain::fiscalRecordId(request.saleId));
            return;
        }
        const auto session = openSessionIn(transaction, request);
        if (prepared.refusal) {
            std::rethrow_exception(prepared.refusal);
        }
        // With no refusal, both the sale and the event are set.
        const auto& sale = *prepared.sale;
        // The number is one more than the sales this device has stored: with 41 in the ledger,
        // this one becomes 42. Counting in the writing transaction keeps two sales from taking the
        // same number.
        const qint64 stored =
            transaction.count(request.deviceId, QString(storage::ledger_kinds::sale));
        const auto snapshot = saleRecordOf(request, sale, stored + 1);
        const storage::LedgerRecord saleRecord{
            sale.id,          QString(storage::ledger_kinds::sale),
            request.deviceId, session.id,
            sale.completedAt, snapshot.toJson()};
        const storage::LedgerRecord fiscalRecord{
            domain::fiscalRecordId(sale.id),
            QString(storage::ledger_kinds::fiscal),
            request.deviceId,
            session.id,
            sale.completedAt,
            domain::FiscalState::initial(sale.id, mode).toJson()};
        transaction.write(
            {.records = {saleRecord.toJson(), fiscalRecord.toJson()}, .events = {*prepared.event}});
        completion->created = true;
    });
}

}  // namespace

QCoro::Task<FinalizeResult> SaleService::finalizeInTurn(FinalizeRequest request) {
    // Read once, so that the sale, its fiscal record and the returned result agree even if the
    // service's mode changes during the wait.
    const auto mode = m_services.fiscal.mode();
    PreparedSale prepared;
    try {
        prepared.sale = buildSale(request, mode);
        prepared.event =
            m_services.outbox.build(request.deviceId, kSaleCompleted, prepared.sale->toJson());
    } catch (const std::exception&) {
        prepared.refusal = std::current_exception();
    }
    // Both ids are copied out because the request is moved into the job below and they are needed
    // after it.
    const QString saleId = request.saleId;
    const QString deviceId = request.deviceId;
    const auto completion = std::make_shared<Completion>();
    co_await m_lifetime.guard(
        storeSale(m_services.db, std::move(request), mode, std::move(prepared), completion));
    if (!completion->created) {
        co_return FinalizeResult{.saleId = saleId,
                                 .created = false,
                                 .fiscalMode = storedFiscalMode(completion->storedFiscal)};
    }
    // Reached only for a newly written sale: a repeated completion has returned above, having
    // added nothing to announce or send.
    m_services.fiscal.recordWritten(deviceId);
    co_await m_lifetime.guard(sync::nudgeSync(m_services.sync));
    co_return FinalizeResult{.saleId = saleId, .created = true, .fiscalMode = mode};
}

QCoro::Task<std::optional<Receipt>> SaleService::receipt(QString saleId) {
    const auto stored = co_await m_lifetime.guard(m_services.db.ledgerGet(saleId));
    const auto record = stored ? storage::LedgerRecord::fromJson(*stored) : std::nullopt;
    // The ledger keeps other kinds of record under their own ids, so an id that belongs to one of
    // them gives no receipt.
    if (!record || record->kind != storage::ledger_kinds::sale) {
        co_return std::nullopt;
    }
    auto snapshot = domain::SaleRecord::fromJson(record->data);
    if (!snapshot) {
        co_return std::nullopt;
    }
    auto fiscal = co_await m_lifetime.guard(m_services.fiscal.state(saleId));
    co_return Receipt{std::move(*snapshot), std::move(fiscal)};
}

// Works in two reads: a page of ledger rows, then the fiscal states for the readable sales in one
// request, matched to them by sale id.
QCoro::Task<SessionSalesPage> SaleService::sessionSales(
    QString deviceId, QString sessionId, int limit, std::optional<storage::LedgerPosition> after) {
    const auto stored = co_await m_lifetime.guard(m_services.db.ledgerPageNewestFirst(
        std::move(deviceId), QString(storage::ledger_kinds::sale), std::move(sessionId), limit,
        std::move(after)));
    SessionSalesPage page;
    QStringList saleIds;
    for (const auto& json : stored) {
        // Moved on before the row is parsed, so an unreadable row at the end of a page is not
        // where the next page gets stuck.
        page.next = storage::LedgerPosition{json.value(QStringLiteral("at")).toString(),
                                            json.value(QStringLiteral("id")).toString()};
        const auto record = storage::LedgerRecord::fromJson(json);
        if (!record) {
            continue;
        }
        if (auto snapshot = domain::SaleRecord::fromJson(record->data)) {
            saleIds.append(record->id);
            page.sales.append({record->id, std::move(*snapshot), std::nullopt});
        }
    }
    // Counts stored rows, not readable sales. With a limit of 20, 20 rows keep the position even
    // if one was skipped, and 19 rows mean the end. A last page that is exactly full still offers
    // a next one, which then comes back empty.
    if (stored.size() < limit) {
        page.next.reset();
    }
    if (saleIds.isEmpty()) {
        co_return page;
    }
    const auto fiscal = co_await m_lifetime.guard(m_services.fiscal.states(std::move(saleIds)));
    for (auto& sale : page.sales) {
        // A sale without a known state keeps the empty one it was appended with.
        if (const auto found = fiscal.constFind(sale.saleId); found != fiscal.cend()) {
            sale.fiscal = *found;
        }
    }
    co_return page;
}

}  // namespace trelva::sales
