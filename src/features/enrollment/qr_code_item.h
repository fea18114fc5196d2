#pragma once

#include "qr_code.h"

#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

// A QR code as a view item: the payload's modules painted as plain black squares without gaps,
// inside a quiet margin, on a transparent background (what lies beneath shows through). The item
// stays empty when the payload does not fit a QR symbol.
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

public:
    explicit QrCodeItem(QQuickItem *parent = nullptr);

    const QString &payload() const { return _payload; }
    void setPayload(const QString &payload);
    qreal margin() const { return _margin; }
    void setMargin(qreal margin);
    bool encoded() const { return _matrix.has_value(); }
    int modules() const { return _matrix ? _matrix->size() : 0; }

    void paint(QPainter *painter) override;

signals:
    void payloadChanged();
    void marginChanged();

private:
    QString _payload;
    qreal _margin = 0;
    std::optional<QrMatrix> _matrix;
};
