#pragma once

#include <qqmlregistration.h>

#include <QQuickPaintedItem>
#include <QString>
#include <optional>

#include "ui/QrMatrix.h"

namespace trelva::ui {

// A scannable QR code of `text`, sized by the layout: black on white whatever the theme, each
// module a whole number of pixels and drawn without smoothing, so that a phone reads it off
// the screen. A text that cannot be encoded draws nothing and reports itself in `encoded`.
class QrCode : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool encoded READ encoded NOTIFY textChanged)

public:
    explicit QrCode(QQuickItem* parent = nullptr);

    const QString& text() const { return m_text; }
    void setText(const QString& text);
    bool encoded() const { return m_matrix.has_value(); }

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void textChanged();

private:
    QString m_text;
    std::optional<QrMatrix> m_matrix;
};

}  // namespace trelva::ui
