#pragma once

#include <qqmlregistration.h>

#include <QColor>
#include <QObject>
#include <QString>

namespace trelva::ui {

// The style tokens of every screen, for one colour scheme.
struct ThemeTokens {
    QColor page, surface, surface2, line, text, muted;
    QColor primary, primaryHover, accent;
    QColor ok, warn, warnText, crit, info;
};

ThemeTokens themeTokens(bool dark);

// Font families embedded with the program.
inline const QString kUiFontFamily = QStringLiteral("Atkinson Hyperlegible Next");
inline const QString kMonoFontFamily = QStringLiteral("IBM Plex Mono");
inline const QString kDisplayFontFamily = QStringLiteral("Bricolage Grotesque");

// The family under which the font database knows a font: the display font is a variable font,
// registered under the name of its default instance ("Bricolage Grotesque 96pt ExtraBold").
QString registeredFamily(const QString& family);

// Loads the embedded fonts into the application font database and makes the interface font
// the default. Returns the families that failed to load (empty when all is well).
QStringList loadEmbeddedFonts();

// What the system tells us about the person's preferences and devices.
struct SystemAppearance {
    bool dark = false;
    bool touch = false;
    bool reducedMotion = false;

    static SystemAppearance detect();
};

// The theme as QML sees it (Theme.surface, Theme.controlHeight …). It follows the system's
// colour scheme live: a palette change (light ↔ dark) re-reads it.
class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    Q_PROPERTY(bool touch READ touch NOTIFY changed)
    Q_PROPERTY(bool reducedMotion READ reducedMotion NOTIFY changed)
    Q_PROPERTY(QColor page READ page NOTIFY changed)
    Q_PROPERTY(QColor surface READ surface NOTIFY changed)
    Q_PROPERTY(QColor surface2 READ surface2 NOTIFY changed)
    Q_PROPERTY(QColor line READ line NOTIFY changed)
    Q_PROPERTY(QColor text READ text NOTIFY changed)
    Q_PROPERTY(QColor muted READ muted NOTIFY changed)
    Q_PROPERTY(QColor primary READ primary NOTIFY changed)
    Q_PROPERTY(QColor primaryHover READ primaryHover NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    Q_PROPERTY(QColor ok READ ok NOTIFY changed)
    Q_PROPERTY(QColor warn READ warn NOTIFY changed)
    Q_PROPERTY(QColor warnText READ warnText NOTIFY changed)
    Q_PROPERTY(QColor crit READ crit NOTIFY changed)
    Q_PROPERTY(QColor info READ info NOTIFY changed)
    Q_PROPERTY(QString uiFont READ uiFont CONSTANT)
    Q_PROPERTY(QString monoFont READ monoFont CONSTANT)
    Q_PROPERTY(QString displayFont READ displayFont CONSTANT)
    Q_PROPERTY(int controlHeight READ controlHeight NOTIFY changed)
    Q_PROPERTY(int baseFontPx READ baseFontPx NOTIFY changed)
    Q_PROPERTY(int focusRingWidth READ focusRingWidth CONSTANT)
    Q_PROPERTY(int animationMs READ animationMs NOTIFY changed)

public:
    explicit Theme(QObject* parent = nullptr);
    Theme(SystemAppearance appearance, QObject* parent);

    bool dark() const { return m_appearance.dark; }
    bool touch() const { return m_appearance.touch; }
    bool reducedMotion() const { return m_appearance.reducedMotion; }
    QColor page() const { return m_tokens.page; }
    QColor surface() const { return m_tokens.surface; }
    QColor surface2() const { return m_tokens.surface2; }
    QColor line() const { return m_tokens.line; }
    QColor text() const { return m_tokens.text; }
    QColor muted() const { return m_tokens.muted; }
    QColor primary() const { return m_tokens.primary; }
    QColor primaryHover() const { return m_tokens.primaryHover; }
    QColor accent() const { return m_tokens.accent; }
    QColor ok() const { return m_tokens.ok; }
    QColor warn() const { return m_tokens.warn; }
    QColor warnText() const { return m_tokens.warnText; }
    QColor crit() const { return m_tokens.crit; }
    QColor info() const { return m_tokens.info; }
    QString uiFont() const { return kUiFontFamily; }
    QString monoFont() const { return kMonoFontFamily; }
    QString displayFont() const { return registeredFamily(kDisplayFontFamily); }
    // Buttons and inputs: 44 px, or 56 px on a touch screen.
    int controlHeight() const { return m_appearance.touch ? 56 : 44; }
    // The base font: 16 px, or 1.125 times that on a touch screen.
    int baseFontPx() const { return m_appearance.touch ? 18 : 16; }
    int focusRingWidth() const { return 3; }
    // Duration of the few transitions; none when the system asks for reduced motion.
    int animationMs() const { return m_appearance.reducedMotion ? 0 : 120; }

    void setAppearance(SystemAppearance appearance);

    // The colour at the given opacity, for badge fills and borders.
    Q_INVOKABLE QColor tint(const QColor& color, qreal alpha) const {
        QColor out = color;
        out.setAlphaF(static_cast<float>(alpha));
        return out;
    }

Q_SIGNALS:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SystemAppearance m_appearance;
    ThemeTokens m_tokens;
};

}  // namespace trelva::ui
