/*
 * Checks a secure store that cuts each value into vault entries of at most 900 UTF-16 units. The
 * chunks of a key k sit under k#0, k#1 and so on, with their number under k#n, and the key
 * __index__ lists the live keys as a JSON array. Most tests run over a fake vault whose operations
 * can be made to fail, then compare both the value read back and the entries left behind. The last
 * test repeats the basic path on the real Secret Service.
 */
#include <gtest/gtest.h>

#include "StorageTestSupport.h"
#include "core/Logger.h"
#include "platform/KeychainVaultCommands.h"
#include "storage/DesktopSecureStore.h"
#include "support/Await.h"
#include "support/FakeVaultCommands.h"
#include "support/RecordingLogger.h"
#include "support/SecretServiceSession.h"

using namespace trelva::storage;
using trelva::platform::FakeVault;
using trelva::platform::FakeVaultCommands;
using trelva::platform::VaultCommandError;
using trelva::storage::testing::failureOf;
using trelva::testing::await;

namespace {

// The entries a key should occupy: entriesOf("session", 2) gives session#0, session#1 and
// session#n. Sorted as text, to match the order in which the stored keys are compared.
QStringList entriesOf(const QString& key, int chunks) {
    QStringList entries{key + "#n"};
    for (int i = 0; i < chunks; ++i) {
        entries.append(key + "#" + QString::number(i));
    }
    entries.sort();
    return entries;
}

class DesktopSecureStoreTest : public ::testing::Test {
protected:
    // Anchored at the start and closed by "#", so that keys which merely begin with the prefix are
    // left out; escaped because a key may hold characters special to a pattern.
    QStringList keysOf(const QString& prefix) const {
        return vault.storedKeys().filter(
            QRegularExpression("^" + QRegularExpression::escape(prefix) + "#"));
    }
    FakeVault& backend() { return vault.vault(); }

