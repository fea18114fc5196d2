// Reading SVG path data for the icons: where the drawing goes, arcs in both directions, relative
// and repeated commands, and data that breaks off.
#include "test_main.h"
#include "vector_icon.h"

#include <QTest>

class TestVectorIcon : public QObject {
    Q_OBJECT

private slots:
    void pointsOnThePath_data() {
        QTest::addColumn<QString>("data");
        QTest::addColumn<qreal>("percent");
        QTest::addColumn<QPointF>("expected");

        // Half circles of radius 6 round (10.5, 10.5): the sweep flag picks the side.
        QTest::newRow("arc clockwise")
            << "M16.5 10.5 A6 6 0 1 1 4.5 10.5" << 0.5 << QPointF(10.5, 16.5);
        QTest::newRow("arc counter-clockwise")
            << "M16.5 10.5 A6 6 0 1 0 4.5 10.5" << 0.5 << QPointF(10.5, 4.5);
        // A small arc (90°) with large-arc 0 ends where it says.
        QTest::newRow("quarter arc end") << "M10 0 A10 10 0 0 1 20 10" << 1.0 << QPointF(20, 10);
        // Radii too small for the distance grow until the arc reaches.
        QTest::newRow("radii scaled up") << "M0 0 A1 1 0 0 1 10 0" << 1.0 << QPointF(10, 0);
        QTest::newRow("relative lines") << "m2 2 l3 0 v4 h-3 z" << 0.5 << QPointF(5, 6);
        // Extra pairs after a moveto are lines.
        QTest::newRow("repeated moveto") << "M0 0 10 0" << 1.0 << QPointF(10, 0);
        QTest::newRow("compact numbers") << "M0,0L1.5.5" << 1.0 << QPointF(1.5, 0.5);
        QTest::newRow("exponent") << "M0 0 L1e1 -2E0" << 1.0 << QPointF(10, -2);
        // Reading stops at the first broken command and keeps what came before.
        QTest::newRow("broken tail") << "M0 0 L4 0 L7" << 1.0 << QPointF(4, 0);
        QTest::newRow("unknown command") << "M0 0 L4 0 X 9 9" << 1.0 << QPointF(4, 0);
    }
    void pointsOnThePath() {
        QFETCH(QString, data);
        QFETCH(qreal, percent);
        QFETCH(QPointF, expected);
        const QPainterPath path = pathFromSvgData(data);
        QVERIFY(!path.isEmpty());
        const QPointF at = path.pointAtPercent(percent);
        QVERIFY2(qAbs(at.x() - expected.x()) < 0.05 && qAbs(at.y() - expected.y()) < 0.05,
                 qPrintable(QStringLiteral("(%1, %2)").arg(at.x()).arg(at.y())));
    }

    void wholeIconBounds() {
        // The search icon: a full circle of radius 6 and a handle to (20, 20).
        const QRectF box =
            pathFromSvgData(
                QStringLiteral(
                    "M16.5 10.5 A6 6 0 1 1 4.5 10.5 A6 6 0 1 1 16.5 10.5 Z M15 15 L20 20"))
                .boundingRect();
        QVERIFY(qAbs(box.left() - 4.5) < 0.05);
        QVERIFY(qAbs(box.top() - 4.5) < 0.05);
        QVERIFY(qAbs(box.right() - 20) < 0.05);
        QVERIFY(qAbs(box.bottom() - 20) < 0.05);
    }

    void nothingToDraw_data() {
        QTest::addColumn<QString>("data");
        QTest::newRow("empty") << QString();
        QTest::newRow("spaces") << QStringLiteral("  ,  ");
        QTest::newRow("no command") << QStringLiteral("12 13");
        QTest::newRow("nan") << QStringLiteral("M nan 1");
        QTest::newRow("huge") << QStringLiteral("M 1e400 1");
    }
    void nothingToDraw() {
        QFETCH(QString, data);
        QCOMPARE(pathFromSvgData(data).elementCount(), 0);
    }
};

BREVANT_TEST_MAIN(TestVectorIcon)
#include "test_vector_icon.moc"
