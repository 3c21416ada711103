#pragma once

#include <qcorotask.h>

#include <QString>
#include <exception>
#include <optional>
#include <stdexcept>

namespace trelva::storage {

// A failure of the secure store itself. code(): unavailable (the master key cannot be loaded
// or created), decrypt_failed (a stored value cannot be read back), invalid_input (a value
// too long to store). The message is "secure_store_" followed by the code.
class SecureStoreError : public std::runtime_error {
public:
    explicit SecureStoreError(const QString& code, std::exception_ptr cause = nullptr)
        : std::runtime_error(("secure_store_" + code).toStdString()),
          m_code(code),
          m_cause(std::move(cause)) {}

    const QString& code() const { return m_code; }
    // The failure this one wraps, if any.
    const std::exception_ptr& cause() const { return m_cause; }

private:
    QString m_code;
    std::exception_ptr m_cause;
};

// The terminal's secrets: a small map from key to text.
class SecureStore {
public:
    virtual ~SecureStore() = default;
    // Fixed name of the implementation, for diagnostics.
    virtual QString kind() const = 0;
    // The stored text, or nullopt when the key is absent.
    virtual QCoro::Task<std::optional<QString>> get(QString key) = 0;
    // Stores or replaces.
    virtual QCoro::Task<> set(QString key, QString value) = 0;
    // Removes the key (`delete` is a C++ keyword); removing an absent key is no error.
    virtual QCoro::Task<> remove(QString key) = 0;
    // Removes every entry of this store.
    virtual QCoro::Task<> clear() = 0;
};

}  // namespace trelva::storage