    FakeVaultCommands vault;
    trelva::core::RecordingLogger logger;
    DesktopSecureStore store{vault, logger};
};

// Sizes count UTF-16 units, of which the emoji takes two. After 899 letters a cut at 900 would
// fall inside the pair, so the first chunk stops at 899 and the second holds 2; after 898 letters
// the pair just fits. An empty value still gives one chunk, of size 0.
TEST(VaultChunks, CutsEvery900UnitsWithoutSplittingASurrogatePair) {
    const QString emoji = QString::fromUtf8("🍺");
    const struct {
        QString value;
        QList<int> sizes;
    } cases[] = {
        {QString(), {0}},
        {QString(900, 'a'), {900}},
        {QString(901, 'a'), {900, 1}},
        {QString(899, 'a') + emoji, {899, 2}},
        {QString(898, 'a') + emoji + "b", {900, 1}},
    };
    for (const auto& c : cases) {
        QList<int> sizes;
        for (const auto& chunk : splitIntoChunks(c.value)) {
            sizes.append(int(chunk.size()));
        }
        EXPECT_EQ(sizes, c.sizes);
        EXPECT_EQ(splitIntoChunks(c.value).join(QString()), c.value);
    }
}

// The limit is 64 chunks. An empty value is stored as one chunk and reads back as present, unlike
// a key that was not set, which gives nullopt.
TEST_F(DesktopSecureStoreTest, ValuesRoundTripInChunksUpToTheLimit) {
    const QString emoji = QString::fromUtf8("🍺");
    const struct {
        const char* key;
        QString value;
        int chunks;
    } cases[] = {
        {"empty", QString(), 1},
        {"one", QString(900, 'x'), 1},
        {"two", QString(901, 'x'), 2},
        {"pair", QString(899, 'x') + emoji + "ç", 2},
        {"longest", QString(64 * 900, 'x'), 64},
    };
    for (const auto& c : cases) {
        await(store.set(c.key, c.value));
        EXPECT_EQ(await(store.get(c.key)), std::optional(c.value)) << c.key;
        EXPECT_EQ(*vault.storedSecret(QString(c.key) + "#n"), QString::number(c.chunks)) << c.key;
    }
    EXPECT_EQ(await(store.get("never")), std::nullopt);
}

TEST_F(DesktopSecureStoreTest, TooLongValueIsRefusedBeforeAnyChunkIsWritten) {
    await(store.set("device", "old"));
    // 57,601 units would need a 65th chunk. The refusal comes before the vault is touched, so the
    // old value and its two entries survive.
    const auto error = failureOf<SecureStoreError>(store.set("device", QString(64 * 900 + 1, 'x')));
    EXPECT_EQ(error.code(), "invalid_input");
    EXPECT_STREQ(error.what(), "secure_store_invalid_input");
    EXPECT_EQ(await(store.get("device")), std::optional<QString>("old"));
    EXPECT_EQ(keysOf("device"), entriesOf("device", 1));
}

TEST_F(DesktopSecureStoreTest, ShorterOverwriteDeletesTheChunksItNoLongerUses) {
    // 2,000 units take three chunks (900, 900, 200). The overwrite needs one, so session#1 and
    // session#2 must go, or they would stay in the vault with no count that covers them.
    await(store.set("session", QString(2000, 'a')));
    await(store.set("session", "short"));
    EXPECT_EQ(keysOf("session"), entriesOf("session", 1));
    EXPECT_EQ(await(store.get("session")), std::optional<QString>("short"));
}

TEST_F(DesktopSecureStoreTest, DamagedEntriesReadAsDecryptFailed) {
    await(store.set("device", QString(1800, 'a')));
    // A count must be a whole number from 1 to 64, with nothing after it. The value itself is
    // stored in two intact chunks, so only the count makes these reads fail. The empty case is
    // written as a single blank.
    for (const QString count : {"0", "65", "x", "2x", ""}) {
        ASSERT_NO_THROW(await(vault.secureStoreSet("device#n", count.isEmpty() ? " " : count)));
        EXPECT_EQ(failureOf<SecureStoreError>(store.get("device")).code(), "decrypt_failed")
            << count.toStdString();
    }
    await(vault.secureStoreSet("device#n", "3"));  // one chunk more than stored
    EXPECT_EQ(failureOf<SecureStoreError>(store.get("device")).code(), "decrypt_failed");
}

TEST_F(DesktopSecureStoreTest, IndexListsLiveKeysAndClearRemovesEverything) {
    await(store.set("a", "1"));
    await(store.set("b", QString(1000, 'b')));
    await(store.set("c", "3"));
    await(store.remove("b"));
    // Removing a key that is already gone succeeds and leaves the index as it was.
    await(store.remove("b"));
    EXPECT_EQ(await(store.get("__index__")), std::optional<QString>(R"(["a","c"])"));

    await(store.clear());
    EXPECT_TRUE(vault.storedKeys().isEmpty()) << vault.storedKeys().join(' ').toStdString();
    EXPECT_EQ(await(store.get("a")), std::nullopt);
}

TEST_F(DesktopSecureStoreTest, IndexIgnoresNonTextElementsAndRefusesNonArrays) {
    await(store.set("a", "1"));
    // Replaces only the index's text; its count entry, still 1 from the set() above, stays valid.
    // clear() must skip the elements that are not text and still remove "a" and the index itself.
    await(vault.secureStoreSet("__index__#0", R"(["a", 7, null, {"k": 1}])"));
    await(store.clear());
    EXPECT_TRUE(vault.storedKeys().isEmpty());

    // clear() has deleted the index, so its count has to be written again along with the chunk.
    // set() needs the index to record the new key, so one it cannot read as an array makes the
    // write fail.
    await(vault.secureStoreSet("__index__#n", "1"));
    await(vault.secureStoreSet("__index__#0", R"({"a": 1})"));
    EXPECT_EQ(failureOf<SecureStoreError>(store.set("b", "2")).code(), "decrypt_failed");
}

TEST_F(DesktopSecureStoreTest, FailedWriteOfANewKeyRemovesItsChunks) {
    // 1,000 units make two chunks, and the write of the second is refused. The key is new, so no
    // entry of it may remain; a clean-up that succeeds logs nothing.
    backend().failWhen(FakeVault::Operation::Write,
                       [](const QString& user) { return user == "offline-cred:7#1"; });
    const auto error =
        failureOf<VaultCommandError>(store.set("offline-cred:7", QString(1000, 'z')));
    EXPECT_EQ(error.text(), "falha ao gravar no cofre");
    EXPECT_TRUE(keysOf("offline-cred:7").isEmpty());
    EXPECT_EQ(await(store.get("offline-cred:7")), std::nullopt);
    EXPECT_TRUE(logger.lines().isEmpty());

    // When the clean-up fails too, it is logged and the write's own failure is reported.
    backend().failAll(FakeVault::Operation::Remove);
    EXPECT_EQ(failureOf<VaultCommandError>(store.set("offline-cred:7", QString(1000, 'z'))).text(),
              "falha ao gravar no cofre");
    EXPECT_TRUE(logger.contains("limpeza de pedaço órfão falhou"));
}

TEST_F(DesktopSecureStoreTest, FailedOverwriteKeepsTheOldValue) {
    // Two chunks of different letters, so a value with mixed or swapped chunks would not compare
    // equal.
    const QString old = QString(900, 'o') + QString(900, 'p');
    await(store.set("session", old));
    // The new value has three chunks, so the failure hits in turn a chunk that replaces an old
    // one, a chunk the old value did not have, and the count. Each time the old text must read
    // back and the extra chunk must be gone.
    for (const QString failing : {"session#1", "session#2", "session#n"}) {
        backend().failWhen(FakeVault::Operation::Write,
                           [failing](const QString& user) { return user == failing; });
        EXPECT_ANY_THROW(await(store.set("session", QString(2700, 'n'))));
        // An empty predicate lifts the fault, so the next round starts with a vault that accepts
        // writes.
        backend().failWhen(FakeVault::Operation::Write, {});
        EXPECT_EQ(await(store.get("session")), std::optional(old)) << failing.toStdString();
        EXPECT_EQ(keysOf("session"), entriesOf("session", 2));
    }
}

// The failed run must leave enough of the index for the next clear() to find what remains;
// otherwise entries would be stranded in the vault.
TEST_F(DesktopSecureStoreTest, ClearThatFailsPartWayFinishesWhenRunAgain) {
    for (const char* key : {"device", "session", "max-seen-at"}) {
        await(store.set(key, "v"));
    }
    backend().failWhen(FakeVault::Operation::Remove,
                       [](const QString& user) { return user.startsWith("session"); });
    EXPECT_EQ(failureOf<VaultCommandError>(store.clear()).text(), "falha ao apagar do cofre");
    backend().failWhen(FakeVault::Operation::Remove, {});
    await(store.clear());
    EXPECT_TRUE(vault.storedKeys().isEmpty());
}

// The four operations are started before any is awaited, and each has to read, change and write
// back the same index. If they interleaved, one could overwrite another's entry. "a" is set before
// it is removed, so the result also depends on their running in call order.
TEST_F(DesktopSecureStoreTest, ConcurrentWritesKeepEveryKeyInTheIndex) {
    auto a = store.set("a", "1");
    auto b = store.set("b", "2");
    auto c = store.remove("a");
    auto d = store.set("d", "4");
    await(std::move(a));
    await(std::move(b));
    await(std::move(c));
    await(std::move(d));
    EXPECT_EQ(await(store.get("__index__")), std::optional<QString>(R"(["b","d"])"));
}

// The vault's own error type and text come through; they are not turned into a SecureStoreError.
TEST_F(DesktopSecureStoreTest, VaultFailuresReachTheCallerUnchanged) {
    backend().setUnavailable(true);
    EXPECT_EQ(failureOf<VaultCommandError>(store.get("device")).text(), "cofre indisponível");
    EXPECT_EQ(failureOf<VaultCommandError>(store.set("device", "x")).text(), "cofre indisponível");
}

// The same store over the real Secret Service (scripts/test runs the tests inside a D-Bus
// session with an unlocked keyring).
TEST(DesktopSecureStoreOnSecretService, StoresReadsAndClears) {
    TRELVA_REQUIRE_SECRET_SERVICE_SESSION();
    trelva::platform::KeychainVaultCommands vault(
        QStringLiteral("br.com.trelva.pdv.storage-tests"));
    trelva::core::RecordingLogger logger;
    DesktopSecureStore store(vault, logger);
    // A keyring can outlast the test process, so entries from an interrupted run are cleared
    // first.
    await(store.clear());
    // Eight UTF-16 units repeated 300 times make 2,400, which takes three chunks and carries
    // accents and surrogate pairs through the real service.
    const QString longValue = QString::fromUtf8("ação 🍺 ").repeated(300);
    await(store.set("session", longValue));
    await(store.set("device", "d"));
    EXPECT_EQ(await(store.get("session")), std::optional(longValue));
    await(store.set("session", "curto"));
    // Asks the vault directly, since the store's get() would not show a leftover second chunk of
    // the long value.
    EXPECT_EQ(await(vault.secureStoreGet("session#1")), std::nullopt);
    await(store.clear());
    EXPECT_EQ(await(store.get("device")), std::nullopt);
    EXPECT_EQ(await(vault.secureStoreGet("__index__#n")), std::nullopt);
}

}  // namespace
