/*
 * Keeps the device record as JSON text under one key of the secure store. load() turns a failed
 * read, bad JSON and an invalid record into the same empty answer as an absent one, so callers see
 * just a record or none; save() lets its failures through. wipe() clears the secure store and the
 * database caches independently and reports failures at the end.
 */
#include "DeviceStore.h"

#include <QJsonObject>

#include "core/Json.h"
#include "core/Logger.h"
#include "storage/LocalDatabase.h"
#include "storage/SecureStore.h"

namespace trelva::identity {

DeviceStore::DeviceStore(storage::SecureStore& secureStore, storage::LocalDatabase& database,
                         core::Logger& logger)
    : m_secureStore(secureStore), m_database(database), m_logger(logger) {}

QCoro::Task<std::optional<DeviceRecord>> DeviceStore::load() {
    const auto unreadable =
        QStringLiteral("registro do dispositivo ilegível; será necessário parear de novo");
    std::optional<QString> stored;
    try {
        stored = co_await m_secureStore.get(QString(kDeviceKey));
    } catch (const std::exception& error) {
        m_logger.warn(unreadable, core::reasonContext(error));
        co_return std::nullopt;
    }
    // Absent is the normal state of an unpaired terminal, so this is the one empty answer without
    // a warning.
    if (!stored) {
        co_return std::nullopt;
    }
    const auto json = core::parseJson(stored->toUtf8());
    if (!json) {
        m_logger.warn(unreadable);
        co_return std::nullopt;
    }
    auto record = DeviceRecord::fromJson(*json);
    if (!record) {
        m_logger.warn(
            QStringLiteral("registro do dispositivo inválido; será necessário parear de novo"));
        co_return std::nullopt;
    }
    co_return std::move(*record);
}

QCoro::Task<> DeviceStore::save(DeviceRecord record) {
    co_await m_secureStore.set(QString(kDeviceKey),
                               QString::fromUtf8(core::toJsonText(record.toJson())));
}

QCoro::Task<> DeviceStore::wipe() {
    QStringList failures;
    const auto note = [&](const std::exception& error) {
        m_logger.error(QStringLiteral("falha ao apagar dados do dispositivo"),
                       core::reasonContext(error));
        failures.append(QString::fromUtf8(error.what()));
    };
    // Each step has its own handler, so a failure of the first does not stop the second. If both
    // fail, the error thrown below carries two texts in this order.
    try {
        co_await m_secureStore.clear();
    } catch (const std::exception& error) {
        note(error);
    }
    try {
        co_await m_database.clearCaches();
    } catch (const std::exception& error) {
        note(error);
    }
    if (!failures.isEmpty()) {
        throw WipeIncompleteError(failures);
    }
}

}  // namespace trelva::identity
