#pragma once

#include "qr_code.h"

#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

// A QR code as a view item: the payload's modules painted as plain black squares without gaps,
// inside a quiet margin, on a transparent background (what lies beneath shows through). The item
// stays empty when the payload does not fit a QR symbol. Its implicit size is `baseSize`, or
// larger (up to `maximumSize`) where modules at `baseSize` would be too small on this screen for
// a camera to read (qrDrawnSide()).
class QrCodeItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(QrCode)
    // The text to encode, exactly as given.
    Q_PROPERTY(QString payload READ payload WRITE setPayload NOTIFY payloadChanged FINAL)
    // Quiet zone on each side, in logical pixels.
    Q_PROPERTY(qreal margin READ margin WRITE setMargin NOTIFY marginChanged FINAL)
    // Whether the payload fits a symbol (false also for the empty payload).
    Q_PROPERTY(bool encoded READ encoded NOTIFY payloadChanged FINAL)
    // Modules per side of the symbol; 0 when not encoded.
    Q_PROPERTY(int modules READ modules NOTIFY payloadChanged FINAL)
    // The side drawn when the modules are large enough there, margin included.
    Q_PROPERTY(qreal baseSize READ baseSize WRITE setBaseSize NOTIFY baseSizeChanged FINAL)
    // The largest side the code may grow to (the room the page has).
    Q_PROPERTY(
        qreal maximumSize READ maximumSize WRITE setMaximumSize NOTIFY maximumSizeChanged FINAL)

public:
    explicit QrCodeItem(QQuickItem *parent = nullptr);

    const QString &payload() const { return _payload; }
    void setPayload(const QString &payload);
    qreal margin() const { return _margin; }
    void setMargin(qreal margin);
    bool encoded() const { return _matrix.has_value(); }
    int modules() const { return _matrix ? _matrix->size() : 0; }
    qreal baseSize() const { return _baseSize; }
    void setBaseSize(qreal size);
    qreal maximumSize() const { return _maximumSize; }
    void setMaximumSize(qreal size);

    void paint(QPainter *painter) override;

signals:
    void payloadChanged();
    void marginChanged();
    void baseSizeChanged();
    void maximumSizeChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void _updateImplicitSize();

    QString _payload;
    qreal _margin = 0;
    qreal _baseSize = 0;
    qreal _maximumSize = 0;
    std::optional<QrMatrix> _matrix;
};
