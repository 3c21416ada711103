/*
 * Kills a selling child process again and again on one database and checks after each kill that
 * the file holds together. The child's output lines are gathered into the reported sales and
 * closings, and their count decides when to kill. The checks compare the ledger and outbox tables
 * with each other and with the reports, then start a terminal on the same file and compare its
 * drawer sums with sums taken from the records. The child must be dead before the file is checked.
 */
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

#include "SaleCrashScript.h"
#include "app/TestApplication.h"
#include "cash/CashSessionService.h"

using namespace trelva;
using sales::testing::kCrashDevice;
using trelva::testing::await;

namespace {

// A set drops order and repeats, so comparing two of these tells only whether the same ids occur
// on both sides.
QSet<QString> column(SQLite::Database& file, const char* sql) {
    QSet<QString> values;
    SQLite::Statement query(file, sql);
    while (query.executeStep()) {
        values.insert(QString::fromStdString(query.getColumn(0).getString()));
    }
    return values;
}

// Keeps the query's order and its repeats, which the check of the sale numbers relies on.
QList<qint64> numbers(SQLite::Database& file, const char* sql) {
    QList<qint64> values;
    SQLite::Statement query(file, sql);
    while (query.executeStep()) {
        values.append(query.getColumn(0).getInt64());
    }
    return values;
}

// What a session should hold, summed straight from the stored sales and movements.
cash::MethodMap expectedFromRecords(SQLite::Database& file, const QString& session) {
    cash::MethodMap expected;
    SQLite::Statement opening(
        file, "SELECT json_extract(record, '$.data.openingAmountCents') FROM ledger WHERE id = ?");
    opening.bind(1, session.toStdString());
    if (opening.executeStep()) {
        expected[domain::PaymentMethod::Cash] = opening.getColumn(0).getInt64();
    }
    // Change goes back out of the drawer, so 850 in cash with 500 change counts as 350. Without
    // the coalesce a payment with no changeCents would give null, and sum would leave it out.
    SQLite::Statement payments(file,
                               "SELECT json_extract(p.value, '$.method'),"
                               " sum(json_extract(p.value, '$.amountCents')"
                               " - coalesce(json_extract(p.value, '$.changeCents'), 0))"
                               " FROM ledger, json_each(record, '$.data.sale.payments') AS p"
                               " WHERE kind = 'sale' AND cash_session_id = ? GROUP BY 1");
    payments.bind(1, session.toStdString());
    while (payments.executeStep()) {
        const auto method = domain::parseEnum<domain::PaymentMethod>(
            QString::fromStdString(payments.getColumn(0).getString()));
        expected[*method] += payments.getColumn(1).getInt64();
    }
    SQLite::Statement movements(file,
                                "SELECT json_extract(record, '$.data.type'),"
                                " sum(json_extract(record, '$.data.amountCents')) FROM ledger"
                                " WHERE kind = 'cash_movement' AND cash_session_id = ? GROUP BY 1");
    movements.bind(1, session.toStdString());
    while (movements.executeStep()) {
        const qint64 sum = movements.getColumn(1).getInt64();
        // A supply adds to the cash and the other type takes from it: 2'500 in and 1'000 out leave
        // 1'500 more.
        expected[domain::PaymentMethod::Cash] +=
            movements.getColumn(0).getString() == "supply" ? sum : -sum;
    }
    return expected;
}

// Lives through all rounds, so a sale reported in the first is still looked for after the last.
struct Reported {
    QSet<QString> sales;
    QSet<QString> closed;
};

// The offsets 5 and 7 are the lengths of the prefixes with their space. Movement lines are counted
// but not kept, and the empty piece after the final newline is not counted. The count is added to,
// not reset, so that one round can call this repeatedly.
void collect(const QByteArray& output, Reported& reported, int& lines) {
    for (const auto& raw : output.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith("sale ")) {
            reported.sales.insert(line.mid(5));
        } else if (line.startsWith("closed ")) {
            reported.closed.insert(line.mid(7));
        }
        lines += line.isEmpty() ? 0 : 1;
    }
}

