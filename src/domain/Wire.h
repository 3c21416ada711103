#pragma once

#include <QAnyStringView>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QList>
#include <QVarLengthArray>
#include <expected>
#include <limits>
#include <optional>
#include <utility>

#include "domain/DomainValues.h"
#include "domain/Enumerations.h"
#include "domain/ValidationError.h"

// Declarative JSON records. A record lists its members once, in a static
//
//     static void fields(auto& io, auto& r) {
//         io("id", r.id, wire::uuid);
//         io("code", r.code, wire::optional(wire::trimmedString(30)));
//     }
//
// and that one list serves both directions: wire::Reader fills the record from JSON, collecting
// every issue with its path, and wire::Writer turns it back into JSON. A record may add
// `static void check(wire::Reader&, const T&)` for rules that span several members; it runs
// only when every member was valid.
namespace trelva::domain::wire {

namespace codes {
inline constexpr QLatin1StringView required{"required"};
inline constexpr QLatin1StringView invalidType{"invalid_type"};
inline constexpr QLatin1StringView notInteger{"not_integer"};
inline constexpr QLatin1StringView tooSmall{"too_small"};
inline constexpr QLatin1StringView tooBig{"too_big"};
inline constexpr QLatin1StringView invalidEnum{"invalid_enum"};
inline constexpr QLatin1StringView invalidValue{"invalid_value"};
inline constexpr QLatin1StringView invalidFormat{"invalid_format"};
inline constexpr QLatin1StringView invalidUuid{"invalid_uuid"};
inline constexpr QLatin1StringView invalidTimestamp{"invalid_timestamp"};
inline constexpr QLatin1StringView unknownMember{"unknown_member"};
inline constexpr QLatin1StringView cpfInvalid{"cpf_invalid"};
inline constexpr QLatin1StringView gtinInvalid{"gtin_invalid"};
inline constexpr QLatin1StringView criticalMustBeLessThanWarning{
    "critical_must_be_less_than_warning"};
inline constexpr QLatin1StringView csosnOrCstRequired{"csosn_or_cst_required"};
inline constexpr QLatin1StringView doseRequiresUnitDose{"dose_requires_unit_dose"};
}  // namespace codes

// Open objects drop members they do not list; closed ones refuse them.
enum class Members { Open, Closed };

// Position of a value in the document, kept as a chain of stack frames and spelled out only
// when an issue is recorded, so valid documents cost no path strings.
class Path {
public:
    Path() = default;
    Path(const Path* parent, QAnyStringView key) : m_parent(parent), m_key(key) {}
    Path(const Path* parent, qsizetype index) : m_parent(parent), m_index(index) {}

    QString toString() const;

private:
    const Path* m_parent = nullptr;
    QAnyStringView m_key;
    qsizetype m_index = -1;
};

class Issues {
public:
    void add(const Path& at, QLatin1StringView code);
    qsizetype count() const { return m_issues.size(); }
    ValidationError take() { return ValidationError{std::exchange(m_issues, {})}; }

private:
    QList<ValidationIssue> m_issues;
};

// Where a value is being read: the issue sink and the value's path.
struct Site {
    Issues& issues;
    const Path& path;

    void fail(QLatin1StringView code) const { issues.add(path, code); }
};

// ---- value rules: each reads one JSON value into a C++ value and writes it back ------------

struct StringRule {
    using Value = QString;
    TextLimits limits{};

    std::optional<QString> read(QJsonValueConstRef json, const Site& site) const;
    QJsonValue write(const QString& value) const { return value; }
};

// A string that a value rule accepts as it is (uuid, timestamp, GTIN...).
struct CheckedString {
    using Value = QString;
    bool (*accepts)(QStringView);
    QLatin1StringView code;

    std::optional<QString> read(QJsonValueConstRef json, const Site& site) const;
    QJsonValue write(const QString& value) const { return value; }
};

// A string that a value rule normalises (trimmed operator code, CPF digits, NCM...).
struct NormalizedString {
    using Value = QString;
    std::optional<QString> (*normalize)(QStringView);
    QLatin1StringView code;

