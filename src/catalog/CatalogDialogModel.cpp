/*
 * Serves the catalogue dialog in two modes: search, which refreshes a list at each change of the
 * text, and price, which looks up one product on submit. Questions go through CatalogQueries,
 * which StoreCatalogQueries forwards to the store, and are awaited in coroutines that may outlive
 * the dialog. refresh, lookUp and pickAt carry a number drawn from m_runs, and their answer is
 * applied only while that number is the latest, so a slow old answer can't replace a newer one.
 * m_awaiting counts the questions still open; arrived lowers it.
 */
#include "CatalogDialogModel.h"

#include <QStringList>
#include <algorithm>
#include <exception>

#include "catalog/CatalogStore.h"
#include "core/Logger.h"
#include "domain/Formats.h"

namespace trelva::catalog {

namespace {

const QString kSeparator = QStringLiteral(" · ");

QString priceText(const CatalogHit& hit, const core::MessageCatalog& messages) {
    return hit.price ? domain::formatMoney(hit.price->amountCents)
                     : messages.text(QStringLiteral("pdv:catalog.noPrice"));
}

void logFailed(core::Logger& logger, const std::exception& error) {
    logger.error(QStringLiteral("falha ao consultar o catálogo"), core::reasonContext(error));
}

}  // namespace

// Only a reference to the store is kept, so the store must outlive this object.
StoreCatalogQueries::StoreCatalogQueries(CatalogStore& store, core::Logger& logger, QObject* parent)
    : CatalogQueries(logger, parent), m_store(store) {}

// Hands on the store's own task without awaiting it, so a failure surfaces where the caller
// awaits.
QCoro::Task<QList<CatalogHit>> StoreCatalogQueries::search(QString query, int limit) {
    return m_store.search(std::move(query), limit);
}

QCoro::Task<std::optional<CatalogHit>> StoreCatalogQueries::lookupCode(QString code) {
    return m_store.lookupCode(std::move(code));
}

QCoro::Task<std::optional<CatalogHit>> StoreCatalogQueries::lookupScaleCode(qint64 scaleCode) {
    return m_store.lookupScaleCode(scaleCode);
}

QCoro::Task<qsizetype> StoreCatalogQueries::productCount() {
    return m_store.productCount();
}

// Only a dose that has its dose data gets the text with the volume; a dose without it falls back
// to the unit's name, like the other units.
QString unitLabel(const domain::Product& product, const core::MessageCatalog& messages) {
    if (product.unit == domain::Unit::DOSE && product.dose) {
        return messages.text(QStringLiteral("pdv:catalog.dose"),
                             {{QStringLiteral("volume"), product.dose->volumeMl}});
    }
    return domain::enumName(product.unit);
}

CatalogDialogModel::CatalogDialogModel(QObject* parent) : QObject(parent) {}

void CatalogDialogModel::setCatalog(CatalogQueries* catalog) {
    if (m_catalog != catalog) {
        m_catalog = catalog;
        Q_EMIT catalogChanged();
    }
}

QString CatalogDialogModel::mode() const {
    return m_mode == Mode::Search ? QStringLiteral("search") : QStringLiteral("price");
}

void CatalogDialogModel::setMode(const QString& name) {
    // Anything other than "price" selects the search mode, unknown names included.
    const Mode mode = name == QLatin1String("price") ? Mode::Price : Mode::Search;
    if (mode != m_mode) {
        m_mode = mode;
        Q_EMIT modeChanged();
        // The message and the detail are computed from the mode, so they change with it even
        // though the stored results do not.
        Q_EMIT messageChanged();
        Q_EMIT detailChanged();
    }
}

QString CatalogDialogModel::title() const {
    return m_messages.text(m_mode == Mode::Search ? QStringLiteral("pdv:catalog.searchTitle")
                                                  : QStringLiteral("pdv:catalog.priceTitle"));
}

QString CatalogDialogModel::hint() const {
    return m_messages.text(m_mode == Mode::Search ? QStringLiteral("pdv:catalog.hintSearch")
                                                  : QStringLiteral("pdv:catalog.hintPrice"));
}

void CatalogDialogModel::setQuery(const QString& query) {
    if (query == m_query) {
        return;
    }
    m_query = query;
    Q_EMIT queryChanged();
    // In price mode the text waits for submit. In search mode raising m_runs also outdates the
    // refresh started for the previous text.
    if (m_mode == Mode::Search) {
        refresh(++m_runs, m_query);
    }
}

// Rows keep the order of m_hits, so a row's index is also the index that highlight and pickRow
// expect.
QVariantList CatalogDialogModel::results() const {
    QVariantList rows;
    rows.reserve(m_hits.size());
    for (const auto& hit : m_hits) {
        QString name = hit.product.name;
        if (hit.product.unit == domain::Unit::DOSE) {
            name += kSeparator + unitLabel(hit.product, m_messages);
        }
        rows.append(QVariantMap{{QStringLiteral("name"), name},
                                {QStringLiteral("sku"), hit.product.sku},
                                {QStringLiteral("price"), priceText(hit, m_messages)}});
    }
    return rows;
}

QString CatalogDialogModel::message() const {
    // An empty catalogue comes first, since it explains the missing results better than "no
    // results" or "not found" would.
    if (m_notSynced) {
        return m_messages.text(QStringLiteral("pdv:catalog.notSynced"));
    }
    // Judged by the text the hits answer, not by the text now typed; otherwise an empty list would
    // claim "no results" for a query still being searched.
    if (m_mode == Mode::Search && m_hits.isEmpty() && !m_resultsQuery.trimmed().isEmpty()) {
        return m_messages.text(QStringLiteral("pdv:catalog.noResults"));
    }
    if (m_mode == Mode::Price && m_notFound) {
        return m_messages.text(QStringLiteral("pdv:catalog.notFound"));
    }
    return {};
}

// The pointer leads into m_lookedUp or m_hits and is good only until these are replaced; don't
// keep it across a wait.
const CatalogHit* CatalogDialogModel::shownHit() const {
    if (m_mode == Mode::Price) {
        return m_lookedUp ? &*m_lookedUp : nullptr;
    }
    // The range check also covers -1, the highlight of an empty list.
    return m_highlighted >= 0 && m_highlighted < m_hits.size() ? &m_hits[m_highlighted] : nullptr;
}

QVariantMap CatalogDialogModel::detail() const {
    const CatalogHit* hit = shownHit();
    if (hit == nullptr) {
        return {};
    }
    const auto& product = hit->product;
    QStringList about;
    for (const auto& part : {hit->brandName, hit->categoryName,
                             std::optional<QString>(unitLabel(product, m_messages))}) {
        // Absent and empty parts are left out so that no separator stands alone: without a brand
        // the subtitle is just category and unit.
        if (part && !part->isEmpty()) {
            about.append(*part);
        }
    }
    QStringList codes;
    for (const auto& code : product.codes) {
        codes.append(code.code);
    }
    QString origin;
    QString pack;
    QString packTotal;
    if (hit->price) {
        origin = m_messages.text(hit->price->storeSpecific
                                     ? QStringLiteral("pdv:catalog.originStore")
                                     : QStringLiteral("pdv:catalog.originGeneral"));
    }
    // Shown only when the hit stands for several units. The price is per unit, so 500 cents with a
    // factor of 12 gives a total of 6000 cents. Without a price the pack line stays but its total
    // is empty.
    if (hit->packFactor > 1) {
        pack = m_messages.text(QStringLiteral("pdv:catalog.pack"),
                               {{QStringLiteral("count"), hit->packFactor},
                                {QStringLiteral("code"), hit->matchedCode.value_or(QString())}});
        if (hit->price) {
            packTotal =
                m_messages.text(QStringLiteral("pdv:catalog.packTotal"),
                                {{QStringLiteral("count"), hit->packFactor},
                                 {QStringLiteral("total"),
                                  domain::formatMoney(hit->price->amountCents * hit->packFactor)}});
        }
    }
    return {{QStringLiteral("name"), product.name},
            {QStringLiteral("subtitle"), about.join(kSeparator)},
            {QStringLiteral("sku"), product.sku},
            {QStringLiteral("codes"), codes.join(kSeparator)},
            {QStringLiteral("unitPrice"), priceText(*hit, m_messages)},
            {QStringLiteral("priceOrigin"), origin},
            {QStringLiteral("pack"), pack},
            {QStringLiteral("packTotal"), packTotal}};
}

// Sets the text directly instead of through setQuery, which would return early on an unchanged
// text and so skip the search. In price mode an initial text is not looked up until submit.
void CatalogDialogModel::open(const QString& initialQuery) {
    m_query = initialQuery;
    Q_EMIT queryChanged();
    if (m_mode == Mode::Search) {
        refresh(++m_runs, m_query);
    } else {
        checkSynced();
    }
}

// Returns true when the key was used here; false leaves it to the caller, as with the arrow keys
// in price mode.
bool CatalogDialogModel::handleKey(int key) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        submit();
        return true;
    }
    if (m_mode != Mode::Search) {
        return false;
    }
    // This is -1 for an empty list, which the End case rules out before using it.
    const int last = static_cast<int>(m_hits.size()) - 1;
    switch (key) {
        case Qt::Key_Down:
            highlight(m_highlighted + 1);
            return true;
        case Qt::Key_Up:
            highlight(m_highlighted - 1);
            return true;
        case Qt::Key_PageDown:
            highlight(m_highlighted + kPageStep);
            return true;
        case Qt::Key_PageUp:
            highlight(m_highlighted - kPageStep);
            return true;
        case Qt::Key_Home:
            if (m_hits.isEmpty()) {
                return false;  // the caret moves instead
            }
            highlight(0);
            return true;
        case Qt::Key_End:
            if (m_hits.isEmpty()) {
                return false;
            }
            highlight(last);
            return true;
        default:
            return false;
    }
}

