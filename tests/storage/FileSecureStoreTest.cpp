/*
 * Exercises a store that keeps sealed values in an SQLite file together with the master key they
 * are sealed under. The fixture gives a test its own temporary folder and one store on it; another
 * store built on the same folder plays a restart or a second user of the file. Direct SQLite
 * connections look at the rows or alter them behind the store's back, so the tests also depend on
 * the tables keys and secrets and their columns.
 */
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "StorageTestSupport.h"
#include "core/Random.h"
#include "storage/FileSecureStore.h"
#include "storage/StorageError.h"
#include "support/Await.h"

using namespace trelva::storage;
using trelva::storage::testing::failureOf;
using trelva::testing::await;

namespace {

class FileSecureStoreTest : public ::testing::Test {
protected:
    std::unique_ptr<FileSecureStore> openStore() {
        return std::make_unique<FileSecureStore>(random, optionsIn(dir.path()));
    }
    static FileSecureStoreOptions optionsIn(const QString& folder) {
        FileSecureStoreOptions options;
        options.folder = folder;
        return options;
    }
    std::string masterKeyBytes() {
        // Opening read-only fails on a missing file instead of creating one. The key is returned
        // as hex, two digits a byte, so 64 digits mean 32 bytes; no row gives an empty string.
        SQLite::Database file(store->filePath().toStdString(), SQLite::OPEN_READONLY);
        SQLite::Statement key(file, "SELECT hex(key) FROM keys");
        return key.executeStep() ? key.getColumn(0).getString() : std::string();
    }

    // The order of these members matters: openStore uses dir and random, so both must exist before
    // store is initialised, and the store is destroyed before its folder goes.
    QTemporaryDir dir;
    trelva::core::SystemRandom random;
    std::unique_ptr<FileSecureStore> store = openStore();
};

TEST_F(FileSecureStoreTest, ValuesRoundTripAndSurviveReopening) {
    const QString value = QString::fromUtf8("segredo ação 🍺 ") + QString(5000, 'x');
    await(store->set("device", value));
    // A stored empty value must come back as a present, empty string, unlike a key that was not
    // set.
    await(store->set("empty", ""));
    EXPECT_EQ(await(store->get("device")), std::optional(value));
    EXPECT_EQ(await(store->get("empty")), std::optional(QString("")));
    EXPECT_EQ(await(store->get("absent")), std::nullopt);
    await(store->remove("absent"));

    store = openStore();
    EXPECT_EQ(await(store->get("device")), std::optional(value));
    await(store->remove("device"));
    EXPECT_EQ(await(store->get("device")), std::nullopt);
    // Only the owner may read the file.
    EXPECT_EQ(QFile::permissions(store->filePath()) & (QFile::ReadGroup | QFile::ReadOther), 0);
}

TEST_F(FileSecureStoreTest, SealedValueMovedUnderAnotherKeyDoesNotOpen) {
    await(store->set("session", "token-de-renovação"));
    {
        SQLite::Database file(store->filePath().toStdString(), SQLite::OPEN_READWRITE);
        // The copied row differs from the sealed one in its key name alone, so its failure shows
        // that the name is bound to the value. The copy must come before the ciphertext is
        // altered, or both rows would be damaged.
        file.exec("INSERT INTO secrets (key, iv, ct) SELECT 'device', iv, ct FROM secrets");
        file.exec("UPDATE secrets SET ct = ct || x'00' WHERE key = 'session'");
    }
    for (const char* key : {"device", "session"}) {
        const auto error = failureOf<SecureStoreError>(store->get(key));
        EXPECT_EQ(error.code(), "decrypt_failed");
        EXPECT_TRUE(error.cause());
    }
}

TEST_F(FileSecureStoreTest, ClearForgetsEverySecretAndTheMasterKey) {
    await(store->set("device", "a"));
    const auto firstKey = masterKeyBytes();
    EXPECT_EQ(firstKey.size(), 64u);
    await(store->clear());
    EXPECT_EQ(await(store->get("device")), std::nullopt);
    EXPECT_EQ(masterKeyBytes(), "");
    await(store->set("device", "b"));
    EXPECT_NE(masterKeyBytes(), firstKey);
    EXPECT_EQ(await(openStore()->get("device")), std::optional<QString>("b"));
}

// Two stores opening the same new file at once: both switch it to the write-ahead log and
// create its tables, and every write lands under the one master key stored first.
TEST_F(FileSecureStoreTest, RacingFirstUsesShareOneMasterKey) {
    auto other = openStore();
    auto a = store->set("a", "1");
    auto b = other->set("b", "2");
    auto c = store->set("c", "3");
    await(std::move(a));
    await(std::move(b));
    await(std::move(c));
    // A new store has to take the master key from the file, so a value sealed under any other key
    // would fail to open here.
    auto fresh = openStore();
    for (const char* key : {"a", "b", "c"}) {
        EXPECT_TRUE(await(fresh->get(key))) << key;
    }
}

TEST_F(FileSecureStoreTest, UnusableFileFailsAsUnavailableWithItsCause) {
    QFile blocker(dir.filePath("blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    FileSecureStore blocked(random, optionsIn(dir.filePath("blocked")));
    const auto error = failureOf<SecureStoreError>(blocked.set("device", "x"));
    EXPECT_EQ(error.code(), "unavailable");
    ASSERT_TRUE(error.cause());
    EXPECT_THROW(std::rethrow_exception(error.cause()), StorageError);
    // Not remembered: the next call tries again.
    EXPECT_EQ(failureOf<SecureStoreError>(blocked.set("device", "x")).code(), "unavailable");
}

}  // namespace
