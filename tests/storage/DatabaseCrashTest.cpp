#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <cstdio>

#include "core/Json.h"

namespace {

// What a reopened file holds, read with a connection of its own.
struct Contents {
    std::string integrity;
    QSet<QString> sales;
    QSet<QString> fiscalSales;
    QSet<QString> eventSales;
};

Contents readContents(const QString& path) {
    SQLite::Database file(path.toStdString(), SQLite::OPEN_READWRITE);
    Contents contents{file.execAndGet("PRAGMA integrity_check").getString(), {}, {}, {}};
    SQLite::Statement ledger(file,
                             "SELECT kind, json_extract(record, '$.data.saleId'), id FROM ledger");
    while (ledger.executeStep()) {
        const QString kind = QString::fromStdString(ledger.getColumn(0).getString());
        (kind == "sale" ? contents.sales : contents.fiscalSales)
            .insert(kind == "sale" ? QString::fromStdString(ledger.getColumn(1).getString())
                                   : QString::fromStdString(ledger.getColumn(2).getString())
                                         .mid(int(sizeof("fiscal:")) - 1));
    }
    SQLite::Statement events(file, "SELECT json_extract(record, '$.payload.saleId') FROM outbox");
    while (events.executeStep()) {
        contents.eventSales.insert(QString::fromStdString(events.getColumn(0).getString()));
    }
    return contents;
}

// A child process commits sales in a loop and is killed (SIGKILL) at random points; after each
// kill the reopened file is sound, every sale has its fiscal record and its event (and every
// event its sale), and every commit the child reported done is there.
TEST(DatabaseCrash, KilledWriterLeavesWholeSalesOnly) {
    QTemporaryDir dir;
    QSet<QString> reported;
    int nextSale = 0;
    // Seeded afresh each run and logged, so that a failing run's kill points can be replayed
    // (QRandomGenerator(seed) in place of the drawn one).
    const quint32 seed = QRandomGenerator::system()->generate();
    std::printf("DatabaseCrash seed %u\n", seed);
    QRandomGenerator random(seed);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round << ", seed " << seed);
        QProcess child;
        child.start(TRELVA_CRASH_CHILD, {dir.path(), QString::number(nextSale)});
        ASSERT_TRUE(child.waitForStarted());
        const int killAfter = random.bounded(3, 25);
        int done = 0;
        while (done < killAfter && child.waitForReadyRead(30'000)) {
            while (child.canReadLine()) {
                const QString line = QString::fromUtf8(child.readLine()).trimmed();
                if (line.startsWith("done ")) {
                    reported.insert(line.mid(5));
                    ++done;
                }
            }
        }
        ASSERT_GE(done, killAfter) << child.readAllStandardError().toStdString();
        child.kill();
        child.waitForFinished();
        // Lines already written before the kill count as reported too.
        for (const auto& line : QString::fromUtf8(child.readAllStandardOutput()).split('\n')) {
            if (line.startsWith("done ")) {
                reported.insert(line.mid(5).trimmed());
            }
        }

        const auto contents = readContents(dir.filePath("trelva-pdv.sqlite3"));
        EXPECT_EQ(contents.integrity, "ok");
        EXPECT_EQ(contents.sales, contents.eventSales);
        EXPECT_EQ(contents.sales, contents.fiscalSales);
        EXPECT_TRUE(contents.sales.contains(reported)) << "a reported commit was lost";
        nextSale = int(contents.sales.size()) + 1000 * (round + 1);
    }
}

}  // namespace