void CatalogDialogModel::highlight(int index) {
    if (!m_hits.isEmpty()) {
        // Steps past either end stop at the edge: with 3 hits and index 2 highlighted, Down asks
        // for 3 and stays on 2.
        setHighlighted(std::clamp(index, 0, static_cast<int>(m_hits.size()) - 1));
    }
}

void CatalogDialogModel::pickRow(int index) {
    highlight(index);
    submit();
}

void CatalogDialogModel::submit() {
    if (m_query.trimmed().isEmpty()) {
        return;
    }
    if (m_mode == Mode::Price) {
        const QString query = m_query;
        // Emptied at once, so that the next scan may begin while this one is looked up.
        m_query.clear();
        Q_EMIT queryChanged();
        // Typing the next code in price mode doesn't raise m_runs, so this lookup still counts
        // while it is typed; the next submit outdates it.
        lookUp(++m_runs, query);
    } else {
        // Searches again with the current text rather than reading m_hits, which may still answer
        // an older one. A highlight of -1, before any hits are shown, becomes 0, so Enter picks
        // the first match.
        pickAt(++m_runs, m_query, std::max(m_highlighted, 0));
    }
}

void CatalogDialogModel::setHighlighted(int index) {
    if (index != m_highlighted) {
        m_highlighted = index;
        Q_EMIT highlightedIndexChanged();
        Q_EMIT detailChanged();
    }
}

