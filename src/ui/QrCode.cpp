#include "QrCode.h"

#include <QPainter>

namespace trelva::ui {

QrCode::QrCode(QQuickItem* parent) : QQuickPaintedItem(parent) {
    // Nearest-pixel texture sampling: a scaled or shifted code keeps hard module edges.
    setAntialiasing(false);
    setSmooth(false);
    setOpaquePainting(false);
}

void QrCode::setText(const QString& text) {
    if (text == m_text) {
        return;
    }
    m_text = text;
    auto matrix = encodeQr(text);
    m_matrix = matrix ? std::optional(std::move(*matrix)) : std::nullopt;
    Q_EMIT textChanged();
    update();
}

void QrCode::paint(QPainter* painter) {
    if (m_matrix) {
        paintQr(*painter, *m_matrix, QRect(QPoint(0, 0), size().toSize()));
    }
}

}  // namespace trelva::ui
