/*
 * Checks two things: how an enrollment reply is requested and read, and how its payload is turned
 * into a QR code that a scanner can read back. The reply tests feed JSON to the parser directly,
 * then drive the service through a gateway and client against a test server. The QR tests go from
 * encoder to matrix to painted image, and hand the image to the external zbarimg program for an
 * independent reading. Helpers in the anonymous namespace build repeatable payloads, read the
 * matrix and run the decoder. Each test builds its own objects, so no state passes from one to the
 * next.
 */
#include "await.h"
#include "central_client.h"
#include "central_gateway.h"
#include "device_service.h"
#include "enrollment.h"
#include "failure.h"
#include "memory_secure_store.h"
#include "qr_code.h"
#include "test_central.h"

#include <QJsonDocument>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <random>

namespace {

// Printable ASCII with lower-case letters, so that the payload is encoded as bytes.
QString asciiPayload(int length, unsigned seed) {
    // A fixed seed gives the same text on each run with a given standard library, so a failing row
    // can be reproduced.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> printable(0x20, 0x7e);
    QString text;
    text.reserve(length);
    // The leading lower-case letter rules out the numeric and alphanumeric QR modes for the text
    // as a whole, even if the random characters happen to be digits or capitals. The loop then
    // adds length - 1 characters. A length of 0 would still return "a".
    text += QLatin1Char('a');
    while (text.size() < length)
        text += QChar(printable(random));
    return text;
}

// Error-correction level bits of the symbol's format information, read back from the matrix
// beside the top-left finder pattern (1 = L, 0 = M, 3 = Q, 2 = H).
int eccBits(const QrMatrix &m) {
    // The 15 format bits run down column 8 and then left along row 8, lowest bit first. Row 6 and
    // column 6 hold the timing patterns, so both are stepped over: bit 6 sits at row 7, and bits 9
    // to 14 sit at columns 5 down to 0.
    int bits = 0;
    for (int i = 0; i <= 5; ++i)
        bits |= int(m.dark(8, i)) << i;
    bits |= int(m.dark(8, 7)) << 6;
    bits |= int(m.dark(8, 8)) << 7;
    bits |= int(m.dark(7, 8)) << 8;
    for (int i = 9; i < 15; ++i)
        bits |= int(m.dark(14 - i, 8)) << i;
    // QR format information is stored XORed with 0x5412, and the level is in its top two bits once
    // that is undone. For level L the stored top bits are 11; the mask's top bits are 10, which
    // leaves 01, so 1 is returned.
    return ((bits ^ 0x5412) >> 13) & 3;
}

// What zbarimg reads from the image laid on white (as the panel's white panel shows it).
QByteArray decode(const QImage &image, const QString &folder) {
    // Transparent pixels have no colour of their own, so the code is composed onto opaque white
    // first to give the scanner light modules and a light margin.
    QImage onWhite(image.size(), QImage::Format_RGB32);
    onWhite.fill(Qt::white);
    QPainter painter(&onWhite);
    painter.drawImage(0, 0, image);
    // Painting has to end before the image is saved, while no painter is active on it.
    painter.end();
    const QString file = folder + QStringLiteral("/qr.png");
    // Failures here come back as text in parentheses instead of a payload, so the caller's
    // comparison fails and shows the reason.
    if (!onWhite.save(file))
        return "(not saved)";
    QProcess zbar;
    // The two -S options apply in order: every symbology is switched off, then QR alone is
    // switched on. Reversed, nothing would be left enabled. --raw drops the symbology prefix that
    // would otherwise precede the data.
    zbar.start(QStringLiteral("zbarimg"),
               {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("-Sdisable"),
                QStringLiteral("-Sqrcode.enable"), file});
    // The limit is 60 seconds. The wait also returns false when the program could not be started.
    if (!zbar.waitForFinished(60000))
        return "(zbarimg did not finish)";
    QByteArray out = zbar.readAllStandardOutput();
    // zbarimg ends its output with a newline that is not part of the payload. One newline at most
    // is removed, so a payload that itself ends in a newline keeps its own.
    if (out.endsWith('\n'))
        out.chop(1);
    return out;
}

// The code as the enrollment page paints it on a screen of the given scale, in a column with
// room for `maxSide` logical pixels: its item's texture, in device pixels.
QImage drawnCode(const QString &payload, qreal ratio, qreal maxSide) {
    const std::optional<QrMatrix> matrix = encodeQr(payload);
    if (!matrix)
        return {};
    // The side is in logical pixels and the image below in device pixels. For 177 modules at ratio
    // 1.25 with 488 available, the side is 444.8 and the image 556 pixels wide: 531 for the
    // modules at 3 each, plus 12.5 of margin on either side.
    const qreal side = qrDrawnSide(matrix->size(), 280, 10, maxSide, ratio);
    const int pixels = qRound(side * ratio);
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, the painter scales logical coordinates to device pixels, so paintQr can
    // be given the logical side and margin.
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintQr(painter, *matrix, QRectF(0, 0, side, side), 10);
    painter.end();
    // Back to 1, so that decode() draws the image pixel for pixel. With the ratio kept, drawImage
    // would shrink it to its logical size and blur the modules under test.
    image.setDevicePixelRatio(1);
    return image;
}

} // namespace