    std::optional<QString> read(QJsonValueConstRef json, const Site& site) const;
    QJsonValue write(const QString& value) const { return value; }
};

// Integers as JSON numbers without a fraction, within [min, max].
struct IntegerRule {
    using Value = qint64;
    qint64 min;
    qint64 max;

    std::optional<qint64> read(QJsonValueConstRef json, const Site& site) const;
    QJsonValue write(qint64 value) const { return value; }
};

struct NumberRule {
    using Value = double;
    double min;
    double max;

    std::optional<double> read(QJsonValueConstRef json, const Site& site) const;
    QJsonValue write(double value) const { return value; }
};

struct BoolRule {
    using Value = bool;

    std::optional<bool> read(QJsonValueConstRef json, const Site& site) const;
    QJsonValue write(bool value) const { return value; }
};

struct QuantityRule {
    using Value = Quantity;

    std::optional<Quantity> read(QJsonValueConstRef json, const Site& site) const;
    QJsonValue write(Quantity value) const { return value.toNumber(); }
};

// Any JSON object, kept as it came.
struct ObjectRule {
    using Value = QJsonObject;

    std::optional<QJsonObject> read(QJsonValueConstRef json, const Site& site) const;
    QJsonValue write(const QJsonObject& value) const { return value; }
};

template <class E>
struct EnumRule {
    using Value = E;

    std::optional<E> read(QJsonValueConstRef json, const Site& site) const {
        if (!json.isString()) {
            site.fail(codes::invalidType);
            return std::nullopt;
        }
        const auto value = parseEnum<E>(json.toString());
        if (!value) {
            site.fail(codes::invalidEnum);
        }
        return value;
    }
    QJsonValue write(E value) const { return enumName(value).toString(); }
};

// A value that must equal one constant (the NFC-e model 65, status "authenticated").
template <class R>
struct ExactRule {
    using Value = typename R::Value;
    R rule;
    Value expected;

    std::optional<Value> read(QJsonValueConstRef json, const Site& site) const {
        auto value = rule.read(json, site);
        if (value && *value != expected) {
            site.fail(codes::invalidValue);
            return std::nullopt;
        }
        return value;
    }
    QJsonValue write(const Value& value) const { return rule.write(value); }
};

template <class R>
struct ArrayRule {
    using Value = QList<typename R::Value>;
    R item;
    qsizetype min = 0;
    qsizetype max = -1;
    // Items that do not read are left out instead of failing the array (an answer whose
    // entries stand each on its own).
    bool skipsInvalid = false;

    std::optional<Value> read(QJsonValueConstRef json, const Site& site) const {
        if (!json.isArray()) {
            site.fail(codes::invalidType);
            return std::nullopt;
        }
        const QJsonArray array = json.toArray();
        if (array.size() < min || (max >= 0 && array.size() > max)) {
            site.fail(array.size() < min ? codes::tooSmall : codes::tooBig);
            return std::nullopt;
        }
        Value values;
        values.reserve(array.size());
        bool valid = true;
        qsizetype index = 0;
        for (auto it = array.constBegin(); it != array.constEnd(); ++it, ++index) {
            const Path at(&site.path, index);
            Issues skipped;
            auto value = item.read(*it, Site{skipsInvalid ? skipped : site.issues, at});
            if (value) {
                values.append(std::move(*value));
            } else {
                valid = skipsInvalid;
            }
        }
        return valid ? std::optional(std::move(values)) : std::nullopt;
    }
    QJsonValue write(const Value& values) const {
        QJsonArray array;
        for (const auto& value : values) {
            array.append(item.write(value));
        }
        return array;
    }
};

// ---- presence: optional, "or null", defaults ------------------------------------------------

// May be missing (and is then left out when written); null is not accepted.
template <class R>
struct OptionalRule {
    using Value = std::optional<typename R::Value>;
    R rule;

    std::optional<Value> read(QJsonValueConstRef json, const Site& site) const {
        auto value = rule.read(json, site);
        return value ? std::optional<Value>(std::move(value)) : std::nullopt;
    }
    std::optional<Value> whenMissing() const { return Value{}; }
    bool omits(const Value& value) const { return !value.has_value(); }
    QJsonValue write(const Value& value) const { return rule.write(*value); }
};

// Must be present and may be null.
template <class R>
struct NullableRule {
    using Value = std::optional<typename R::Value>;
    R rule;