void CatalogDialogModel::setNotSynced(bool notSynced) {
    if (notSynced != m_notSynced) {
        m_notSynced = notSynced;
        Q_EMIT messageChanged();
    }
}

// Pairs with the increment made before each question. It is called for failed and outdated answers
// too; otherwise m_awaiting would never return to zero.
void CatalogDialogModel::arrived() {
    --m_awaiting;
    Q_EMIT answerArrived();
}

void CatalogDialogModel::applyResults(QList<CatalogHit> hits, qsizetype productCount) {
    m_hits = std::move(hits);
    m_highlighted = m_hits.isEmpty() ? -1 : 0;
    // In search mode a change of text raises m_runs and outdates the run, so m_query is still the
    // text these hits answer.
    m_resultsQuery = m_query;
    m_notSynced = productCount == 0;
    // Signals go out only after all fields are set, so that a binding reading several properties
    // never mixes old and new. The detail is announced even if the index stays 0, because another
    // product may now be in that row.
    Q_EMIT resultsChanged();
    Q_EMIT highlightedIndexChanged();
    Q_EMIT detailChanged();
    Q_EMIT messageChanged();
}

QCoro::Task<> CatalogDialogModel::refresh(quint64 run, QString query) {
    if (!m_catalog) {
        co_return;
    }
    const QPointer<CatalogDialogModel> self(this);
    core::Logger& logger = m_catalog->logger();  // outlives the dialog
    ++m_awaiting;
    std::optional<QList<CatalogHit>> hits;
    qsizetype count = 0;
    try {
        // Both asked at once; the count says whether the catalogue was ever synchronised.
        auto searching = m_catalog->search(query, CatalogStore::kDefaultSearchLimit);
        auto counting = m_catalog->productCount();
        hits = co_await std::move(searching);
        count = co_await std::move(counting);
    } catch (const std::exception& error) {
        logFailed(logger, error);
        // The hits may have arrived before the count failed. Keeping them would apply a count of
        // 0, which applyResults takes as a catalogue never synchronised.
        hits.reset();
    }
    // The dialog may have been closed during the wait; no member may be touched then, not even
    // m_awaiting.
    if (!self) {
        co_return;
    }
    // After a failure or a newer run the list already shown stays.
    if (hits && run == m_runs) {
        applyResults(std::move(*hits), count);
    }
    arrived();
}

