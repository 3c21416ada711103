/*
 * Turns single JSON values into checked C++ values. Each rule's read returns the value, or reports
 * a code through its Site and returns nullopt, so a caller that gets nullopt has nothing left to
 * report. Paths are nodes linked to their parents and become text only when an issue is added. For
 * whole objects, matchMembers locates the listed members and refuseUnlisted reports the others.
 */
#include "domain/Wire.h"

#include <QStringList>
#include <cmath>

namespace trelva::domain::wire {

namespace {

std::optional<QString> readString(QJsonValueConstRef json, const Site& site) {
    if (!json.isString()) {
        site.fail(codes::invalidType);
        return std::nullopt;
    }
    return json.toString();
}

}  // namespace

QString Path::toString() const {
    QStringList segments;
    // Runs from the innermost node out to the root, hence prepend: quantity, then 2, then items
    // gives "items.2.quantity". A node with neither index nor key, such as the root, adds no
    // segment.
    for (const Path* at = this; at != nullptr; at = at->m_parent) {
        if (at->m_index >= 0) {
            segments.prepend(QString::number(at->m_index));
        } else if (!at->m_key.isEmpty()) {
            segments.prepend(at->m_key.toString());
        }
    }
    return segments.join(u'.');
}

void Issues::add(const Path& at, QLatin1StringView code) {
    m_issues.append(ValidationIssue{at.toString(), QString(code)});
}

std::optional<QString> StringRule::read(QJsonValueConstRef json, const Site& site) const {
    auto value = readString(json, site);
    if (!value) {
        return std::nullopt;
    }
    // checkText returns the text to keep and, on failure, chooses the code itself, so this rule
    // reports checked.error() where the other string rules carry a fixed code.
    auto checked = checkText(std::move(*value), limits);
    if (!checked) {
        site.fail(checked.error());
        return std::nullopt;
    }
    return std::move(*checked);
}

std::optional<QString> CheckedString::read(QJsonValueConstRef json, const Site& site) const {
    auto value = readString(json, site);
    // Testing value first keeps a non-string, already reported by readString, from being
    // dereferenced or reported twice.
    if (value && !accepts(*value)) {
        site.fail(code);
        return std::nullopt;
    }
    return value;
}

std::optional<QString> NormalizedString::read(QJsonValueConstRef json, const Site& site) const {
    const auto value = readString(json, site);
    if (!value) {
        return std::nullopt;
    }
    auto normalized = normalize(*value);
    if (!normalized) {
        site.fail(code);
    }
    // Returns the normalised text in place of the original, or nullopt once the refusal has been
    // reported.
    return normalized;
}

std::optional<qint64> IntegerRule::read(QJsonValueConstRef json, const Site& site) const {
    if (!json.isDouble()) {
        site.fail(codes::invalidType);
        return std::nullopt;
    }
    const double value = json.toDouble();
    // JSON does not tell integers from other numbers, so the value decides: 3.0 is read as 3,
    // while 2.5 is refused.
    if (std::trunc(value) != value) {
        site.fail(codes::notInteger);
        return std::nullopt;
    }
    // Compared as doubles first, so that huge values never overflow the conversion.
    if (value < static_cast<double>(min) || value > static_cast<double>(max)) {
        site.fail(value < static_cast<double>(min) ? codes::tooSmall : codes::tooBig);
        return std::nullopt;
    }
    return static_cast<qint64>(value);
}

std::optional<double> NumberRule::read(QJsonValueConstRef json, const Site& site) const {
    if (!json.isDouble()) {
        site.fail(codes::invalidType);
        return std::nullopt;
    }
    const double value = json.toDouble();
    // Both bounds belong to the range: with 0 to 100, exactly 100 passes.
    if (value < min || value > max) {
        site.fail(value < min ? codes::tooSmall : codes::tooBig);
        return std::nullopt;
    }
    return value;
}

std::optional<bool> BoolRule::read(QJsonValueConstRef json, const Site& site) const {
    if (!json.isBool()) {
        site.fail(codes::invalidType);
        return std::nullopt;
    }
    return json.toBool();
}

std::optional<Quantity> QuantityRule::read(QJsonValueConstRef json, const Site& site) const {
    if (!json.isDouble()) {
        site.fail(codes::invalidType);
        return std::nullopt;
    }
    const auto value = quantityFromNumber(json.toDouble());
    if (!value) {
        // The code comes from quantityFromNumber, which can tell several reasons apart.
        site.fail(value.error());
        return std::nullopt;
    }
    return *value;
}

std::optional<QJsonObject> ObjectRule::read(QJsonValueConstRef json, const Site& site) const {
    if (!json.isObject()) {
        site.fail(codes::invalidType);
        return std::nullopt;
    }
    return json.toObject();
}

void Reader::issue(const char* key, QLatin1StringView code) {
    const QLatin1StringView name(key);
    const Path at(&m_site.path, name);
    // An empty key puts the issue on the object itself. The local node at may be passed on because
    // Issues::add turns it into text before this function returns.
    m_site.issues.add(name.isEmpty() ? m_site.path : at, code);
}

// Fills located so that slot i belongs to listed[i], with constEnd() marking an absent member, and
// returns how many were found. For listed id and name and an object with id and x, it returns 1;
// the object has 2 members, so one is unlisted. The slots are iterators into members, which must
// stay alive and unchanged while they are used.
qsizetype matchMembers(const QJsonObject& members, const QList<QLatin1StringView>& listed,
                       MemberSlots& located) {
    located.resize(listed.size());
    qsizetype present = 0;
    for (qsizetype i = 0; i < listed.size(); ++i) {
        located[i] = members.constFind(listed[i]);
        present += located[i] != members.constEnd() ? 1 : 0;
    }
    return present;
}

void refuseUnlisted(const QJsonObject& members, const QList<QLatin1StringView>& listed,
                    const Site& site) {
    // Goes through the whole object, so each unlisted member gets its own issue, with its key as
    // the last path segment.
    for (auto it = members.constBegin(); it != members.constEnd(); ++it) {
        const QString key = it.key();
        if (!listed.contains(key)) {
            site.issues.add(Path(&site.path, key), codes::unknownMember);
        }
    }
}

}  // namespace trelva::domain::wire
