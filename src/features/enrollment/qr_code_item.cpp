/*
 * Keeps an encoded symbol beside its payload and derives the item's implicit size from it. Setters
 * store the new value, notify, then recompute that size; paint() draws the cached matrix and never
 * encodes. The size also depends on the window's pixel ratio, so window and ratio changes lead to
 * the same recalculation.
 */
#include "qr_code_item.h"

#include <QPainter>
#include <QQuickWindow>
#include <algorithm>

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
    // The matrix is replaced before payloadChanged() because encoded and modules notify through
    // that signal too. The empty payload is excluded here since encodeQr() would give it a symbol.
    _matrix = payload.isEmpty() ? std::nullopt : encodeQr(payload);
    emit payloadChanged();
    _updateImplicitSize();
    update();
}

void QrCodeItem::setBaseSize(qreal size) {
    if (qFuzzyCompare(size, _baseSize))
        return;
    _baseSize = size;
    emit baseSizeChanged();
    // No repaint is requested: paint() uses the item's actual width and height, not the base size.
    _updateImplicitSize();
}

void QrCodeItem::setMaximumSize(qreal size) {
    if (qFuzzyCompare(size, _maximumSize))
        return;
    _maximumSize = size;
    emit maximumSizeChanged();
    _updateImplicitSize();
}

void QrCodeItem::itemChange(ItemChange change, const ItemChangeData &value) {
    QQuickPaintedItem::itemChange(change, value);
    // Another screen, or another scale of this one: the module size in device pixels changed.
    if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged)
        _updateImplicitSize();
}

void QrCodeItem::_updateImplicitSize() {
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // A maximum below the base, such as the initial 0, counts as the base. The code then cannot
    // grow: at 2.5 pixels per module only 2 whole ones fit, and qrDrawnSide() returns the base.
    const qreal side = _matrix ? qrDrawnSide(_matrix->size(), _baseSize, _margin,
                                             std::max(_maximumSize, _baseSize), ratio)
                               : _baseSize;
    setImplicitSize(side, side);
}

void QrCodeItem::setMargin(qreal margin) {
    if (qFuzzyCompare(margin, _margin))
        return;
    _margin = margin;
    emit marginChanged();
    _updateImplicitSize();
    // The margin shifts the modules even when the implicit size stays the same, so a repaint is
    // requested explicitly.
    update();
}

void QrCodeItem::paint(QPainter *painter) {
    if (_matrix)
        paintQr(*painter, *_matrix, QRectF(0, 0, width(), height()), _margin);
}