QCoro::Task<> CatalogDialogModel::checkSynced() {
    if (!m_catalog) {
        co_return;
    }
    const QPointer<CatalogDialogModel> self(this);
    core::Logger& logger = m_catalog->logger();  // outlives the dialog
    ++m_awaiting;
    std::optional<qsizetype> count;
    try {
        count = co_await m_catalog->productCount();
    } catch (const std::exception& error) {
        logFailed(logger, error);
    }
    if (!self) {
        co_return;
    }
    // The count does not depend on what was typed since: always applied.
    if (count) {
        setNotSynced(*count == 0);
    }
    arrived();
}

QCoro::Task<> CatalogDialogModel::lookUp(quint64 run, QString query) {
    if (!m_catalog) {
        co_return;
    }
    const QPointer<CatalogDialogModel> self(this);
    core::Logger& logger = m_catalog->logger();  // outlives the dialog
    // Guarded separately because the catalogue is used again after the first wait, by when it may
    // be gone.
    const QPointer<CatalogQueries> catalog(m_catalog);
    ++m_awaiting;
    std::optional<CatalogHit> hit;
    bool answered = false;
    try {
        hit = co_await catalog->lookupCode(query);
        if (!hit && catalog) {
            // A name typed instead of a code: its first word match.
            auto named = co_await catalog->search(query, 1);
            if (!named.isEmpty()) {
                hit = std::move(named.first());
            }
        }
        // Tells a lookup that found nothing from one that failed, as both leave hit empty. Only
        // the former may show "not found"; a failure keeps the product shown before.
        answered = true;
    } catch (const std::exception& error) {
        logFailed(logger, error);
    }
    if (!self) {
        co_return;
    }
    if (answered && run == m_runs) {
        m_lookedUp = std::move(hit);
        m_notFound = !m_lookedUp;
        Q_EMIT detailChanged();
        Q_EMIT messageChanged();
    }
    arrived();
}

QCoro::Task<> CatalogDialogModel::pickAt(quint64 run, QString query, int position) {
    if (!m_catalog) {
        co_return;
    }
    const QPointer<CatalogDialogModel> self(this);
    core::Logger& logger = m_catalog->logger();  // outlives the dialog
    ++m_awaiting;
    std::optional<QList<CatalogHit>> hits;
    try {
        hits = co_await m_catalog->search(query, CatalogStore::kDefaultSearchLimit);
    } catch (const std::exception& error) {
        logFailed(logger, error);
    }
    if (!self) {
        co_return;
    }
    // Comes before the checks below so that a failed, empty or outdated pick is counted as
    // answered too.
    arrived();
    if (!hits || hits->isEmpty() || run != m_runs) {
        co_return;
    }
    // The fresh search may return fewer hits than the list had: position 5 with 3 hits takes index
    // 2, the last. m_picked is set before the signal, which carries no product itself.
    m_picked = hits->at(std::min<qsizetype>(position, hits->size() - 1));
    Q_EMIT productPicked();
}

}  // namespace trelva::catalog
