/*
 * Checks which server addresses are accepted, how the holder announces a change, and how an
 * address is saved to and restored from the local database. The same rules apply on each path: the
 * holder trims what it is constructed with, and a stored address that breaks them loads as
 * nullopt. The database tests work in a temporary folder and run each coroutine to its end with
 * await().
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include "core/Logger.h"
#include "core/Timers.h"
#include "server/ServerAddress.h"
#include "storage/LocalDatabase.h"
#include "support/Await.h"
#include "support/RecordingLogger.h"

namespace trelva::server {
namespace {

using trelva::testing::await;

TEST(ServerAddressCheck, AcceptsAndNormalisesOnlyUsableAddresses) {
    const std::pair<QString, std::optional<QString>> cases[] = {
        {"  https://api.example.com  ", "https://api.example.com"},
        {"https://api.example.com/pdv///", "https://api.example.com/pdv"},
        {"https://API.Example.com:443/", "https://api.example.com"},
        {"https://api.example.com:8443/a/b", "https://api.example.com:8443/a/b"},
        {"http://localhost:3333", "http://localhost:3333"},
        {"http://127.0.0.1/", "http://127.0.0.1"},
        {"HTTP://LOCALHOST:80/api/", "http://localhost/api"},
        {"https://api.example.com/?", "https://api.example.com"},
        {"https://api.example.com/#", "https://api.example.com"},
        {"http://[::1]:3333", std::nullopt},
        {"http://api.example.com", std::nullopt},
        {"http://192.168.0.10:3333", std::nullopt},
        {"https://user@api.example.com", std::nullopt},
        {"https://user:pw@api.example.com", std::nullopt},
        {"https://api.example.com/?a=1", std::nullopt},
        {"https://api.example.com/#x", std::nullopt},
        {"ftp://api.example.com", std::nullopt},
        {"api.example.com", std::nullopt},
        {"https://", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& [typed, expected] : cases) {
        EXPECT_EQ(normalizeServerAddress(typed), expected) << typed.toStdString();
    }
}

TEST(ServerAddressCheck, RefusesMoreThan200CharactersAfterTrimming) {
    const QString prefix = QStringLiteral("https://a.example.com/");
    // The prefix has 22 characters, so 178 are added to reach exactly 200. With a blank on each
    // side the input is 202 long and still accepted, because the limit counts the trimmed text.
    const QString exact = prefix + QString(200 - prefix.size(), u'p');
    EXPECT_EQ(normalizeServerAddress(u' ' + exact + u' '), exact);
    EXPECT_EQ(normalizeServerAddress(exact + u'p'), std::nullopt);
}

TEST(ServerAddressHolder, NotifiesOnlyRealChanges) {
    ServerAddress address(QStringLiteral("http://localhost:3333//"));
    EXPECT_EQ(address.url(), u"http://localhost:3333");
    QSignalSpy changes(&address, &ServerAddress::snapshotChanged);
    // Equal to the normalised form of the constructor's argument, so nothing changes and no signal
    // is sent.
    address.set(QStringLiteral("http://localhost:3333"));
    EXPECT_EQ(changes.count(), 0);
    address.set(QStringLiteral("https://api.example.com"));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(address.url(), u"https://api.example.com");
}

storage::LocalDatabaseOptions optionsIn(const QString& folder, const QString& pragmas = {}) {
    storage::LocalDatabaseOptions options;
    options.folder = folder;
    options.connectionPragmas = pragmas;
    return options;
}

class StoredServerAddress : public ::testing::Test {
protected:
    // The order of these members matters: database is built from timers and folder.path(), and is
    // destroyed before the folder is deleted.
    QTemporaryDir folder;
    core::QtTimers timers;
    storage::LocalDatabase database{timers, optionsIn(folder.path())};
    ServerAddress address{QStringLiteral("http://localhost:3333")};
    core::RecordingLogger logger;
};

TEST_F(StoredServerAddress, RestoresASavedAddressAndIgnoresUnusableOnes) {
    // An empty store is no error; it reads as nullopt.
    EXPECT_EQ(await(loadServerAddress(database)), std::nullopt);
    await(saveServerAddress(database, QStringLiteral("https://api.example.com/pdv")));
    await(restoreServerAddress(database, address, logger));
    EXPECT_EQ(address.url(), u"https://api.example.com/pdv");

    // Written with kvSet, bypassing saveServerAddress: a value of the wrong type, and text that
    // the address rules refuse. Both load as if nothing had been saved.
    for (const QJsonValue& stored : {QJsonValue(42), QJsonValue(QStringLiteral("http://x.com"))}) {
        await(database.kvSet(QString(kServerUrlKey), stored));
        EXPECT_EQ(await(loadServerAddress(database)), std::nullopt);
    }
    EXPECT_TRUE(logger.lines().isEmpty());
}

TEST_F(StoredServerAddress, KeepsTheDefaultWhenTheStoreCannotBeRead) {
    storage::LocalDatabase broken{timers, optionsIn(folder.path(), QStringLiteral("not sql"))};
    await(restoreServerAddress(broken, address, logger));
    EXPECT_EQ(address.url(), u"http://localhost:3333");
    EXPECT_TRUE(logger.contains(
        QStringLiteral("não foi possível ler o endereço do servidor; usando o padrão")));
}

}  // namespace
}  // namespace trelva::server
