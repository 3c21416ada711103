/*
 * Holds the fixed tables of function keys and key chords and converts them into lists of maps for
 * QML. C++ code looks a key up through shortcutForKey, while ShortcutTable builds its lists from
 * the same table, so both agree on ids and labels. The tables never change after their first use,
 * which is why the QML properties can be constant.
 */
#include "Shortcuts.h"

namespace trelva::ui {

const std::array<Shortcut, 12>& shortcuts() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The two flags at the end of each row are implemented and inFooter, in that order;
    // swapping them still compiles. F7 and F11 share the label "reserved" but have separate ids,
    // since handlers are attached by id.
    static const std::array<Shortcut, 12> table{{
        {Qt::Key_F1, QStringLiteral("F1"), QStringLiteral("help"), QStringLiteral("help"), true,
         true},
        {Qt::Key_F2, QStringLiteral("F2"), QStringLiteral("search"), QStringLiteral("search"), true,
         false},
        {Qt::Key_F3, QStringLiteral("F3"), QStringLiteral("priceCheck"),
         QStringLiteral("priceCheck"), true, false},
        {Qt::Key_F4, QStringLiteral("F4"), QStringLiteral("cashWithdrawal"),
         QStringLiteral("cashWithdrawal"), true, true},
        {Qt::Key_F5, QStringLiteral("F5"), QStringLiteral("discount"), QStringLiteral("discount"),
         true, false},
        {Qt::Key_F6, QStringLiteral("F6"), QStringLiteral("customer"), QStringLiteral("customer"),
         true, false},
        {Qt::Key_F7, QStringLiteral("F7"), QStringLiteral("reserved7"), QStringLiteral("reserved"),
         false, false},
        {Qt::Key_F8, QStringLiteral("F8"), QStringLiteral("cancelItem"),
         QStringLiteral("cancelItem"), true, false},
        {Qt::Key_F9, QStringLiteral("F9"), QStringLiteral("closeCash"), QStringLiteral("closeCash"),
         true, true},
        {Qt::Key_F10, QStringLiteral("F10"), QStringLiteral("pay"), QStringLiteral("pay"), true,
         false},
        {Qt::Key_F11, QStringLiteral("F11"), QStringLiteral("reserved11"),
         QStringLiteral("reserved"), false, false},
        {Qt::Key_F12, QStringLiteral("F12"), QStringLiteral("switchOperator"),
         QStringLiteral("switchOperator"), true, false},
    }};
    return table;
}

// A chord carries no key code, only text, so adding one here lists it in the help without binding
// any key.
const QList<KeyChord>& keyChords() {
    static const QList<KeyChord> chords{
        {QStringLiteral("Ctrl+H"), QStringLiteral("shiftSales"), QStringLiteral("shiftSales")},
    };
    return chords;
}

// Compares the key code alone, so the caller must deal with modifiers first. A key outside F1 to
// F12 gives nullopt.
std::optional<Shortcut> shortcutForKey(int key) {
    for (const auto& shortcut : shortcuts()) {
        if (shortcut.key == key) {
            return shortcut;
        }
    }
    return std::nullopt;
}

namespace {

// QML reads these fields by name, so renaming one here breaks its readers without a compile error.
// The label becomes a full catalogue key: "pay" turns into "pdv:shortcuts.pay".
QVariantMap entryOf(const Shortcut& shortcut) {
    return {{QStringLiteral("keyName"), shortcut.keyName},
            {QStringLiteral("id"), shortcut.id},
            {QStringLiteral("labelKey"), shortcut.labelKey()},
            {QStringLiteral("implemented"), shortcut.implemented},
            {QStringLiteral("inFooter"), shortcut.inFooter}};
}

}  // namespace

QVariantList ShortcutTable::all() const {
    QVariantList out;
    for (const auto& shortcut : shortcuts()) {
        out.append(entryOf(shortcut));
    }
    return out;
}

// Keeps the order of the table; with the present flags it returns F1, F4 and F9.
QVariantList ShortcutTable::footer() const {
    QVariantList out;
    for (const auto& shortcut : shortcuts()) {
        if (shortcut.inFooter) {
            out.append(entryOf(shortcut));
        }
    }
    return out;
}

QVariantList ShortcutTable::help() const {
    QVariantList out = all();
    for (const auto& chord : keyChords()) {
        // Chords do not pass through entryOf, so a field added there must be added here too. The
        // result is 12 keys plus 1 chord, 13 entries.
        out.append(QVariantMap{{QStringLiteral("keyName"), chord.keyName},
                               {QStringLiteral("id"), chord.id},
                               {QStringLiteral("labelKey"), chord.labelKey()},
                               {QStringLiteral("implemented"), true},
                               {QStringLiteral("inFooter"), false}});
    }
    return out;
}

}  // namespace trelva::ui
