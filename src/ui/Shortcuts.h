#pragma once

#include <qqmlregistration.h>

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <Qt>
#include <array>
#include <optional>

namespace trelva::ui {

// One function key of the table shared by every screen of the sale state.
struct Shortcut {
    Qt::Key key;
    QString keyName;  // "F1" … "F12"
    QString id;       // what screens attach their handlers to
    QString label;    // catalogue key under pdv:shortcuts
    bool implemented;
    bool inFooter;

    QString labelKey() const { return QStringLiteral("pdv:shortcuts.") + label; }
};

// F1 to F12, in order.
const std::array<Shortcut, 12>& shortcuts();

std::optional<Shortcut> shortcutForKey(int key);

// A key chord of the sale screen beyond the function keys ("Ctrl+H"), for the help dialog.
struct KeyChord {
    QString keyName;  // as printed on its key cap
    QString id;
    QString label;  // catalogue key under pdv:shortcuts

    QString labelKey() const { return QStringLiteral("pdv:shortcuts.") + label; }
};

const QList<KeyChord>& keyChords();

// The table as QML sees it: each entry has keyName, id, labelKey, implemented and inFooter.
class ShortcutTable : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QVariantList all READ all CONSTANT)
    Q_PROPERTY(QVariantList footer READ footer CONSTANT)
    // The function keys, then the key chords as entries of the same shape (implemented, not in
    // the footer): what the help dialog lists.
    Q_PROPERTY(QVariantList help READ help CONSTANT)

public:
    explicit ShortcutTable(QObject* parent = nullptr) : QObject(parent) {}
    QVariantList all() const;
    QVariantList footer() const;
    QVariantList help() const;
};

}  // namespace trelva::ui