// Qt Test runs each slot once per row of the matching _data slot, fetching columns by name and
// type. A column's declared type must therefore equal the one given to QFETCH.
class TestEnrollment : public QObject {
    Q_OBJECT

private slots:
    void fromJson_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("qrCode");
        QTest::addColumn<QString>("tokenValue"); // "(none)" when absent
        QTest::addColumn<QString>("expires");
        QTest::newRow("full reply") << QByteArray("{\"qr_code\":\"{\\\"a\\\":1}\",\"token_value\":"
                                                  "\"tok\",\"expires\":\"2025-01-01T00:00:00Z\"}")
                                    << R"({"a":1})"
                                    << "tok"
                                    << "2025-01-01T00:00:00Z";
        // The raw string passes a JSON \n escape to the parser, while the expected value holds a
        // real newline. The surrounding spaces must survive as well, since nothing is trimmed.
        QTest::newRow("only qr_code, kept unchanged")
            << QByteArray(R"({"qr_code":"  spaced \n "})") << "  spaced \n "
            << "(none)"
            << "(none)";
        QTest::newRow("numeric qr_code is its decimal text")
            << QByteArray(R"({"qr_code":12345,"token_value":7,"expires":null})") << "12345"
            << "7"
            << "(none)";
        QTest::newRow("qr_code null") << QByteArray(R"({"qr_code":null})") << ""
                                      << "(none)"
                                      << "(none)";
        QTest::newRow("qr_code missing, odd other keys")
            << QByteArray(R"({"token_value":{"x":1},"expires":[1]})") << ""
            << R"({"x":1})"
            << "[1]";
        QTest::newRow("qr_code true") << QByteArray(R"({"qr_code":true})") << "true"
                                      << "(none)"
                                      << "(none)";
        QTest::newRow("qr_code object is its compact JSON")
            << QByteArray(R"({"qr_code":{"k":"v"}})") << R"({"k":"v"})"
            << "(none)"
            << "(none)";
    }
    void fromJson() {
        QFETCH(QByteArray, json);
        QFETCH(QString, qrCode);
        QFETCH(QString, tokenValue);
        QFETCH(QString, expires);
        const Enrollment e = Enrollment::fromJson(QJsonDocument::fromJson(json).object());
        QCOMPARE(e.qrCode(), qrCode);
        // The placeholder makes an absent optional comparable as text, and distinguishes it from
        // one that is present but empty. A missing qr_code has no such state: it reads as an empty
        // string.
        QCOMPARE(e.tokenValue().value_or(QStringLiteral("(none)")), tokenValue);
        QCOMPARE(e.expires().value_or(QStringLiteral("(none)")), expires);
    }

    // The service posts the device count and reads the reply; failures pass through unchanged.
    void createEnrollment() {
        TestCentral central;
        auto store = std::make_shared<MemorySecureStore>();
        // The client credentials are put in the store that the gateway is built on, before the
        // service makes its first call.
        store->values.insert(QString::fromLatin1(InstanceCredentials::clientIdKey), "id");
        store->values.insert(QString::fromLatin1(InstanceCredentials::clientSecretKey), "secret");
        DeviceService service(std::make_shared<CentralGateway>(
            std::make_shared<CentralClient>(central.baseUrl()), store));

        central.setReply("POST", "/api/enrollment-token", 200,
                         R"({"qr_code":"payload","token_value":"t1"})");
        const Enrollment e = awaitTask(service.createEnrollment(7));
        QCOMPARE(e.qrCode(), QStringLiteral("payload"));
        QCOMPARE(central.lastRequest().body, QByteArray(R"({"device_count":7})"));

        // The same route now refuses. The status and the body's detail text must both appear in
        // the exception's message, which shows that no layer has replaced the failure.
        central.setReply("POST", "/api/enrollment-token", 403, R"({"detail":"Forbidden"})");
        try {
            awaitTask(service.createEnrollment(7));
            // Reached only when no exception was thrown. Without it, a swallowed refusal would let
            // the test pass.
            QFAIL("a refusal must reach the caller");
        } catch (const ApiException &failure) {
            QCOMPARE(failure.toString(), QStringLiteral("ApiException(403): Forbidden"));
        }
    }

    // Level L whatever room is left in the version, the smallest version, and nothing beyond
    // version 40.
    void encoding_data() {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<int>("version"); // 0: does not fit
        // One byte would fit version 1 even at level H, so this row catches an encoder that raises
        // the level when there is space to spare.
        QTest::newRow("one letter, room for level H") << "a" << 1;
        // Version 1 at level L holds 41 digits in numeric mode but only 17 bytes, so byte mode
        // would need a larger version.
        QTest::newRow("digits use numeric mode") << QString(41, QLatin1Char('7')) << 1;
        QTest::newRow("400 bytes") << asciiPayload(400, 1) << 13;
        QTest::newRow("version 40 limit, 2953 bytes") << asciiPayload(2953, 2) << 40;
        QTest::newRow("one byte over") << asciiPayload(2954, 3) << 0;
        // Each é takes two bytes in UTF-8: 1476 + 2 × 739 = 2954, one over the limit, although the
        // text has only 2215 characters.
        QTest::newRow("non-ASCII counts as UTF-8 bytes")
            << asciiPayload(1476, 4) + QString(739, QChar(0x00e9)) << 0;
    }
    void encoding() {
        QFETCH(QString, payload);
        QFETCH(int, version);
        const std::optional<QrMatrix> matrix = encodeQr(payload);
        if (version == 0) {
            QVERIFY(!matrix);
            // A payload that does not fit must also give a null image from the renderer, not a
            // blank or partial one.
            QVERIFY(renderQrImage(payload, 280, 10).isNull());
            return;
        }
        QVERIFY(matrix);
        QCOMPARE(matrix->version(), version);
        // A QR symbol has 21 modules a side at version 1 and gains 4 with each version, reaching
        // 177 at version 40.
        QCOMPARE(matrix->size(), 17 + 4 * version);
        QCOMPARE(eccBits(*matrix), 1);
    }

    // The painted image: only black and transparent pixels (no grey seams), the quiet margin
    // empty, and each module's centre pixel the module's colour.
    void painting() {
        // 600 bytes need version 17, so 85 modules share 260 pixels at about 3.06 each. Module
        // edges fall between pixels, which is where smoothing would leave grey seams.
        const QString payload = asciiPayload(600, 5);
        const std::optional<QrMatrix> matrix = encodeQr(payload);
        QVERIFY(matrix);
        const QImage image = renderQrImage(payload, 280, 10);
        QCOMPARE(image.size(), QSize(280, 280));
        const int n = matrix->size();
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                const bool black = pixel == qRgba(0, 0, 0, 255);
                QVERIFY2(black || qAlpha(pixel) == 0, qPrintable(QStringLiteral("pixel %1,%2 is "
                                                                                "%3")
                                                                     .arg(x)
                                                                     .arg(y)
                                                                     .arg(pixel, 8, 16)));
                if (x < 10 || y < 10 || x >= 270 || y >= 270)
                    QVERIFY(!black);
            }
        }
        for (int my = 0; my < n; ++my) {
            for (int mx = 0; mx < n; ++mx) {
                // Samples the middle of the module, away from its rounded edges. With 85 modules,
                // module 0 is read at pixel 11 and module 84 at pixel 268, both inside the margin.
                const int px = 10 + int((mx + 0.5) * 260 / n);
                const int py = 10 + int((my + 0.5) * 260 / n);
                // Testing alpha alone is enough, because the loop above has shown each pixel to be
                // either opaque black or fully transparent.
                QCOMPARE(qAlpha(image.pixel(px, py)) == 255, matrix->dark(mx, my));
            }
        }
    }

    // The image decodes back to exactly the payload.
    void decodesToPayload_data() {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<int>("size");
        QTest::newRow("digits") << QStringLiteral("4711081500") << 280;
        QTest::newRow("provisioning JSON")
            << QStringLiteral(
                   R"({"android.app.extra.PROVISIONING_DEVICE_ADMIN_COMPONENT_NAME":)"
                   R"("com.google.android.apps.work.clouddpc/.receivers.CloudDeviceAdminReceiver",)"
                   R"("android.app.extra.PROVISIONING_ADMIN_EXTRAS_BUNDLE":)"
                   R"({"com.google.android.apps.work.clouddpc.EXTRA_ENROLLMENT_TOKEN":"QWERTYUIOPASDFGH"}})")
            << 280;
        QTest::newRow("800 bytes") << asciiPayload(800, 6) << 280;
        // 177 modules do not fit 260 pixels whole; at three device pixels per point they do.
        QTest::newRow("version 40 at 3x") << asciiPayload(2953, 7) << 840;
    }
    void decodesToPayload() {
        // A missing scanner skips the row instead of failing it, so a run without zbarimg leaves
        // the decoding unchecked.
        if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
            QSKIP("zbarimg (zbar-tools) is not installed; scripts/setup installs it");
        QFETCH(QString, payload);
        QFETCH(int, size);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // The margin grows with the image: 10 for 280 and 30 for 840, the same picture at three
        // times the scale.
        const QImage image = renderQrImage(payload, size, size / 28);
        QVERIFY(!image.isNull());
        QCOMPARE(QString::fromUtf8(decode(image, folder.path())), payload);
    }

    // The size the page draws a code at: 280 while modules get three device pixels there, else
    // whole device pixels per module (three where the column has room, as many as fit
    // otherwise), never wider than the column allows.
    void drawnSide_data() {
        QTest::addColumn<int>("modules");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<qreal>("maxSide");
        QTest::addColumn<qreal>("side");
        QTest::newRow("version 13 at 1x stays") << 69 << 1.0 << 488.0 << 280.0;
        QTest::newRow("version 17 at 1x stays (3.06 px)") << 85 << 1.0 << 488.0 << 280.0;
        // At 280 a module would get 260 / 89 = 2.92 pixels, just under three, so the side becomes
        // 3 × 89 + 20 = 287.
        QTest::newRow("version 18 at 1x grows to 3 px") << 89 << 1.0 << 488.0 << 287.0;
        QTest::newRow("version 34 at 1x, 3 px just fit") << 153 << 1.0 << 488.0 << 479.0;
        // Three pixels per module would need 551, more than the 488 available; two need 2 × 177 +
        // 20 = 374.
        QTest::newRow("version 40 at 1x, 2 px fit") << 177 << 1.0 << 488.0 << 374.0;
        QTest::newRow("version 40 at 1.25x, 3 px fit") << 177 << 1.25 << 488.0 << 444.8;
        QTest::newRow("version 40 at 2x stays (2.9 px)") << 177 << 2.0 << 488.0 << 285.5;
        // Only one whole pixel per module fits in 300, giving a side of 197. That is smaller than
        // 280, so 280 is kept.
        QTest::newRow("narrow column: no whole size beats 280") << 177 << 1.0 << 300.0 << 280.0;
        QTest::newRow("no room beyond 280") << 89 << 1.0 << 280.0 << 280.0;
    }
    void drawnSide() {
        QFETCH(int, modules);
        QFETCH(qreal, ratio);
        QFETCH(qreal, maxSide);
        QFETCH(qreal, side);
        // QCOMPARE compares floating-point values with a small tolerance, so results such as 444.8
        // need not match to the last bit.
        QCOMPARE(qrDrawnSide(modules, 280, 10, maxSide, ratio), side);
    }

    // Drawn at the size and scale the page uses, in its widest column, a long payload reads back
    // (at 280 pixels a 2,400-byte code does not at scale 1, nor a 2,000-byte one at 1.25).
    void decodesAtTheDrawnSize_data() {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("2,000 bytes at 1x") << 2000 << 1.0;
        QTest::newRow("2,400 bytes at 1x") << 2400 << 1.0;
        QTest::newRow("2,953 bytes at 1x") << 2953 << 1.0;
        QTest::newRow("2,000 bytes at 1.25x") << 2000 << 1.25;
        QTest::newRow("2,953 bytes at 1.5x") << 2953 << 1.5;
    }
    void decodesAtTheDrawnSize() {
        if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
            QSKIP("zbarimg (zbar-tools) is not installed; scripts/setup installs it");
        QFETCH(int, bytes);
        QFETCH(qreal, ratio);
        const QString payload = asciiPayload(bytes, 8);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // 520 - 32 is the 488 that most drawnSide rows use as their column width.
        const QImage image = drawnCode(payload, ratio, 520 - 32);
        QVERIFY(!image.isNull());
        // The width is in device pixels, so the column's limit is scaled by the ratio before
        // comparing.
        QVERIFY(image.width() <= qRound((520 - 32) * ratio));
        QCOMPARE(QString::fromUtf8(decode(image, folder.path())), payload);
    }
};

// Supplies main() with the application object and runs the slots. The .moc include has to follow
// because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(TestEnrollment)
#include "test_enrollment.moc"
