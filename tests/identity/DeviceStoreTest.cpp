/*
 * Checks that a device record survives a save and load, that an unusable one counts as absent, and
 * that a wipe carries on past a failing step. The record lives in the secure store, cached data in
 * a local database inside a temporary folder. Tests alter the stored text or switch on store
 * failures, then look at the result, the log and what remains in both places.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "IdentityTestSupport.h"
#include "core/Json.h"
#include "core/Logger.h"
#include "core/Timers.h"
#include "identity/DeviceStore.h"
#include "storage/LocalDatabase.h"
#include "support/Await.h"
#include "support/FakeTime.h"
#include "support/RecordingLogger.h"

using namespace trelva;
using trelva::testing::await;

namespace {

// A complete record that loads without a warning. The invalid cases below each spoil one member of
// it, so a rejection can be traced to that member.
identity::DeviceRecord sampleDevice() {
    return {.deviceId = QStringLiteral("0190f2a4-8c1e-7d3a-9b2c-5e6f7a8b9c0d"),
            .deviceSecret = QStringLiteral("s3cr3t-of-the-device-0123456789abcdef"),
            .tenantId = QStringLiteral("0190f2a4-8c1e-7d3a-9b2c-5e6f7a8b9c01"),
            .tenantName = QStringLiteral("Empório"),
            .storeId = QStringLiteral("0190f2a4-8c1e-7d3a-9b2c-5e6f7a8b9c02"),
            .storeName = QStringLiteral("Loja Centro"),
            .terminalName = QStringLiteral("Caixa 03"),
            .pairedAt = QStringLiteral("2026-12-15T12:00:00.000Z")};
}

class DeviceStoreTest : public ::testing::Test {
protected:
    // Declared before the database that keeps its files here, so the database is destroyed first
    // and the folder removed after it.
    QTemporaryDir dir;
    core::FakeTimers timers;
    storage::LocalDatabase db{timers, {.folder = dir.path()}};
    identity::testing::MemorySecureStore store;
    core::RecordingLogger logger;
    identity::DeviceStore devices{store, db, logger};
};

TEST_F(DeviceStoreTest, SavedRecordLoadsBack) {
    await(devices.save(sampleDevice()));
    EXPECT_EQ(await(devices.load()), sampleDevice());
    EXPECT_TRUE(logger.lines().isEmpty());
}

TEST_F(DeviceStoreTest, AnUnusableRecordIsTreatedAsAbsentAndLeftInPlace) {
    auto emptySecret = sampleDevice().toJson();
    emptySecret.insert("deviceSecret", "");
    auto badUuid = sampleDevice().toJson();
    badUuid.insert("deviceId", "not-a-uuid");
    auto missing = sampleDevice().toJson();
    missing.remove("storeName");
    struct Case {
        const char* name;
        std::optional<QString> stored;
        bool storeFails;
        QString warning;
    };
    // Two warnings tell the causes apart: invalid is for JSON that parses but is not a usable
    // record, unreadable for text that does not parse or a store that fails.
    const QString invalid = QStringLiteral("registro do dispositivo inválido");
    const QString unreadable = QStringLiteral("registro do dispositivo ilegível");
    // The last case stores an empty object, which would be reported as invalid if it were read;
    // the unreadable warning therefore shows that the read itself failed.
    const std::vector<Case> cases{
        {"nothing stored", std::nullopt, false, {}},
        {"empty secret", QString::fromUtf8(core::toJsonText(emptySecret)), false, invalid},
        {"bad uuid", QString::fromUtf8(core::toJsonText(badUuid)), false, invalid},
        {"missing member", QString::fromUtf8(core::toJsonText(missing)), false, invalid},
        {"not JSON", QStringLiteral("{device"), false, unreadable},
        {"secure store fails", QStringLiteral("{}"), true, unreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Log and store are emptied for each case, so the one warning expected below belongs to
        // this case.
        logger.clear();
        store.entries.clear();
        if (c.stored) {
            store.entries.insert(QStringLiteral("device"), *c.stored);
        }
        store.failGet = c.storeFails;
        EXPECT_EQ(await(devices.load()), std::nullopt);
        if (c.warning.isEmpty()) {
            EXPECT_TRUE(logger.lines().isEmpty());
        } else {
            ASSERT_EQ(logger.lines().size(), 1);
            EXPECT_TRUE(logger.lines().first().contains(c.warning));
        }
        // Loading must neither delete nor repair the entry. With nothing stored, both sides are
        // empty strings.
        EXPECT_EQ(store.entries.value(QStringLiteral("device"), {}), c.stored.value_or(QString()));
    }
}

TEST_F(DeviceStoreTest, WipeTriesEveryStepAndReportsWhatFailed) {
    await(devices.save(sampleDevice()));
    // One entry to keep and one to lose: the wipe removes the cached store but leaves the server's
    // address in place.
    await(db.kvSet(QStringLiteral("server.url"), QStringLiteral("https://api.loja.com.br")));
    await(db.kvSet(QStringLiteral("bootstrap.store"), QJsonObject{{"name", "Loja"}}));
    store.failClear = true;
    // Caught by hand, not with EXPECT_THROW, because the reasons carried by the error are checked
    // too.
    try {
        await(devices.wipe());
        FAIL() << "the wipe should report the failed step";
    } catch (const identity::WipeIncompleteError& error) {
        EXPECT_STREQ(error.what(), "wipe_incomplete");
        EXPECT_EQ(error.reasons(), QStringList{QStringLiteral("falha ao apagar do cofre")});
    }
    EXPECT_TRUE(logger.contains(QStringLiteral("falha ao apagar dados do dispositivo")));
    EXPECT_EQ(await(db.kvGet(QStringLiteral("bootstrap.store"))), std::nullopt)
        << "the caches are cleared even though the secure store failed";
    EXPECT_EQ(await(db.kvGet(QStringLiteral("server.url"))),
              QJsonValue(QStringLiteral("https://api.loja.com.br")));

    // An incomplete wipe can be repeated: once the store works again, the second call raises
    // nothing and leaves it empty.
    store.failClear = false;
    await(devices.wipe());
    EXPECT_TRUE(store.entries.isEmpty());
}

}  // namespace
