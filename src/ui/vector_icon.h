#pragma once

#include <QColor>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

// Reads SVG path data (the "d" attribute: M, L, H, V, C, S, Q, T, A and Z, absolute and relative)
// into a painter path. Reading stops at the first malformed command and keeps what came before,
// so a typing slip in one icon draws part of it rather than nothing or garbage.
QPainterPath pathFromSvgData(const QString &data);

// A line icon on a 24 × 24 grid, scaled to the item: `strokePath` drawn as round-capped lines of
// `strokeWidth` (in grid units), `fillPath` filled. Painted with QPainter into the item's texture,
// which behaves the same on every scene-graph back end (the software one included).
class VectorIcon : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // SVG path data drawn as lines; empty for none.
    Q_PROPERTY(QString strokePath READ strokePath WRITE setStrokePath NOTIFY changed FINAL)
    // SVG path data filled; empty for none.
    Q_PROPERTY(QString fillPath READ fillPath WRITE setFillPath NOTIFY changed FINAL)
    // Colour of both the lines and the fill.
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed FINAL)
    // Line width in units of the 24-unit grid.
    Q_PROPERTY(qreal strokeWidth READ strokeWidth WRITE setStrokeWidth NOTIFY changed FINAL)

public:
    explicit VectorIcon(QQuickItem *parent = nullptr);

    QString strokePath() const { return _strokeData; }
    void setStrokePath(const QString &data);
    QString fillPath() const { return _fillData; }
    void setFillPath(const QString &data);
    QColor color() const { return _color; }
    void setColor(const QColor &color);
    qreal strokeWidth() const { return _strokeWidth; }
    void setStrokeWidth(qreal width);

    void paint(QPainter *painter) override;

signals:
    void changed();

private:
    QString _strokeData;
    QString _fillData;
    QPainterPath _stroke;
    QPainterPath _fill;
    QColor _color = Qt::black;
    qreal _strokeWidth = 2;
};

// A circular arc, as the progress indicators draw it: a full faint `trackColor` ring (transparent
// for none) under an arc of `color` that starts at `startAngle` and runs `sweepAngle` degrees
// clockwise, 0 degrees pointing right. The line is `strokeWidth` pixels wide with round caps and
// lies inside the item. Assistive technology is told of a progress bar, busy while `busy` is set
// (an indicator turning without a value), named by the view's Accessible.name.
class ProgressArc : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // Where the arc begins, in degrees clockwise from the right.
    Q_PROPERTY(qreal startAngle READ startAngle WRITE setStartAngle NOTIFY changed FINAL)
    // How far the arc runs, in degrees clockwise.
    Q_PROPERTY(qreal sweepAngle READ sweepAngle WRITE setSweepAngle NOTIFY changed FINAL)
    // Colour of the arc.
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed FINAL)
    // Colour of the full ring under the arc.
    Q_PROPERTY(QColor trackColor READ trackColor WRITE setTrackColor NOTIFY changed FINAL)
    // Line width in pixels.
    Q_PROPERTY(qreal strokeWidth READ strokeWidth WRITE setStrokeWidth NOTIFY changed FINAL)
    // Whether work goes on without a known amount: announced as busy.
    Q_PROPERTY(bool busy READ busy WRITE setBusy NOTIFY changed FINAL)

public:
    explicit ProgressArc(QQuickItem *parent = nullptr);

    qreal startAngle() const { return _start; }
    void setStartAngle(qreal degrees);
    qreal sweepAngle() const { return _sweep; }
    void setSweepAngle(qreal degrees);
    QColor color() const { return _color; }
    void setColor(const QColor &color);
    QColor trackColor() const { return _track; }
    void setTrackColor(const QColor &color);
    qreal strokeWidth() const { return _width; }
    void setStrokeWidth(qreal width);
    bool busy() const { return _busy; }
    void setBusy(bool busy);

    void paint(QPainter *painter) override;

signals:
    void changed();

private:
    qreal _start = 0;
    qreal _sweep = 0;
    QColor _color = Qt::black;
    QColor _track = Qt::transparent;
    qreal _width = 2;
    bool _busy = false;
};
