/*
 * Holds the login's input and its outcomes as one variant, so a caller can tell the expected ways
 * a login ends without catching exceptions. ApiFailure is the server's own refusal; OfflineFailure
 * comes from the check against the local credential. The outcomes compare by value.
 */
#pragma once

#include <QString>
#include <optional>
#include <variant>

#include "domain/Enumerations.h"
#include "domain/SessionRecords.h"
#include "identity/OfflineCredentialVault.h"

namespace trelva::identity {

// What the operator typed, unchanged.
struct LoginInput {
    QString operatorCode;
    QString pin;
};

enum class LoginMode { Online, Offline };

namespace login {

// The logged-in session the sale phase holds.
struct Success {
    LoginMode mode = LoginMode::Online;
    domain::OperatorInfo operatorInfo;
    domain::StoreInfo store;
    bool operator==(const Success&) const = default;
};

enum class Field { OperatorCode, Pin };

struct ValidationFailure {
    Field field;
    bool operator==(const ValidationFailure&) const = default;
};

// Carries no detail: a missing device record and an unusable one look the same here.
struct UnpairedFailure {
    bool operator==(const UnpairedFailure&) const = default;
};

struct ApiFailure {
    domain::ErrorCode code;
    std::optional<qint64> retryAfterMs;
    bool operator==(const ApiFailure&) const = default;
};

struct OfflineFailure {
    // Decides which optional below may hold a value; for Clock and Expired both stay empty.
    offline::Reason reason;
    std::optional<int> attemptsLeft;     // Invalid
    std::optional<qint64> retryAfterMs;  // Locked
    bool operator==(const OfflineFailure&) const = default;
};

}  // namespace login

using LoginResult = std::variant<login::Success, login::ValidationFailure, login::UnpairedFailure,
                                 login::ApiFailure, login::OfflineFailure>;

}  // namespace trelva::identity