    std::optional<Value> read(QJsonValueConstRef json, const Site& site) const {
        if (json.isNull()) {
            return Value{};
        }
        auto value = rule.read(json, site);
        return value ? std::optional<Value>(std::move(value)) : std::nullopt;
    }
    QJsonValue write(const Value& value) const {
        return value ? rule.write(*value) : QJsonValue(QJsonValue::Null);
    }
};

// May be null, and counts as null when missing; always written.
template <class R>
struct NullWhenMissingRule : NullableRule<R> {
    std::optional<typename NullableRule<R>::Value> whenMissing() const {
        return typename NullableRule<R>::Value{};
    }
};

// Takes a fixed value when missing; always written.
template <class R>
struct DefaultRule {
    using Value = typename R::Value;
    R rule;
    Value fallback;

    std::optional<Value> read(QJsonValueConstRef json, const Site& site) const {
        return rule.read(json, site);
    }
    std::optional<Value> whenMissing() const { return fallback; }
    QJsonValue write(const Value& value) const { return rule.write(value); }
};

// ---- reading and writing records ------------------------------------------------------------

// Where each of a record's listed keys sits in a JSON object, in listing order; end() when the
// object lacks it. Every key is looked up once per object, before reading, without allocating.
using MemberSlots = QVarLengthArray<QJsonObject::const_iterator, 32>;

// Fills `located` for `listed`; returns how many listed members the object holds.
qsizetype matchMembers(const QJsonObject& members, const QList<QLatin1StringView>& listed,
                       MemberSlots& located);

// Reads the members in the order the record lists them, each from its matched slot.
class Reader {
public:
    Reader(const MemberSlots& located, QJsonObject::const_iterator end, const Site& site)
        : m_located(located), m_end(end), m_site(site) {}

    template <class Key, class R>
    void operator()(const Key& key, typename R::Value& out, const R& rule) {
        const Path at(&m_site.path, QLatin1StringView(key));
        const Site site{m_site.issues, at};
        std::optional<typename R::Value> value;
        const auto found = m_located[m_next++];
        if (found != m_end) {
            value = rule.read(found.value(), site);
        } else if constexpr (requires { rule.whenMissing(); }) {
            value = rule.whenMissing();
        } else {
            site.fail(codes::required);
        }
        if (value) {
            out = std::move(*value);
        }
    }

    // An issue found by a rule across members; an empty key puts it on the object itself.
    void issue(const char* key, QLatin1StringView code);

private:
    const MemberSlots& m_located;
    QJsonObject::const_iterator m_end;
    const Site& m_site;
    qsizetype m_next = 0;
};

// Lists a record's member keys.
class KeyLister {
public:
    template <class Key, class V, class R>
    void operator()(const Key& key, const V&, const R&) {
        m_keys.append(QLatin1StringView(key));
    }
    const QList<QLatin1StringView>& keys() const { return m_keys; }

private:
    QList<QLatin1StringView> m_keys;
};

// A record's member keys in listing order, gathered once per record type.
template <class T>
const QList<QLatin1StringView>& listedKeys() {
    static const QList<QLatin1StringView> keys = [] {
        KeyLister lister;
        const T record{};
        T::fields(lister, record);
        return lister.keys();
    }();
    return keys;
}

// Reports every member of `members` missing from `listed` as unknown_member.
void refuseUnlisted(const QJsonObject& members, const QList<QLatin1StringView>& listed,
                    const Site& site);

class Writer {
public:
    template <class Key, class R>
    void operator()(const Key& key, const typename R::Value& value, const R& rule) {
        if constexpr (requires { rule.omits(value); }) {
            if (rule.omits(value)) {
                return;
            }
        }
        m_object.insert(QLatin1StringView(key), rule.write(value));
    }

