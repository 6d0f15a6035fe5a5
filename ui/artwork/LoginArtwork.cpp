/*
 * Paints the login dialog's picture with a QPainter in fixed pixel coordinates laid out for kSize:
 * a diagonal gradient ground, two faint circles, a grid with a filled rising line, and the teal
 * mark. The ground, the grid's extent and the pieces anchored to the right and bottom edges follow
 * `size`; the line's points and the mark stay where they are. The painter's state is saved first
 * and restored last, so the caller's pen, brush, clip and hints come back as they were.
 */
#include "ui/artwork/LoginArtwork.h"

#include <QColor>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <iterator>

void LoginArtwork::Paint(QPainter& painter, const QSize& size)
{
    const QRectF panel(QPointF(0, 0), QSizeF(size));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);

    QLinearGradient ground(panel.topLeft(), panel.bottomRight());
    ground.setColorAt(0.0, QColor(0x0b, 0x25, 0x40));
    ground.setColorAt(0.55, QColor(0x12, 0x3a, 0x63));
    ground.setColorAt(1.0, QColor(0x0f, 0x6e, 0x78));
    painter.fillRect(panel, ground);

    // The clip keeps the lower ring, centred 20 pixels below the panel, and the area under the
    // line inside the panel when the device is larger than `size`.
    painter.setClipRect(panel);

    // Soft rings, far in the background.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 14));
    painter.drawEllipse(QPointF(panel.width() - 40, 40), 150, 150);
    painter.setBrush(QColor(0x13, 0xa3, 0xa0, 40));
    painter.drawEllipse(QPointF(60, panel.height() + 20), 140, 140);

    // A calm rising line over a faint grid: the value the plan is meant to grow.
    painter.setPen(QPen(QColor(255, 255, 255, 18), 1));
    for (int y = 190; y < panel.height(); y += 24)
        painter.drawLine(QPointF(36, y), QPointF(panel.width() - 36, y));
    const QPointF points[] = {{36, 292},  {96, 276},  {146, 284}, {206, 252},
                              {262, 260}, {318, 226}, {370, 232}, {420, 198}};
    QPainterPath line;
    line.moveTo(points[0]);
    for (const QPointF& point : points)
        line.lineTo(point);
    QPainterPath area = line;
    // The area runs down from the last point to the bottom edge and back to the first point's x,
    // so the fill under the line reaches the panel's bottom.
    area.lineTo(points[std::size(points) - 1].x(), panel.height());
    area.lineTo(points[0].x(), panel.height());
    area.closeSubpath();
    QLinearGradient fill(0, 190, 0, panel.height());
    fill.setColorAt(0.0, QColor(0x3f, 0xd6, 0xcf, 70));
    fill.setColorAt(1.0, QColor(0x3f, 0xd6, 0xcf, 0));
    painter.fillPath(area, fill);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(
        QPen(QColor(0x7f, 0xe6, 0xe0, 220), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(line);
    painter.setBrush(QColor(0xff, 0xff, 0xff));
    painter.setPen(QPen(QColor(0x3f, 0xd6, 0xcf), 2));
    // A white dot with a teal ring marks the line's last point, at (420, 198).
    painter.drawEllipse(points[std::size(points) - 1], 4, 4);

    // The mark: a teal tile with a rising chevron.
    const QRectF mark(36, 40, 40, 40);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x13, 0xa3, 0xa0));
    painter.drawRoundedRect(mark, 9, 9);
    QPainterPath chevron;
    chevron.moveTo(mark.left() + 10, mark.bottom() - 13);
    chevron.lineTo(mark.center().x(), mark.top() + 13);
    chevron.lineTo(mark.right() - 10, mark.bottom() - 13);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(chevron);

    painter.restore();
}
