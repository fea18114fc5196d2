/*
 * Turns text into a QR module matrix, paints such a matrix, and works out how large it should be
 * on screen. encodeQr() produces the QrMatrix that paintQr() draws; renderQrImage() chains the two
 * into an image. qrDrawnSide() stands apart and needs only the module count. The functions keep no
 * state between calls.
 */
#include "qr_code.h"

#include <QPainter>
#include <cmath>
#include <qrcodegen/qrcodegen.hpp>

using qrcodegen::QrCode;
using qrcodegen::QrSegment;

std::optional<QrMatrix> encodeQr(const QString &payload) {
    const QByteArray utf8 = payload.toUtf8();
    std::vector<QrSegment> segments;
    // makeSegments reads a C string: a payload with a NUL inside goes as bytes, whole.
    const bool plainText = !utf8.contains('\0');
    // An empty payload is kept out of this branch and becomes one byte segment of length zero, so
    // it still encodes to a symbol. Lower-case letters are outside the alphanumeric set: "AB12"
    // goes here, "ab12" goes as bytes.
    if (plainText && !utf8.isEmpty() &&
        (QrSegment::isNumeric(utf8.constData()) || QrSegment::isAlphanumeric(utf8.constData()))) {
        segments = QrSegment::makeSegments(utf8.constData());
    } else {
        segments.push_back(
            QrSegment::makeBytes(std::vector<std::uint8_t>(utf8.constBegin(), utf8.constEnd())));
    }
    try {
        // boostEcl = false: the level stays L even where a higher one would fit the same version.
        const QrCode code = QrCode::encodeSegments(segments, QrCode::Ecc::LOW, QrCode::MIN_VERSION,
                                                   QrCode::MAX_VERSION, -1, false);
        const int size = code.getSize();
        std::vector<bool> modules(static_cast<size_t>(size) * static_cast<size_t>(size));
        // Stored row by row, y * size + x, the same order QrMatrix::dark() reads.
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                modules[static_cast<size_t>(y) * static_cast<size_t>(size) +
                        static_cast<size_t>(x)] = code.getModule(x, y);
        return QrMatrix(size, std::move(modules), code.getVersion());
    } catch (const qrcodegen::data_too_long &) {
        return std::nullopt;
    }
}

void paintQr(QPainter &painter, const QrMatrix &matrix, const QRectF &target, qreal margin) {
    const QRectF area = target.adjusted(margin, margin, -margin, -margin);
    if (area.width() <= 0 || area.height() <= 0 || matrix.size() <= 0)
        return;
    // Module edges on whole device pixels: each edge is rounded once and shared by the two
    // modules beside it.
    const qreal scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const int n = matrix.size();
    // Gives edge i of n + 1 in logical units, rounded on the device grid. With start 0, extent
    // 100, n = 21 and scale 1, edges 1 to 3 fall at 5, 10 and 14, so modules may differ by a pixel
    // in width but still meet.
    auto edge = [&](qreal start, qreal extent, int i) {
        return std::round((start + extent * i / n) * scale) / scale;
    };
    std::vector<qreal> xs(static_cast<size_t>(n) + 1), ys(static_cast<size_t>(n) + 1);
    for (int i = 0; i <= n; ++i) {
        xs[static_cast<size_t>(i)] = edge(area.left(), area.width(), i);
        ys[static_cast<size_t>(i)] = edge(area.top(), area.height(), i);
    }
    painter.save();
    // With antialiasing on, an edge off the pixel grid would be blended to grey.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    for (int y = 0; y < n; ++y) {
        int x = 0;
        while (x < n) {
            if (!matrix.dark(x, y)) {
                ++x;
                continue;
            }
            // Dark modules at x = 2, 3 and 4 become one rectangle from xs[2] to xs[5]; x is left
            // on the first module after the run.
            const int runStart = x;
            while (x < n && matrix.dark(x, y))
                ++x;
            const auto left = xs[static_cast<size_t>(runStart)];
            const auto top = ys[static_cast<size_t>(y)];
            painter.drawRect(QRectF(left, top, xs[static_cast<size_t>(x)] - left,
                                    ys[static_cast<size_t>(y) + 1] - top));
        }
    }
    painter.restore();
}

qreal qrDrawnSide(int modules, qreal baseSide, qreal margin, qreal maxSide,
                  qreal devicePixelRatio) {
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    if (modules <= 0)
        return baseSide;
    // Device pixels per module at the base side. For 57 modules, side 200, margin 16 and ratio 1
    // this is 168 / 57, about 2.95, so the side grows to 57 * 3 + 32 = 203 if maxSide allows.
    const qreal baseModule = (baseSide - 2 * margin) * ratio / modules;
    if (baseModule >= minModulePixels)
        return baseSide;
    // Whole device pixels per module: the smallest that reads well, else as many as fit.
    const auto sideFor = [&](int pixels) {
        return qreal(modules) * pixels / ratio + 2 * margin;
    };
    int pixels = minModulePixels;
    // The small addition keeps a quotient that is whole but for floating-point error from being
    // floored one too low.
    if (sideFor(pixels) > maxSide)
        pixels = int(std::floor((maxSide - 2 * margin) * ratio / modules + 1e-9));
    // With 97 modules, side 200, margin 16 and ratio 1, the base gives about 1.73 pixels. A
    // maxSide of 240 allows 2, so the side becomes 226; a maxSide of 220 allows only 1, which is
    // no gain, so the base side stays.
    if (pixels <= baseModule)
        return baseSide;
    return sideFor(pixels);
}

QImage renderQrImage(const QString &payload, int size, int margin) {
    const std::optional<QrMatrix> matrix = encodeQr(payload);
    if (!matrix || size <= 0)
        return {};
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintQr(painter, *matrix, QRectF(0, 0, size, size), margin);
    // Painting is ended before the image is handed out, while the painter's device still exists.
    painter.end();
    return image;
}