    QJsonObject take() { return std::move(m_object); }

private:
    QJsonObject m_object;
};

template <class T>
std::optional<T> readObject(const QJsonObject& json, const Site& site) {
    const qsizetype issuesBefore = site.issues.count();
    const QList<QLatin1StringView>& listed = listedKeys<T>();
    MemberSlots located;
    const qsizetype present = matchMembers(json, listed, located);
    Reader reader(located, json.constEnd(), site);
    T record{};
    T::fields(reader, record);
    if (T::members == Members::Closed && present < json.size()) {
        refuseUnlisted(json, listed, site);
    }
    if constexpr (requires { T::check(reader, std::as_const(record)); }) {
        if (site.issues.count() == issuesBefore) {
            T::check(reader, std::as_const(record));
        }
    }
    if (site.issues.count() != issuesBefore) {
        return std::nullopt;
    }
    return record;
}

template <class T>
std::optional<T> readRecord(QJsonValueConstRef json, const Site& site) {
    if (!json.isObject()) {
        site.fail(codes::invalidType);
        return std::nullopt;
    }
    return readObject<T>(json.toObject(), site);
}

template <class T>
QJsonObject writeRecord(const T& record) {
    Writer writer;
    T::fields(writer, record);
    return writer.take();
}

// A whole document: the record, or every issue found in it.
template <class T>
std::expected<T, ValidationError> decode(const QJsonValue& json) {
    Issues issues;
    const Path root;
    const Site site{issues, root};
    if (!json.isObject()) {
        site.fail(codes::invalidType);
        return std::unexpected(issues.take());
    }
    auto record = readObject<T>(json.toObject(), site);
    if (!record) {
        return std::unexpected(issues.take());
    }
    return std::move(*record);
}

template <class T>
struct RecordRule {
    using Value = T;

    std::optional<T> read(QJsonValueConstRef json, const Site& site) const {
        return readRecord<T>(json, site);
    }
    QJsonValue write(const T& value) const { return writeRecord(value); }
};

// ---- the field types, by name ---------------------------------------------------------------

inline constexpr qint64 kMaxSafeInteger = (qint64{1} << 53) - 1;

inline constexpr StringRule string{};
// text(n): trimmed, at most n UTF-16 units, no control character.
constexpr StringRule text(qsizetype maxLength) {
    return {textLimits(maxLength)};
}
// name(n): text(n), not empty.
constexpr StringRule name(qsizetype maxLength) {
    return {nameLimits(maxLength)};
}
constexpr StringRule stringLength(qsizetype minLength, qsizetype maxLength) {
    return {{.minLength = minLength, .maxLength = maxLength}};
}
constexpr StringRule trimmedString(qsizetype maxLength) {
    return {{.maxLength = maxLength, .trim = true}};
}
inline constexpr CheckedString uuid{isUuid, codes::invalidUuid};
inline constexpr CheckedString timestamp{isTimestamp, codes::invalidTimestamp};
inline constexpr IntegerRule integer{-kMaxSafeInteger, kMaxSafeInteger};
constexpr IntegerRule intRange(qint64 min, qint64 max) {
    return {min, max};
}
inline constexpr IntegerRule cents{0, kMaxCents};
inline constexpr IntegerRule positiveCents{1, kMaxCents};
inline constexpr NumberRule number{-std::numeric_limits<double>::max(),
                                   std::numeric_limits<double>::max()};
constexpr NumberRule numberRange(double min, double max) {
    return {min, max};
}
inline constexpr BoolRule boolean{};
inline constexpr QuantityRule quantity{};
inline constexpr ObjectRule object{};
template <class E>
inline constexpr EnumRule<E> oneOf{};
template <class T>
inline constexpr RecordRule<T> record{};

template <class R>
constexpr ArrayRule<R> arrayOf(R item, qsizetype min = 0, qsizetype max = -1) {
    return {item, min, max};
}
// An array whose items are read each on its own: those that do not read are left out.
template <class R>
constexpr ArrayRule<R> eachOf(R item) {
    return {item, 0, -1, true};
}
template <class R>
constexpr OptionalRule<R> optional(R rule) {
    return {rule};
}
template <class R>
constexpr NullableRule<R> orNull(R rule) {
    return {rule};
}
template <class R>
constexpr NullWhenMissingRule<R> nullWhenMissing(R rule) {
    return {{rule}};
}
template <class R>
DefaultRule<R> withDefault(R rule, typename R::Value fallback) {
    return {rule, std::move(fallback)};
}
template <class R>
ExactRule<R> exactly(R rule, typename R::Value expected) {
    return {rule, std::move(expected)};
}

}  // namespace trelva::domain::wire
