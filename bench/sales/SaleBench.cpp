// Sale completion timings on the terminal's real database file. BM_FinalizeSideBySide completes
// sales alternately in an empty ledger and in one holding 100,000 earlier sales, with the
// smallest durable SQLite commit between them, so that the three figures share the disk's
// weather (empty_over_commit_p50: the completion against that floor); the bare 4 KiB write +
// fdatasync is measured in the same run. BM_ShiftSalesFirstRows opens the shift's sales
// dialog's model on an open session of 2,000 sales in that same ledger of 100,000.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include "Timing.h"
#include "app/TestApplication.h"
#include "cash/CashDesk.h"
#include "cash/CashSession.h"
#include "cash/CashSessionService.h"
#include "core/Timestamp.h"
#include "domain/LedgerRecords.h"
#include "sales/SaleService.h"
#include "sales/ShiftSalesDialogModel.h"
#include "storage/Connection.h"
#include "storage/LocalDatabase.h"
#include "storage/LocalDatabaseSchema.h"
#include "sync/Outbox.h"

using namespace trelva;
using trelva::testing::await;

namespace {

constexpr int kEarlierSales = 100'000;
constexpr int kSalesPerSession = 1'000;
const QString kDevice = QStringLiteral("0193b1f0-0000-7000-8000-00000000de01");
const QString kSeedFolder = QStringLiteral(TRELVA_BENCH_DATA_DIR "/history");
const QString kWorkFolder = QStringLiteral(TRELVA_BENCH_DATA_DIR "/work");
const QString kAt = QStringLiteral("2026-12-15T13:00:00.000Z");

QString uuidOf(int kind, int n) {
    return QStringLiteral("0193b1f0-%1-7000-8000-%2")
        .arg(kind, 4, 10, QChar('0'))
        .arg(n, 12, 10, QChar('0'));
}

cash::CashOperator seller() {
    return {uuidOf(1, 1), QStringLiteral("Ana"), QStringList{"sale:create"}};
}

// A sale of three beers and a snack, paid in cash with change.
sales::FinalizeRequest saleRequest(const QString& saleId, const QString& session) {
    sales::FinalizeRequest request{.saleId = saleId,
                                   .deviceId = kDevice,
                                   .cashSessionId = session,
                                   .operatorUser = seller(),
                                   .storeName = QStringLiteral("Loja Centro"),
                                   .terminalName = QStringLiteral("Caixa 01"),
                                   .cart = {},
                                   .payments = {}};
    for (int n = 0; n < 4; ++n) {
        request.cart.lines.append({.lineId = QStringLiteral("line-%1").arg(n),
                                   .productId = uuidOf(2, n),
                                   .name = QStringLiteral("Cerveja Pilsen Lata 350 ml"),
                                   .sku = QStringLiteral("CERV-350-%1").arg(n),
                                   .code = QStringLiteral("789100000%1").arg(n, 4, 10, QChar('0')),
                                   .quantity = domain::Quantity{1'000},
                                   .unitPriceCents = 499,
                                   .priceListId = uuidOf(3, 1)});
    }
    request.payments = {{.entryId = QStringLiteral("p1"),
                         .method = domain::PaymentMethod::Cash,
                         .amountCents = 2'000}};
    return request;
}

storage::LedgerRecord sessionRecord(const QString& id, bool open) {
    return cash::cashSessionRecord(
        {.id = id,
         .deviceId = kDevice,
         .operatorUserId = seller().userId,
         .operatorName = seller().name,
         .openingAmountCents = 10'000,
         .openedAt = kAt,
         .status = open ? cash::CashSessionStatus::Open : cash::CashSessionStatus::Closed,
         .closedAt = open ? std::nullopt : std::optional(kAt),
         .counted = open ? std::nullopt : std::optional(cash::MethodMap{})});
}

// One sale's rows as the sale service writes them: the sale, its fiscal record and its event;
// settled: the note authorised and the event sent, as in the history.
struct SaleRows {
    QJsonObject sale;
    QJsonObject fiscal;
    QJsonObject event;
};

SaleRows saleRows(const QString& saleId, const QString& eventId, const QString& session,
                  qint64 number, bool settled) {
    const auto request = saleRequest(saleId, session);
    const auto snapshot = sales::saleRecordOf(
        request, sales::buildSale(request, domain::FiscalMode::Normal, {}, kAt), number);
    auto fiscal = domain::FiscalState::initial(saleId, domain::FiscalMode::Normal);
    if (settled) {
        fiscal.status = domain::FiscalStatus::Authorized;
    }
    QJsonObject event{{"id", eventId},
                      {"deviceId", kDevice},
                      {"type", "sale.completed"},
                      {"clientTs", kAt},
                      {"payload", snapshot.sale.toJson()},
                      {"status", settled ? "sent" : "pending"}};
    if (settled) {
        event.insert("sentAt", kAt);
    }
    return {
        storage::LedgerRecord{saleId, "sale", kDevice, session, kAt, snapshot.toJson()}.toJson(),
        storage::LedgerRecord{domain::fiscalRecordId(saleId), "fiscal", kDevice, session, kAt,
                              fiscal.toJson()}
            .toJson(),
        event};
}

void storeSaleRows(storage::Connection& connection, const SaleRows& rows) {
    storage::storeLedgerRecord(connection, rows.sale);
    storage::storeLedgerRecord(connection, rows.fiscal);
    storage::storeOutboxRecord(connection, rows.event);
}

// 100 closed sessions of 1,000 sales each, every sale with its fiscal record and its (sent)
// event, written as the sale service writes them; built once and kept between runs.
void buildHistory() {
    const QString done =
        kSeedFolder + QStringLiteral("/complete-v%1").arg(storage::kLocalDatabaseVersion);
    if (QFile::exists(done)) {
        return;
    }
    QDir(kSeedFolder).removeRecursively();
    QDir().mkpath(kSeedFolder);
    const QString file = kSeedFolder + "/trelva-pdv.sqlite3";
    storage::Connection connection(file);
    storage::configureConnection(connection);
    storage::upgradeSchema(connection);
    connection.transaction([&] {
        for (int n = 0; n < kEarlierSales; ++n) {
            const QString session = uuidOf(4, n / kSalesPerSession);
            if (n % kSalesPerSession == 0) {
                storage::storeLedgerRecord(connection, sessionRecord(session, false).toJson());
            }
            storeSaleRows(connection, saleRows(uuidOf(5, n), uuidOf(6, n), session, n + 1, true));
        }
    });
    connection.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    QFile marker(done);
    marker.open(QIODevice::WriteOnly);
}

QString freshFolder(const QString& name, bool withHistory) {
    const QString folder = kWorkFolder + "/" + name;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    if (withHistory) {
        buildHistory();
        QFile::copy(kSeedFolder + "/trelva-pdv.sqlite3", folder + "/trelva-pdv.sqlite3");
    }
    return folder;
}

// A terminal on its own database file, with an open cash session to sell into.
struct Till {
    explicit Till(const QString& folder) : terminal({.dataFolder = folder}) {
        await(terminal.db().ledgerCommit(
            {.records = {sessionRecord(session, true).toJson()}, .events = {}}));
    }
    QCoro::Task<sales::FinalizeResult> sell() {
        auto& sales = *terminal.services().sales;
        return sales.finalize(saleRequest(sales.newSaleId(), session));
    }

    app::testing::TestApplication terminal;
    QString session = uuidOf(7, 1);
};

// One row into one table, in a transaction, with the terminal's connection settings: the
// floor under any durable commit of the till.
struct SmallestCommit {
    explicit SmallestCommit(const QString& folder) : connection(folder + "/smallest.sqlite3") {
        storage::configureConnection(connection);
        connection.exec("CREATE TABLE t (x INTEGER)");
    }
    void commit() {
        connection.transaction(
            [&] { connection.query("INSERT INTO t (x) VALUES (?)").bind(1, n++).run(); });
    }
    storage::Connection connection;
    qint64 n = 0;
};

// A sale's rows written straight through a connection on the calling thread, on the
// terminal's schema and settings, each sale in one transaction with the same rows as the sale
// service's (the same pages written and flushed): the floor of a sale's commit in this layout,
// without the sale's building, its reads or the hand-over to the database thread. The log is
// checkpointed between commits, untimed, as often as the terminal does when busy.
struct SaleRowsCommit {
    explicit SaleRowsCommit(const QString& folder) : connection(folder + "/trelva-pdv.sqlite3") {
        storage::configureConnection(connection);
        storage::upgradeSchema(connection);
        storage::storeLedgerRecord(connection, sessionRecord(session, true).toJson());
    }
    SaleRows next() {
        ++n;
        return saleRows(uuidOf(9, n), uuidOf(10, n), session, n, false);
    }
    void commit(const SaleRows& rows) {
        connection.transaction([&] { storeSaleRows(connection, rows); });
    }
    void checkpointWhenDue() {
        if (connection.walFrames() >= storage::LocalDatabaseOptions{}.busyCheckpointFrames) {
            connection.exec("PRAGMA wal_checkpoint(PASSIVE)");
            connection.noteWalFrames(0);
        }
    }
    storage::Connection connection;
    QString session = uuidOf(7, 2);
    int n = 0;
};

// A sale in the empty ledger, a sale in the long history, the smallest durable commit and a
// sale's rows written directly, in turn, so that the four share the disk's weather.
QCoro::Task<> sellAlternately(benchmark::State& state, Till& empty, Till& history,
                              SmallestCommit& smallest, SaleRowsCommit& direct,
                              std::vector<double>& emptyMicros, std::vector<double>& historyMicros,
                              std::vector<double>& commitMicros,
                              std::vector<double>& directMicros) {
    QElapsedTimer clock;
    for (auto _ : state) {
        for (auto [till, micros] : {std::pair{&empty, &emptyMicros}, {&history, &historyMicros}}) {
            clock.start();
            const auto result = co_await till->sell();
            micros->push_back(clock.nsecsElapsed() / 1000.0);
            if (!result.created) {
                state.SkipWithError("sale not stored");
            }
        }
        clock.start();
        smallest.commit();
        commitMicros.push_back(clock.nsecsElapsed() / 1000.0);
        const auto rows = direct.next();
        clock.start();
        direct.commit(rows);
        directMicros.push_back(clock.nsecsElapsed() / 1000.0);
        direct.checkpointWhenDue();
    }
}

double median(std::vector<double> micros) {
    std::sort(micros.begin(), micros.end());
    return micros.empty() ? 0.0 : micros[micros.size() / 2];
}

void BM_FinalizeSideBySide(benchmark::State& state) {
    Till empty(freshFolder("empty", false));
    Till history(freshFolder("history", true));
    SmallestCommit smallest(freshFolder("smallest-beside", false));
    SaleRowsCommit direct(freshFolder("rows-direct", false));
    std::vector<double> emptyMicros;
    std::vector<double> historyMicros;
    std::vector<double> commitMicros;
    std::vector<double> directMicros;
    await(sellAlternately(state, empty, history, smallest, direct, emptyMicros, historyMicros,
                          commitMicros, directMicros),
          600'000);
    const double emptyMedian = median(emptyMicros);
    const double commitMedian = median(commitMicros);
    const double directMedian = median(directMicros);
    state.counters["history_over_empty_p50"] =
        emptyMedian > 0 ? median(historyMicros) / emptyMedian : 0.0;
    state.counters["empty_over_commit_p50"] = commitMedian > 0 ? emptyMedian / commitMedian : 0.0;
    state.counters["empty_over_rows_p50"] = directMedian > 0 ? emptyMedian / directMedian : 0.0;
    state.counters["rows_over_commit_p50"] = commitMedian > 0 ? directMedian / commitMedian : 0.0;
    bench::reportPercentiles(state, std::move(emptyMicros), "empty_");
    bench::reportPercentiles(state, std::move(historyMicros), "history_");
    bench::reportPercentiles(state, std::move(commitMicros), "commit_");
    bench::reportPercentiles(state, std::move(directMicros), "rows_");
}

// The smallest durable commit alone, back to back.
void BM_SmallestDurableCommit(benchmark::State& state) {
    SmallestCommit smallest(freshFolder("smallest", false));
    bench::timed(state, [&] { smallest.commit(); });
}

void BM_BareDurableWrite4KiB(benchmark::State& state) {
    bench::timeBareDurableWrite(state, freshFolder("fsync", false) + "/probe");
}

// The session's sales as the sale service writes them, one second apart, each with its fiscal
// record: mostly authorised, every tenth pending, every fiftieth in contingency.
void fillSession(storage::LocalDatabase& db, const QString& session, int count) {
    storage::LedgerCommit commit;
    const qint64 start = *core::parseIsoUtc(kAt) + 86'400'000;
    for (int n = 0; n < count; ++n) {
        const auto request = saleRequest(uuidOf(8, n), session);
        const QString at = core::toIsoUtc(start + qint64{n} * 1'000);
        const auto mode =
            n % 50 == 0 ? domain::FiscalMode::Contingency : domain::FiscalMode::Normal;
        const auto snapshot = sales::saleRecordOf(request, sales::buildSale(request, mode, {}, at),
                                                  kEarlierSales + n + 1);
        auto fiscal = domain::FiscalState::initial(request.saleId, mode);
        if (mode == domain::FiscalMode::Normal && n % 10 != 0) {
            fiscal.status = domain::FiscalStatus::Authorized;
        }
        commit.records.append(
            storage::LedgerRecord{request.saleId, "sale", kDevice, session, at, snapshot.toJson()}
                .toJson());
        commit.records.append(storage::LedgerRecord{domain::fiscalRecordId(request.saleId),
                                                    "fiscal", kDevice, session, at, fiscal.toJson()}
                                  .toJson());
    }
    await(db.ledgerCommit(std::move(commit)), 600'000);
}

// From open() to the first rows in the list, as the dialog's model reads them through the
// sale and fiscal services (on the database thread), with a session of 2,000 sales open in a
// ledger of 100,000 earlier ones; the first opening of the process apart (`first_open_ms`).
// `whole_session_ms` reads the session's 2,000 sale records as the cash register's sums do,
// for comparison.
void BM_ShiftSalesFirstRows(benchmark::State& state) {
    constexpr int kSessionSales = 2'000;
    Till till(freshFolder("shift", true));
    auto& services = till.terminal.services();
    fillSession(till.terminal.db(), till.session, kSessionSales);
    cash::CashDesk desk(
        {*services.cash, *services.settings, *services.sync, *services.logger},
        {kDevice, QStringLiteral("Caixa 01"), QStringLiteral("America/Sao_Paulo"), seller()});
    desk.setSession(await(services.cash->current(kDevice)));
    sales::ServiceShiftSalesSource source(*services.sales, *services.fiscal, desk, kDevice,
                                          *services.logger);
    using Model = sales::ShiftSalesDialogModel;
    // One opening: the first rows, then the page read right after them, which is left to land
    // before the next opening so that it never waits behind it on the database thread.
    const auto openOnce = [&](QElapsedTimer& clock) {
        Model model;
        model.setSource(&source);
        model.setProperty("timeZone", QStringLiteral("America/Sao_Paulo"));
        // The moment the first rows are in the list, however soon the next page follows.
        qint64 nanos = 0;
        int rows = 0;
        QObject::connect(&model, &Model::loadedChanged, [&] {
            nanos = clock.nsecsElapsed();
            rows = model.sales()->count();
        });
        clock.start();
        model.open();
        trelva::testing::eventually([&] { return model.sales()->count() > Model::kFirstPage; },
                                    10'000);
        return rows == Model::kFirstPage ? std::optional(nanos) : std::nullopt;
    };
    std::vector<double> micros;
    QElapsedTimer clock;
    // A till that has run a while: the store's time zone and the ledger's pages loaded once.
    const auto cold = openOnce(clock);
    for (auto _ : state) {
        const auto nanos = openOnce(clock);
        if (!nanos) {
            state.SkipWithError("first rows missing");
            break;
        }
        micros.push_back(*nanos / 1000.0);
    }
    state.counters["first_open_ms"] = cold ? *cold / 1e6 : -1;
    clock.start();
    const auto whole =
        await(till.terminal.db().ledgerList(kDevice, QStringLiteral("sale"), till.session));
    state.counters["whole_session_ms"] = clock.nsecsElapsed() / 1e6;
    state.counters["session_sales"] = static_cast<double>(whole.size());
    bench::reportPercentiles(state, std::move(micros));
}

}  // namespace

BENCHMARK(BM_FinalizeSideBySide)->Unit(benchmark::kMicrosecond)->Iterations(300);
BENCHMARK(BM_SmallestDurableCommit)->Unit(benchmark::kMicrosecond)->Iterations(300);
BENCHMARK(BM_BareDurableWrite4KiB)->Unit(benchmark::kMicrosecond)->Iterations(300);
BENCHMARK(BM_ShiftSalesFirstRows)->Unit(benchmark::kMillisecond)->Iterations(50);
