#pragma once

#include <qcorotask.h>

#include <optional>

#include "domain/StoreRecords.h"

namespace trelva::identity {

// The store settings as the operator login uses them: it saves what the server answers and
// reads back the store and the offline credential's lifetime. The settings store implements it.
class LoginSettings {
public:
    virtual ~LoginSettings() = default;
    // Hours an offline credential stays valid after an online login.
    virtual qint64 ttlHours() const = 0;
    // The store as last received, if any.
    virtual std::optional<domain::StoreInfo> heldStore() const = 0;
    // Without settings, the held settings stay.
    virtual QCoro::Task<> save(domain::StoreInfo store,
                               std::optional<domain::StoreSettings> settings) = 0;
};

}  // namespace trelva::identity
