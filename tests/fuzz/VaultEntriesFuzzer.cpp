// The secure store's chunked entries as the OS vault hands them back, whatever another program
// or a half-finished write left there. The first byte picks the operation on the key "device"
// (read, write, remove, write then clear); the rest lists the vault's entries beforehand, one per
// line as name=secret (entries the vault commands refuse are left out). Every operation either
// fails with a typed error or leaves the store consistent: a value written reads back, a removed or
// cleared key reads as absent.
#include <QStringList>
#include <exception>

#include "core/Logger.h"
#include "fuzz/FuzzSupport.h"
#include "storage/DesktopSecureStore.h"
#include "support/Await.h"
#include "support/FakeVaultCommands.h"
#include "support/RecordingLogger.h"

namespace {

using trelva::fuzzing::require;
using trelva::platform::FakeVaultCommands;
using trelva::platform::VaultCommandError;
using trelva::storage::DesktopSecureStore;
using trelva::storage::SecureStoreError;
using trelva::testing::await;

const QString kKey = QStringLiteral("device");

void putEntries(FakeVaultCommands& vault, const QByteArray& listing) {
    for (const QByteArray& line : listing.split('\n')) {
        const qsizetype separator = line.indexOf('=');
        if (separator < 0) {
            continue;
        }
        try {
            await(vault.secureStoreSet(QString::fromUtf8(line.first(separator)),
                                       QString::fromUtf8(line.sliced(separator + 1))));
        } catch (const VaultCommandError&) {
            // The vault would not hold such an entry either.
        }
    }
}

std::optional<QString> readKey(DesktopSecureStore& store) {
    return await(store.get(kKey));
}

// Two chunks and a bit, so that an overwrite replaces, adds and drops chunks.
const QString kValue = QString(1'900, QLatin1Char('s'));

void runOperation(std::uint8_t operation, FakeVaultCommands& vault, DesktopSecureStore& store) {
    switch (operation % 4) {
        case 0:
            readKey(store);
            break;
        case 1:
            await(store.set(kKey, kValue));
            require(readKey(store) == kValue, "a written value does not read back");
            break;
        case 2:
            await(store.remove(kKey));
            require(!readKey(store).has_value(), "a removed key still reads");
            break;
        default:
            // Clearing covers the keys the store listed; entries it never wrote are not its own.
            await(store.set(kKey, kValue));
            await(store.clear());
            require(!readKey(store).has_value(), "a cleared key still reads");
            // Chunks past a count are orphans that nothing reads; the count makes the index.
            require(!vault.storedSecret(QStringLiteral("__index__#n")).has_value(),
                    "a cleared store kept its index");
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    trelva::fuzzing::startApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    FakeVaultCommands vault;
    trelva::core::RecordingLogger logger;
    DesktopSecureStore store(vault, logger);
    putEntries(vault, trelva::fuzzing::bytesOf(data + 1, size - 1));
    try {
        runOperation(data[0], vault, store);
    } catch (const SecureStoreError&) {
        // Entries this store did not write (a count out of range, a missing chunk, an index
        // that is no list) fail as decrypt_failed.
    } catch (const VaultCommandError&) {
        // Names that an index lists but the vault cannot hold.
    }
    return 0;
}
