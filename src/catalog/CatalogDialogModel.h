#pragma once

#include <qcorotask.h>
#include <qqmlregistration.h>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

#include "catalog/CatalogHit.h"
#include "core/MessageCatalog.h"

namespace trelva::core {
class Logger;
}

namespace trelva::catalog {

class CatalogStore;

// What the catalogue dialog asks of the catalogue, and the log its failures go to. The
// application hands QML the one over the catalogue store; tests may hold answers back to play
// late replies.
class CatalogQueries : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")

public:
    explicit CatalogQueries(core::Logger& logger, QObject* parent = nullptr)
        : QObject(parent), m_logger(logger) {}

    core::Logger& logger() const { return m_logger; }

    virtual QCoro::Task<QList<CatalogHit>> search(QString query, int limit) = 0;
    virtual QCoro::Task<std::optional<CatalogHit>> lookupCode(QString code) = 0;
    // The product a scale label names by its scale code (CatalogStore::lookupScaleCode).
    virtual QCoro::Task<std::optional<CatalogHit>> lookupScaleCode(qint64 scaleCode) = 0;
    virtual QCoro::Task<qsizetype> productCount() = 0;

private:
    core::Logger& m_logger;
};

// The catalogue store as the dialog reaches it.
class StoreCatalogQueries final : public CatalogQueries {
public:
    StoreCatalogQueries(CatalogStore& store, core::Logger& logger, QObject* parent = nullptr);

    QCoro::Task<QList<CatalogHit>> search(QString query, int limit) override;
    QCoro::Task<std::optional<CatalogHit>> lookupCode(QString code) override;
    QCoro::Task<std::optional<CatalogHit>> lookupScaleCode(qint64 scaleCode) override;
    QCoro::Task<qsizetype> productCount() override;

private:
    CatalogStore& m_store;
};

// "Dose 50 ml" for a DOSE product with its volume, else the unit code ("UN", "KG").
QString unitLabel(const domain::Product& product, const core::MessageCatalog& messages);

// The product search (F2) and price check (F3) dialog. Search mode searches on every change of
// the query and applies only the answer of the latest query; Enter searches once more and
// picks the highlighted product. Price mode looks the typed or scanned code up on Enter, shows
// it and empties the query for the next code.
class CatalogDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(trelva::catalog::CatalogQueries* catalog READ catalog WRITE setCatalog NOTIFY
                   catalogChanged)
    // "search" or "price"; set before open.
    Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(QString title READ title NOTIFY modeChanged)
    Q_PROPERTY(QString hint READ hint NOTIFY modeChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    // Each row: name (with the unit label of a dose), sku, price (money or the no-price text).
    Q_PROPERTY(QVariantList results READ results NOTIFY resultsChanged)
    Q_PROPERTY(int highlightedIndex READ highlightedIndex NOTIFY highlightedIndexChanged)
    // The one message under the field, "" for none: not synchronised, no result or not found.
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    // The message is the catalogue-not-synchronised warning (drawn in the warning colour).
    Q_PROPERTY(bool notSynced READ notSynced NOTIFY messageChanged)
    // The highlighted result (search) or the looked-up product (price); empty when none. Keys:
    // name, subtitle, sku, codes, unitPrice, priceOrigin, pack, packTotal ("" when absent).
    Q_PROPERTY(QVariantMap detail READ detail NOTIFY detailChanged)

public:
    enum class Mode { Search, Price };
    static constexpr int kPageStep = 5;

    explicit CatalogDialogModel(QObject* parent = nullptr);

    CatalogQueries* catalog() const { return m_catalog; }
    void setCatalog(CatalogQueries* catalog);
    QString mode() const;
    void setMode(const QString& name);
    Mode modeValue() const { return m_mode; }
    QString title() const;
    QString hint() const;
    const QString& query() const { return m_query; }
    // Search mode searches again for the new text.
    void setQuery(const QString& query);
    QVariantList results() const;
    int highlightedIndex() const { return m_highlighted; }
    QString message() const;
    QVariantMap detail() const;

    const QList<CatalogHit>& hits() const { return m_hits; }
    const std::optional<CatalogHit>& lookedUp() const { return m_lookedUp; }
    bool notSynced() const { return m_notSynced; }
    bool notFound() const { return m_notFound; }
    // The product given back by a search-mode submit.
    const std::optional<CatalogHit>& picked() const { return m_picked; }

    // The dialog has opened with the initial query: search mode searches it, price mode checks
    // whether the catalogue was ever synchronised.
    Q_INVOKABLE void open(const QString& initialQuery = {});
    // A key pressed in the query field; true when the dialog used it (Enter, and in search mode
    // the arrows, Page Up/Down, and Home/End while there are results).
    Q_INVOKABLE bool handleKey(int key);
    Q_INVOKABLE void highlight(int index);
    // A click on a result row.
    Q_INVOKABLE void pickRow(int index);
    Q_INVOKABLE void submit();

    // No search, lookup or pick is awaiting its answer.
    bool idle() const { return m_awaiting == 0; }

Q_SIGNALS:
    void catalogChanged();
    void modeChanged();
    void queryChanged();
    void resultsChanged();
    void highlightedIndexChanged();
    void messageChanged();
    void detailChanged();
    // A product was picked in search mode (see picked()); the caller adds it and closes.
    void productPicked();
    // A search, lookup or pick got its answer (applied or, when outdated, dropped).
    void answerArrived();

private:
    QCoro::Task<> refresh(quint64 run, QString query);
    QCoro::Task<> checkSynced();
    QCoro::Task<> lookUp(quint64 run, QString query);
    QCoro::Task<> pickAt(quint64 run, QString query, int position);
    void applyResults(QList<CatalogHit> hits, qsizetype productCount);
    void setHighlighted(int index);
    void setNotSynced(bool notSynced);
    void arrived();
    const CatalogHit* shownHit() const;

    QPointer<CatalogQueries> m_catalog;
    const core::MessageCatalog m_messages = core::MessageCatalog::loadBuiltIn();
    Mode m_mode = Mode::Search;
    QString m_query;
    QList<CatalogHit> m_hits;
    int m_highlighted = -1;
    std::optional<CatalogHit> m_lookedUp;
    std::optional<CatalogHit> m_picked;
    bool m_notSynced = false;
    bool m_notFound = false;
    bool m_lookupDone = false;
    // Each search, lookup or submit takes the next number; an answer is applied only while its
    // number is still the latest.
    quint64 m_runs = 0;
    int m_awaiting = 0;
    // The query the shown results answer.
    QString m_resultsQuery;
};

}  // namespace trelva::catalog
