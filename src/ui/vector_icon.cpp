/*
 * Turns SVG path text into painter paths and draws two kinds of item: icons made of such paths,
 * and ring-shaped progress arcs. An icon parses its text when a path setter receives a new one,
 * and paint() scales and draws the stored result. Setters ignore an unchanged value; otherwise
 * they store it, ask for a repaint if the picture depends on it, and emit the shared changed()
 * signal. Creating the first arc also registers the factory through which assistive technology
 * reads an arc's current state.
 */
#include "vector_icon.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QPainter>
#include <QPen>
#include <QQuickWindow>
#include <QTransform>
#include <cmath>
#include <numbers>
#include <optional>

namespace {

// Walks SVG path data: command letters, numbers and the one-character flags of arcs.
class PathDataReader {
public:
    // Keeps a reference to the text, not a copy, so the string must outlive the reader. A failed
    // read leaves the position at the token it could not take.
    explicit PathDataReader(const QString &data)
        : _s(data) {}

    void skipSeparators() {
        while (_i < _s.size() && (_s[_i].isSpace() || _s[_i] == QLatin1Char(',')))
            ++_i;
    }
    bool atEnd() {
        skipSeparators();
        return _i >= _s.size();
    }
    // The next command letter, if the next token is one.
    std::optional<QChar> command() {
        skipSeparators();
        if (_i < _s.size() && _s[_i].isLetter())
            return _s[_i++];
        return std::nullopt;
    }
    // Whether a number (not a command letter) comes next.
    bool numberNext() {
        skipSeparators();
        if (_i >= _s.size())
            return false;
        // A sign or a point is enough for a yes here; number() may still refuse what follows, and
        // the command then counts as malformed.
        const QChar c = _s[_i];
        return c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('+') ||
               c == QLatin1Char('.');
    }
    // Takes the longest text that forms a number, so numbers need no separator: "10-5" gives 10
    // and -5, ".5.5" gives 0.5 twice. Without a digit, or when the value is not finite, nothing is
    // consumed.
    std::optional<qreal> number() {
        skipSeparators();
        const qsizetype start = _i;
        if (_i < _s.size() && (_s[_i] == QLatin1Char('-') || _s[_i] == QLatin1Char('+')))
            ++_i;
        bool digits = false;
        while (_i < _s.size() && _s[_i].isDigit()) {
            ++_i;
            digits = true;
        }
        if (_i < _s.size() && _s[_i] == QLatin1Char('.')) {
            ++_i;
            while (_i < _s.size() && _s[_i].isDigit()) {
                ++_i;
                digits = true;
            }
        }
        if (!digits) {
            _i = start;
            return std::nullopt;
        }
        // An exponent counts only when a digit follows: "1e-2" gives 0.01, while "1e" gives 1 and
        // leaves the letter unread.
        if (_i < _s.size() && (_s[_i] == QLatin1Char('e') || _s[_i] == QLatin1Char('E'))) {
            qsizetype j = _i + 1;
            if (j < _s.size() && (_s[j] == QLatin1Char('-') || _s[j] == QLatin1Char('+')))
                ++j;
            if (j < _s.size() && _s[j].isDigit()) {
                while (j < _s.size() && _s[j].isDigit())
                    ++j;
                _i = j;
            }
        }
        bool ok = false;
        const qreal value = _s.mid(start, _i - start).toDouble(&ok);
        if (!ok || !std::isfinite(value)) {
            _i = start;
            return std::nullopt;
        }
        return value;
    }
    // Takes a single character, because flags may run into what follows: from "01.5.5" two calls
    // take 0 and 1 and leave .5 and .5 for the end point, where number() would swallow "01.5".
    std::optional<bool> flag() {
        skipSeparators();
        if (_i < _s.size() && (_s[_i] == QLatin1Char('0') || _s[_i] == QLatin1Char('1')))
            return _s[_i++] == QLatin1Char('1');
        return std::nullopt;
    }

private:
    const QString &_s;
    qsizetype _i = 0;
};

// Appends an SVG elliptical arc from the path's current point to `to` (endpoint form, converted
// to centre form as SVG defines it).
void arcTo(QPainterPath &path, qreal rx, qreal ry, qreal rotationDeg, bool large, bool sweep,
           QPointF to) {
    const QPointF from = path.currentPosition();
    rx = std::abs(rx);
    ry = std::abs(ry);
    if (from == to)
        return;
    // A flat ellipse is a line, and the divisions by rx and ry below need both to be non-zero.
    if (rx == 0 || ry == 0) {
        path.lineTo(to);
        return;
    }
    const qreal phi = rotationDeg * std::numbers::pi / 180.0;
    const qreal cosPhi = std::cos(phi), sinPhi = std::sin(phi);
    const qreal dx = (from.x() - to.x()) / 2, dy = (from.y() - to.y()) / 2;
    // Half the chord, turned into the ellipse's own axes, so that the following steps can treat
    // the ellipse as unrotated.
    const qreal x1 = cosPhi * dx + sinPhi * dy;
    const qreal y1 = -sinPhi * dx + cosPhi * dy;
    // Radii too small to reach the end point grow just enough.
    const qreal lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
    // With a chord of 10 along x and both radii 1, x1 is -5 or 5 and lambda 25, so both radii
    // become 5 and the arc a half circle. One common factor keeps the ellipse's proportions.
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const qreal num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    const qreal den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    // Just after the radii were grown, the exact `num` is 0 and rounding can make it negative; the
    // clamp keeps the square root from giving NaN.
    qreal factor = den == 0 ? 0 : std::sqrt(std::max<qreal>(0, num / den));
    // Two ellipses of this size pass through both points; the flags choose between their centres
    // by this sign.
    if (large == sweep)
        factor = -factor;
    const qreal cx1 = factor * rx * y1 / ry;
    const qreal cy1 = -factor * ry * x1 / rx;
    const QPointF centre(cosPhi * cx1 - sinPhi * cy1 + (from.x() + to.x()) / 2,
                         sinPhi * cx1 + cosPhi * cy1 + (from.y() + to.y()) / 2);
    auto angle = [](qreal ux, qreal uy, qreal vx, qreal vy) {
        return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    const qreal theta1 = angle(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
    qreal delta = angle((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
    // atan2 gives the short way round, but the sweep flag fixes the direction: without it +90
    // degrees becomes -270, with it -90 becomes +270.
    if (!sweep && delta > 0)
        delta -= 2 * std::numbers::pi;
    else if (sweep && delta < 0)
        delta += 2 * std::numbers::pi;

    // Drawn unrotated about the centre, then turned into place. Qt counts angles the other way
    // round from SVG (counter-clockwise on screen).
    QPainterPath arc;
    // QPainterPath::arcTo() draws a line from the current position to the start of the arc, so
    // without this moveto a spoke from (0, 0) would appear.
    const QPointF start(centre.x() + rx * std::cos(theta1), centre.y() + ry * std::sin(theta1));
    arc.moveTo(start);
    arc.arcTo(QRectF(centre.x() - rx, centre.y() - ry, 2 * rx, 2 * ry),
              -theta1 * 180.0 / std::numbers::pi, -delta * 180.0 / std::numbers::pi);
    QTransform turn;
    // Calls on a QTransform reach the points in reverse order: first the centre moves to the
    // origin, then comes the turn, then the move back.
    turn.translate(centre.x(), centre.y());
    turn.rotate(rotationDeg);
    turn.translate(-centre.x(), -centre.y());
    const QPainterPath placed = turn.map(arc);
    // Element 0, the moveto, is left out: in `path` it would start a new subpath, and a later Z
    // would close to the wrong point. A curve takes three elements, two control points and the
    // end, hence the extra step of 2.
    for (int i = 1; i < placed.elementCount(); ++i) {
        const auto e = placed.elementAt(i);
        if (e.type == QPainterPath::CurveToElement && i + 2 < placed.elementCount()) {
            path.cubicTo(e, placed.elementAt(i + 1), placed.elementAt(i + 2));
            i += 2;
        } else {
            path.lineTo(e);
        }
    }
    // The end lands exactly where the data says, whatever the rounding on the way.
    if (path.currentPosition() != to)
        path.lineTo(to);
}

} // namespace

// The outer loop runs once per command letter, the inner one once per set of arguments, and a set
// is read completely before the path is touched. "M0 0 L5 5 L7" therefore keeps the line to (5, 5)
// and drops the unfinished one. Text that does not begin with a letter gives an empty path.
QPainterPath pathFromSvgData(const QString &data) {
    QPainterPath path;
    PathDataReader reader(data);
    QPointF current, subpathStart, lastControl;
    QChar previous;
    std::optional<QChar> pending = reader.command();
    while (pending) {
        const QChar cmd = *pending;
        const bool relative = cmd.isLower();
        const QChar op = cmd.toUpper();
        // `current` stays put until a whole set is read, so all three points of a relative curve
        // are measured from the same base.
        auto point = [&]() -> std::optional<QPointF> {
            const auto x = reader.number();
            const auto y = x ? reader.number() : std::nullopt;
            if (!y)
                return std::nullopt;
            return QPointF(*x, *y) + (relative ? current : QPointF());
        };
        bool ok = true;
        if (op == QLatin1Char('Z')) {
            path.closeSubpath();
            current = subpathStart;
        } else {
            // A command's arguments may repeat; a repeated moveto continues as lineto.
            bool first = true;
            // The body runs before the first check, so a command without its arguments is
            // malformed. "M0 0 10 0 10 10" gives a moveto and two lines.
            do {
                if (op == QLatin1Char('M')) {
                    const auto p = point();
                    if (!(ok = p.has_value()))
                        break;
                    if (first) {
                        path.moveTo(*p);
                        subpathStart = *p;
                    } else {
                        path.lineTo(*p);
                    }
                    current = *p;
                } else if (op == QLatin1Char('L') || op == QLatin1Char('T')) {
                    const auto p = point();
                    if (!(ok = p.has_value()))
                        break;
                    path.lineTo(*p);
                    current = *p;
                } else if (op == QLatin1Char('H') || op == QLatin1Char('V')) {
                    const auto v = reader.number();
                    if (!(ok = v.has_value()))
                        break;
                    QPointF p = current;
                    if (op == QLatin1Char('H'))
                        p.setX(*v + (relative ? current.x() : 0));
                    else
                        p.setY(*v + (relative ? current.y() : 0));
                    path.lineTo(p);
                    current = p;
                } else if (op == QLatin1Char('C')) {
                    const auto c1 = point();
                    const auto c2 = c1 ? point() : std::nullopt;
                    const auto p = c2 ? point() : std::nullopt;
                    if (!(ok = p.has_value()))
                        break;
                    path.cubicTo(*c1, *c2, *p);
                    lastControl = *c2;
                    current = *p;
                } else if (op == QLatin1Char('S')) {
                    // The first control point mirrors the previous one about the current point:
                    // control (8, 2) and current (10, 0) give (12, -2). After a command other than
                    // C or S there is nothing to mirror, so it falls on the current point.
                    const QPointF c1 =
                        (previous == QLatin1Char('C') || previous == QLatin1Char('S'))
                            ? 2 * current - lastControl
                            : current;
                    const auto c2 = point();
                    const auto p = c2 ? point() : std::nullopt;
                    if (!(ok = p.has_value()))
                        break;
                    path.cubicTo(c1, *c2, *p);
                    lastControl = *c2;
                    current = *p;
                } else if (op == QLatin1Char('Q')) {
                    const auto c = point();
                    const auto p = c ? point() : std::nullopt;
                    if (!(ok = p.has_value()))
                        break;
                    path.quadTo(*c, *p);
                    current = *p;
                } else if (op == QLatin1Char('A')) {
                    // Each read runs only if the one before succeeded, so checking the last value
                    // covers all seven.
                    const auto rx = reader.number();
                    const auto ry = rx ? reader.number() : std::nullopt;
                    const auto rot = ry ? reader.number() : std::nullopt;
                    const auto large = rot ? reader.flag() : std::nullopt;
                    const auto sweep = large ? reader.flag() : std::nullopt;
                    const auto p = sweep ? point() : std::nullopt;
                    if (!(ok = p.has_value()))
                        break;
                    arcTo(path, *rx, *ry, *rot, *large, *sweep, *p);
                    current = *p;
                } else {
                    ok = false;
                    break;
                }
                // Set here as well as after the loop, so that a repeated set of S arguments
                // mirrors the control point of the set before it.
                previous = op;
                first = false;
            } while (reader.numberNext());
        }
        if (!ok)
            break;
        previous = op;
        pending = reader.command();
    }
    return path;
}

VectorIcon::VectorIcon(QQuickItem *parent)
    : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

// Compares the text, so a binding that delivers the same data again costs neither parsing nor a
// repaint.
void VectorIcon::setStrokePath(const QString &data) {
    if (data == _strokeData)
        return;
    _strokeData = data;
    _stroke = pathFromSvgData(data);
    update();
    emit changed();
}

void VectorIcon::setFillPath(const QString &data) {
    if (data == _fillData)
        return;
    _fillData = data;
    _fill = pathFromSvgData(data);
    update();
    emit changed();
}

void VectorIcon::setColor(const QColor &color) {
    if (color == _color)
        return;
    _color = color;
    update();
    emit changed();
}

void VectorIcon::setStrokeWidth(qreal width) {
    if (qFuzzyCompare(width, _strokeWidth))
        return;
    _strokeWidth = width;
    update();
    emit changed();
}

void VectorIcon::paint(QPainter *painter) {
    if (width() <= 0 || height() <= 0)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    // Each axis is scaled on its own: a 48 × 48 item draws a line width of 2 as 4 pixels, and an
    // item that is not square stretches the icon.
    painter->scale(width() / 24.0, height() / 24.0);
    if (!_fill.isEmpty())
        painter->fillPath(_fill, _color);
    // Qt draws a pen of width 0 as a one-pixel line, not as nothing, so that width has to be left
    // out here.
    if (!_stroke.isEmpty() && _strokeWidth > 0) {
        QPen pen(_color, _strokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter->strokePath(_stroke, pen);
    }
}

namespace {

// A progress indicator as assistive technology sees it: a progress bar without children, busy
// while it turns without a value. Qt Quick's own interface for items has no busy state.
class ProgressArcAccessible : public QAccessibleObject {
public:
    explicit ProgressArcAccessible(ProgressArc *arc)
        : QAccessibleObject(arc) {}

    QWindow *window() const override { return arc()->window(); }

    // The nearest enclosing item that assistive technology sees, else the window.
    QAccessibleInterface *parent() const override {
        QQuickWindow *window = arc()->window();
        for (QQuickItem *item = arc()->parentItem(); item; item = item->parentItem()) {
            // Stopping at the window's root item makes the window itself the parent.
            if (window && item == window->contentItem())
                break;
            if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(item))
                return iface;
        }
        return window ? QAccessible::queryAccessibleInterface(window) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }

    QRect rect() const override {
        const QQuickItem *item = arc();
        if (!item->window())
            return {};
        // Assistive technology expects screen coordinates. For an arc inside a rotated item this
        // is the bounding box.
        const QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        return {item->window()->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize()};
    }
    QAccessible::Role role() const override { return QAccessible::ProgressBar; }
    QAccessible::State state() const override {
        QAccessible::State state;
        // Read from the item at each query; setBusy() relies on this when it announces a change.
        state.invisible = !arc()->isVisible();
        state.busy = arc()->busy();
        return state;
    }
    // The name given in QML (Accessible.name), read from the item's attached object.
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name)
            return {};
        // Matched by class name because the attached type is declared in Qt's private headers.
        for (const QObject *child : arc()->children())
            if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0)
                return child->property("name").toString();
        return {};
    }

private:
    ProgressArc *arc() const { return static_cast<ProgressArc *>(object()); }
};

// Qt asks with the object's own class name and then with those of its base classes, so types built
// on ProgressArc match too. A null answer passes the request on; a returned interface belongs to
// Qt.
QAccessibleInterface *progressArcAccessible(const QString &className, QObject *object) {
    if (className == QLatin1String("ProgressArc"))
        return new ProgressArcAccessible(static_cast<ProgressArc *>(object));
    return nullptr;
}

} // namespace

ProgressArc::ProgressArc(QQuickItem *parent)
    : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    // Installed with the first indicator: by then Qt Quick's factory is in place, and the later
    // factory is asked first.
    static const bool installed = [] {
        QAccessible::installFactory(progressArcAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

void ProgressArc::setBusy(bool busy) {
    if (busy == _busy)
        return;
    // Stored before the event goes out, since its receiver reads the new value back through
    // state(). No repaint is needed, as paint() does not use it.
    _busy = busy;
    emit changed();
    if (QAccessible::isActive()) {
        QAccessible::State changedStates;
        // Marks which state changed, not its new value, so it is true also when busy ends.
        changedStates.busy = true;
        QAccessibleStateChangeEvent event(this, changedStates);
        QAccessible::updateAccessibility(&event);
    }
}

void ProgressArc::setStartAngle(qreal degrees) {
    if (qFuzzyCompare(degrees, _start))
        return;
    _start = degrees;
    update();
    emit changed();
}

void ProgressArc::setSweepAngle(qreal degrees) {
    if (qFuzzyCompare(degrees, _sweep))
        return;
    _sweep = degrees;
    update();
    emit changed();
}

void ProgressArc::setColor(const QColor &color) {
    if (color == _color)
        return;
    _color = color;
    update();
    emit changed();
}

void ProgressArc::setTrackColor(const QColor &color) {
    if (color == _track)
        return;
    _track = color;
    update();
    emit changed();
}

void ProgressArc::setStrokeWidth(qreal width) {
    if (qFuzzyCompare(width, _width))
        return;
    _width = width;
    update();
    emit changed();
}

void ProgressArc::paint(QPainter *painter) {
    // The pen straddles its line, so the ring is inset by half the width: a 40 × 40 item with
    // width 4 gets a 36 × 36 ring at (2, 2), whose outer edge touches the item's. An item no
    // larger than the pen draws nothing.
    const qreal half = _width / 2;
    const QRectF ring(half, half, width() - _width, height() - _width);
    if (ring.width() <= 0 || ring.height() <= 0)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    if (_track.alpha() > 0) {
        painter->setPen(QPen(_track, _width));
        painter->drawEllipse(ring);
    }
    // The round caps reach half a line width past both ends, so the arc looks slightly longer than
    // its sweep.
    if (_sweep != 0) {
        painter->setPen(QPen(_color, _width, Qt::SolidLine, Qt::RoundCap));
        // QPainter takes sixteenths of a degree, counter-clockwise.
        painter->drawArc(ring, qRound(-_start * 16), qRound(-_sweep * 16));
    }
}
