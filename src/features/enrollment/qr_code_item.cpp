#include "qr_code_item.h"

#include <QPainter>

QrCodeItem::QrCodeItem(QQuickItem *parent)
    : QQuickPaintedItem(parent) {
    setOpaquePainting(false);
    // Sharp module edges at any scale: no smoothing of the painted texture.
    setAntialiasing(false);
    setMipmap(false);
    setSmooth(false);
}

void QrCodeItem::setPayload(const QString &payload) {
    if (payload == _payload)
        return;
    _payload = payload;
    _matrix = payload.isEmpty() ? std::nullopt : encodeQr(payload);
    emit payloadChanged();
    update();
}

void QrCodeItem::setMargin(qreal margin) {
    if (qFuzzyCompare(margin, _margin))
        return;
    _margin = margin;
    emit marginChanged();
    update();
}

void QrCodeItem::paint(QPainter *painter) {
    if (_matrix)
        paintQr(*painter, *_matrix, QRectF(0, 0, width(), height()), _margin);
}