// What the file must hold whenever the child died: whole sales and whole cash steps only,
// everything the child saw completed, numbers without gaps, and drawer sums that match.
void checkStoredFacts(const QString& folder, const Reported& reported) {
    // Opened for writing because SQLite may have to recover from a journal the killed process
    // left, which a read-only connection may be unable to do.
    SQLite::Database file((folder + "/trelva-pdv.sqlite3").toStdString(), SQLite::OPEN_READWRITE);
    EXPECT_EQ(file.execAndGet("PRAGMA integrity_check").getString(), "ok");

    // Equality works both ways: a sale without its fiscal record or outbox event fails, and so
    // does either of these without a sale.
    const auto sales = column(file, "SELECT id FROM ledger WHERE kind = 'sale'");
    EXPECT_EQ(sales, column(file,
                            "SELECT json_extract(record, '$.data.saleId') FROM ledger"
                            " WHERE kind = 'fiscal'"));
    EXPECT_EQ(sales, column(file,
                            "SELECT json_extract(record, '$.payload.id') FROM outbox"
                            " WHERE type = 'sale.completed'"));
    // Contained, not equal: the child can die after a sale is stored and before its line is
    // printed.
    EXPECT_TRUE(sales.contains(reported.sales)) << "a completed sale was lost";

    const auto stored = numbers(file,
                                "SELECT json_extract(record, '$.data.number') FROM ledger"
                                " WHERE kind = 'sale' ORDER BY 1");
    // The sorted numbers must run from 1: with 1, 2, 4 the third fails, as 4 is not 3, and so it
    // does with 1, 2, 2.
    for (qsizetype i = 0; i < stored.size(); ++i) {
        ASSERT_EQ(stored[i], i + 1) << "sale numbers have a gap or a repeat";
    }

    EXPECT_EQ(column(file, "SELECT id FROM ledger WHERE kind = 'cash_session'"),
              column(file,
                     "SELECT json_extract(record, '$.payload.id') FROM outbox"
                     " WHERE type = 'cash.opened'"));
    EXPECT_EQ(column(file, "SELECT id FROM ledger WHERE kind = 'cash_movement'"),
              column(file,
                     "SELECT json_extract(record, '$.payload.id') FROM outbox"
                     " WHERE type = 'cash.movement'"));
    const auto closed = column(file,
                               "SELECT id FROM ledger WHERE kind = 'cash_session'"
                               " AND json_extract(record, '$.data.status') = 'closed'");
    EXPECT_EQ(closed, column(file,
                             "SELECT json_extract(record, '$.payload.cashSessionId')"
                             " FROM outbox WHERE type = 'cash.closed'"));
    EXPECT_TRUE(closed.contains(reported.closed));
    EXPECT_LE(numbers(file,
                      "SELECT count(*) FROM ledger WHERE kind = 'cash_session'"
                      " AND json_extract(record, '$.data.status') = 'open'")
                  .value(0),
              1);

    // The terminal, started again on the file, computes the same drawer sums.
    app::testing::TestApplication terminal({.dataFolder = folder});
    // Closed sessions are compared too. The terminal starts only after the checks above, so
    // nothing its start may write can change what they see.
    for (const auto& session : column(file, "SELECT id FROM ledger WHERE kind = 'cash_session'")) {
        EXPECT_EQ(await(terminal.services().cash->expected(kCrashDevice, session)),
                  expectedFromRecords(file, session))
            << "session " << session.toStdString();
    }
}

// A child process completes sales and cash steps and is killed (SIGKILL) at random moments;
// after each kill the file is checked as a restarted terminal would find it.
TEST(SaleCrash, KilledTillKeepsWholeSalesAndCashSteps) {
    QTemporaryDir dir;
    Reported reported;
    // Seeded afresh each run and logged, so that a failing run's kill points can be replayed
    // (QRandomGenerator(seed) in place of the drawn one).
    const quint32 seed = QRandomGenerator::system()->generate();
    std::printf("SaleCrash seed %u\n", seed);
    QRandomGenerator random(seed);
    constexpr int kKills = 100;
    int steps = 0;
    for (int round = 0; round < kKills; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round << ", seed " << seed);
        QProcess child;
        child.setProcessChannelMode(QProcess::SeparateChannels);
        // Each run goes on with the script where the previous one was stopped.
        child.start(TRELVA_SALE_CRASH_CHILD, {dir.path(), QString::number(steps)});
        ASSERT_TRUE(child.waitForStarted());
        // The upper bound is left out, so this gives 1 to 11 lines.
        const int killAfter = random.bounded(1, 12);
        int lines = 0;
        // Ends early when 30 seconds pass without output or the child exits; one chunk may also
        // carry more lines than asked for.
        while (lines < killAfter && child.waitForReadyRead(30'000)) {
            collect(child.readAll(), reported, lines);
        }
        ASSERT_GE(lines, killAfter) << child.readAllStandardError().toStdString();
        // Somewhere inside the next steps, not only between two of them.
        QThread::usleep(random.bounded(0, 4'000));
        child.kill();
        // The child must be gone before the file is opened, and its last output complete before
        // the read below.
        child.waitForFinished();
        // Lines written before the kill count as reported too.
        collect(child.readAllStandardOutput(), reported, lines);
        steps += lines;
        checkStoredFacts(dir.path(), reported);
        // A failed ASSERT leaves only checkStoredFacts, so without this the next round would go on
        // with a file already found broken.
        if (HasFatalFailure()) {
            return;
        }
    }
    std::printf("SaleCrash: %d kills, %lld sales and %lld closings reported\n", kKills,
                static_cast<long long>(reported.sales.size()),
                static_cast<long long>(reported.closed.size()));
}

}  // namespace
