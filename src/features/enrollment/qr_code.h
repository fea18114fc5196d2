#pragma once

#include <QImage>
#include <QRectF>
#include <QString>
#include <optional>
#include <vector>

class QPainter;

// The module matrix of one QR symbol: size × size modules, true for a dark module.
class QrMatrix {
public:
    QrMatrix(int size, std::vector<bool> modules, int version)
        : _size(size)
        , _version(version)
        , _modules(std::move(modules)) {}

    int size() const { return _size; }
    int version() const { return _version; }
    bool dark(int x, int y) const {
        return _modules[static_cast<size_t>(y) * static_cast<size_t>(_size) +
                        static_cast<size_t>(x)];
    }

private:
    int _size;
    int _version;
    std::vector<bool> _modules;
};

// Encodes the payload exactly as given (no prefix, wrapping or trimming) at error-correction
// level L, which the encoder may not raise on its own, in the smallest version that holds it.
// Digits-only and QR-alphanumeric texts use their compact modes; anything else is its UTF-8 bytes.
// None when the payload does not fit version 40 at level L.
std::optional<QrMatrix> encodeQr(const QString &payload);

// Paints the symbol into target with `margin` pixels of quiet zone on each side: dark modules as
// plain black squares, light modules and the margin left untouched. Module edges are rounded to
// whole pixels of the painter's device (so neighbouring modules meet without gaps or overlaps),
// row runs merged into one rectangle.
void paintQr(QPainter &painter, const QrMatrix &matrix, const QRectF &target, qreal margin);

// The fewest device pixels a module may take on screen for a camera to read the code reliably.
inline constexpr int minModulePixels = 3;

// The side, in logical pixels and margins included, at which the enrollment page draws a symbol
// of `modules` modules per side. `baseSide` whenever each module gets at least minModulePixels
// device pixels there; otherwise larger, up to `maxSide`: the smallest side at which every module
// is a whole number (at least minModulePixels) of device pixels, or, where that does not fit,
// the largest whole number of device pixels per module that fits `maxSide`, as long as that is
// larger than at `baseSide`.
qreal qrDrawnSide(int modules, qreal baseSide, qreal margin, qreal maxSide, qreal devicePixelRatio);

// The payload's QR code as a size × size image with a transparent background and a margin-pixel
// quiet zone; a null image when the payload does not fit.
QImage renderQrImage(const QString &payload, int size, int margin);
