#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>

namespace trelva::ui {

// The logic behind MoneyField: holds an amount in centavos, shows it with formatAmount and reads
// every edit of the shown text back with parseMoneyDigits, so typed digits fill the amount from
// the right and deleting removes the last digit (at most 12 digits).
class MoneyInput : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qint64 cents READ cents WRITE setCents NOTIFY centsChanged)
    Q_PROPERTY(QString text READ text NOTIFY centsChanged)

public:
    using QObject::QObject;

    qint64 cents() const { return m_cents; }
    void setCents(qint64 cents);
    QString text() const;

    // Takes the field's text after an edit and returns what the field must show.
    Q_INVOKABLE QString edit(const QString& typed);

Q_SIGNALS:
    void centsChanged();

private:
    qint64 m_cents = 0;
};

}  // namespace trelva::ui
