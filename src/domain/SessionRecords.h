/*
 * Holds what a signed-in session consists of: a token pair, the operator with his permissions, and
 * the store in short form. Each type lists its members once in fields, which both fromJson and
 * toJson go through. LoginAnswer embeds all three; RefreshAnswer reuses the tokens and
 * BootstrapAnswer the operator. All are open, so a member the server adds does not invalidate
 * them.
 */
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <expected>

#include "domain/ValidationError.h"
#include "domain/Wire.h"

namespace trelva::domain {

// The server session's token pair.
struct AuthTokens {
    QString accessToken;
    // Both expiry times are checked as timestamps yet stay text; parse them before comparing them
    // with a clock.
    QString accessTokenExpiresAt;
    QString refreshToken;
    QString refreshTokenExpiresAt;

    static constexpr wire::Members members = wire::Members::Open;
    static void fields(auto& io, auto& r) {
        io("accessToken", r.accessToken, wire::string);
        io("accessTokenExpiresAt", r.accessTokenExpiresAt, wire::timestamp);
        io("refreshToken", r.refreshToken, wire::string);
        io("refreshTokenExpiresAt", r.refreshTokenExpiresAt, wire::timestamp);
    }
    static std::expected<AuthTokens, ValidationError> fromJson(const QJsonValue& json) {
        return wire::decode<AuthTokens>(json);
    }
    QJsonObject toJson() const { return wire::writeRecord(*this); }
    bool operator==(const AuthTokens&) const = default;
};

// The operator as the server describes him. Permissions are kept as sent, known or not.
struct OperatorInfo {
    QString userId;
    QString name;
    QString roleName;
    QList<QString> permissions;

    // Compares whole strings, case included, with no wildcards or implied rights: holding "sales"
    // does not grant "sales.cancel". An empty list grants nothing.
    bool hasPermission(QStringView permission) const {
        return std::ranges::any_of(permissions, [&](const QString& p) { return p == permission; });
    }

    static constexpr wire::Members members = wire::Members::Open;
    static void fields(auto& io, auto& r) {
        io("userId", r.userId, wire::uuid);
        io("name", r.name, wire::string);
        io("roleName", r.roleName, wire::string);
        io("permissions", r.permissions, wire::arrayOf(wire::string));
    }
    static std::expected<OperatorInfo, ValidationError> fromJson(const QJsonValue& json) {
        return wire::decode<OperatorInfo>(json);
    }
    QJsonObject toJson() const { return wire::writeRecord(*this); }
    bool operator==(const OperatorInfo&) const = default;
};

struct StoreInfo {
    QString id;
    QString code;
    QString name;
    QString timezone;  // IANA name, e.g. America/Sao_Paulo

    static constexpr wire::Members members = wire::Members::Open;
    static void fields(auto& io, auto& r) {
        io("id", r.id, wire::uuid);
        io("code", r.code, wire::string);
        io("name", r.name, wire::string);
        // Checked only for being a string. A zone name unknown to this machine passes here, so
        // whoever builds a time zone from it must handle that.
        io("timezone", r.timezone, wire::string);
    }
    static std::expected<StoreInfo, ValidationError> fromJson(const QJsonValue& json) {
        return wire::decode<StoreInfo>(json);
    }
    QJsonObject toJson() const { return wire::writeRecord(*this); }
    bool operator==(const StoreInfo&) const = default;
};

}  // namespace trelva::domain
