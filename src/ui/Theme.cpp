/*
 * Chooses colours, fonts and sizes from what the system reports. SystemAppearance::detect gathers
 * the colour scheme, touch use and reduced motion; Theme stores them with the matching tokens and
 * announces any replacement through a single changed signal. Only a change of the application
 * palette triggers a new reading, and only of the colour scheme. Detection and font loading rely
 * on QGuiApplication, so it must exist first.
 */
#include "Theme.h"

#include <QDirIterator>
#include <QEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QInputDevice>
#include <QPalette>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace trelva::ui {

// Values are matched to the fields of ThemeTokens by position, and since all are QColor, a changed
// field order would silently mix up colours. In the dark scheme warn and warnText are equal; in
// the light one warnText is darker.
ThemeTokens themeTokens(bool dark) {
    if (dark) {
        return {QColor(0x15110f), QColor(0x1f1a17), QColor(0x2a231f), QColor(0x3a312b),
                QColor(0xf1e9df), QColor(0xb7aa9c), QColor(0xf07aae), QColor(0xf79ac3),
                QColor(0xb9823f), QColor(0x4fcb82), QColor(0xf5a53a), QColor(0xf5a53a),
                QColor(0xff6b5e), QColor(0x6fa8f5)};
    }
    return {QColor(0xf4f0ea), QColor(0xfffdfa), QColor(0xece5db), QColor(0xd6cabb),
            QColor(0x1a1613), QColor(0x574e46), QColor(0x6e1446), QColor(0x4a0a2b),
            QColor(0xb9823f), QColor(0x1e7a46), QColor(0xc46a00), QColor(0x8a4b00),
            QColor(0xc2261b), QColor(0x1f5fb0)};
}

// The first family that begins with the name wins. Without a match the name comes back unchanged,
// so the embedded fonts must be loaded before this is asked.
QString registeredFamily(const QString& family) {
    for (const auto& known : QFontDatabase::families()) {
        if (known.startsWith(family)) {
            return known;
        }
    }
    return family;
}

QStringList loadEmbeddedFonts() {
    QStringList loaded;
    QDirIterator it(QStringLiteral(":/fonts"), {QStringLiteral("*.woff2")});
    while (it.hasNext()) {
        const int id = QFontDatabase::addApplicationFont(it.next());
        if (id >= 0) {
            loaded += QFontDatabase::applicationFontFamilies(id);
        }
    }
    QStringList missing;
    for (const auto& family : {kUiFontFamily, kMonoFontFamily, kDisplayFontFamily}) {
        // Checks only families that came from the embedded files, so a copy installed on the
        // system does not hide a failed load.
        const bool found = std::any_of(loaded.cbegin(), loaded.cend(), [&](const QString& name) {
            return name.startsWith(family);
        });
        if (!found) {
            missing += family;
        }
    }
    QFont font(kUiFontFamily);
    font.setPixelSize(16);
    QGuiApplication::setFont(font);
    return missing;
}

namespace {

bool systemPrefersDark() {
    // Qt 6.4 has no colour-scheme hint: the platform palette tells it, light text on a dark
    // window meaning a dark scheme.
    const QPalette palette = QGuiApplication::palette();
    // Equal lightness counts as light.
    return palette.color(QPalette::Window).lightness() <
           palette.color(QPalette::WindowText).lightness();
}

bool systemAsksReducedMotion() {
#ifdef Q_OS_WIN
    BOOL animations = TRUE;
    // If the query fails, reduced motion is taken as not requested, as on other platforms.
    if (SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &animations, 0)) {
        return animations == FALSE;
    }
#endif
    return false;
}

bool touchOnly() {
    bool touch = false;
    bool mouse = false;
    for (const auto* device : QInputDevice::devices()) {
        touch = touch || device->type() == QInputDevice::DeviceType::TouchScreen;
        mouse = mouse || device->type() == QInputDevice::DeviceType::Mouse ||
                device->type() == QInputDevice::DeviceType::TouchPad;
    }
    // A laptop with both touch screen and touch pad counts as a mouse device and keeps the smaller
    // controls.
    return touch && !mouse;
}

}  // namespace

SystemAppearance SystemAppearance::detect() {
    return {systemPrefersDark(), touchOnly(), systemAsksReducedMotion()};
}

// Only this constructor follows the system; the one taking an appearance keeps what it was given
// until setAppearance is called.
Theme::Theme(QObject* parent) : Theme(SystemAppearance::detect(), parent) {
    qApp->installEventFilter(this);
}

Theme::Theme(SystemAppearance appearance, QObject* parent)
    : QObject(parent), m_appearance(appearance), m_tokens(themeTokens(appearance.dark)) {}

void Theme::setAppearance(SystemAppearance appearance) {
    m_appearance = appearance;
    // The tokens are replaced before the signal, because its listeners read the new colours at
    // once.
    m_tokens = themeTokens(appearance.dark);
    Q_EMIT changed();
}

bool Theme::eventFilter(QObject* watched, QEvent* event) {
    // A filter on the application object also sees events meant for other objects, hence the check
    // of watched. Touch and reduced motion keep their earlier values.
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) {
        SystemAppearance next = m_appearance;
        next.dark = systemPrefersDark();
        if (next.dark != m_appearance.dark) {
            setAppearance(next);
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace trelva::ui
