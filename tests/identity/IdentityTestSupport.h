#pragma once

#include <QMap>
#include <stdexcept>

#include "storage/SecureStore.h"

namespace trelva::identity::testing {

// Secrets in memory; each operation can be told to fail.
class MemorySecureStore final : public storage::SecureStore {
public:
    QMap<QString, QString> entries;
    bool failGet = false;
    bool failSet = false;
    bool failRemove = false;
    bool failClear = false;

    QString kind() const override { return QStringLiteral("memory"); }
    QCoro::Task<std::optional<QString>> get(QString key) override {
        check(failGet);
        co_return entries.contains(key) ? std::optional(entries.value(key)) : std::nullopt;
    }
    QCoro::Task<> set(QString key, QString value) override {
        check(failSet);
        entries.insert(key, value);
        co_return;
    }
    QCoro::Task<> remove(QString key) override {
        check(failRemove);
        entries.remove(key);
        co_return;
    }
    QCoro::Task<> clear() override {
        check(failClear);
        entries.clear();
        co_return;
    }

private:
    static void check(bool fail) {
        if (fail) {
            throw storage::SecureStoreError(QStringLiteral("unavailable"));
        }
    }
};

}  // namespace trelva::identity::testing
