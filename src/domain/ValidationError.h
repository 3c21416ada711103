#pragma once

#include <QJsonArray>
#include <QList>
#include <QString>

namespace trelva::domain {

// One refused value: where it sits (dotted path, array elements by index: "items.2.quantity";
// empty for the document itself) and a machine code ("required", "too_big", "cpf_invalid"...).
struct ValidationIssue {
    QString path;
    QString code;

    bool operator==(const ValidationIssue&) const = default;
};

// Why a document failed validation: every issue found, in document order.
struct ValidationError {
    QList<ValidationIssue> issues;

    // Compact form for logs, e.g. "items.0.quantity: too_big; customerCpf: cpf_invalid".
    QString summary() const;
    // [{"path": ..., "code": ...}, ...]
    QJsonArray toJson() const;
};

}  // namespace trelva::domain
