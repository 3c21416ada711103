// Commits sales into the database in the given folder until it is killed, printing
// "done <sale id>" after each commit has been awaited.
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

#include "StorageTestSupport.h"
#include "core/Timers.h"
#include "storage/LocalDatabase.h"

using namespace trelva::storage;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: storage_crash_child <folder> <first sale number>\n");
        return 2;
    }
    trelva::core::QtTimers timers;
    LocalDatabaseOptions options;
    options.folder = QString::fromLocal8Bit(argv[1]);
    LocalDatabase database(timers, options);
    const int first = std::atoi(argv[2]);
    auto loop = [&]() -> QCoro::Task<> {
        for (int n = first;; ++n) {
            const QString sale = QStringLiteral("sale-%1").arg(n, 8, 10, QChar('0'));
            co_await database.ledgerCommit(
                testing::saleCommit(sale, QStringLiteral("event-%1").arg(n, 8, 10, QChar('0'))),
                true);
            std::printf("done %s\n", qPrintable(sale));
            std::fflush(stdout);
        }
    };
    auto running = loop();
    return app.exec();
}
