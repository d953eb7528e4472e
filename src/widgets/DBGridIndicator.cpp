/*
 * Draws the grid's vertical header as a column of fixed, unclickable sections and lays a mark over
 * the rows that have one. No mark is stored: each paint asks the callback given at construction,
 * so a changed state shows once the section is painted again, which the model's headerDataChanged
 * signal asks for.
 */
#include "widgets/DBGridIndicator.h"

#include "widgets/Application.h"

#include <QPainter>
#include <QPainterPath>

TIndicatorHeader::TIndicatorHeader(QWidget* grid, std::function<TRowIndicator(int row)> markOf, int rowHeight, int width)
    : QHeaderView(Qt::Vertical, grid), m_markOf(std::move(markOf))
{
    setSectionResizeMode(QHeaderView::Fixed);
    setDefaultSectionSize(Scaled(rowHeight));
    setMinimumSectionSize(Scaled(rowHeight));
    setFixedWidth(Scaled(width));
    setSectionsClickable(false);
    setHighlightSections(false);
}

void TIndicatorHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    // The base class gets its own save and restore, so that a pen, brush or clip it leaves behind
    // does not reach the mark drawn next.
    painter->save();
    QHeaderView::paintSection(painter, rect, logicalIndex);
    painter->restore();
    const TRowIndicator mark = m_markOf(logicalIndex);
    if (mark == TRowIndicator::None)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QColor ink = palette().color(QPalette::WindowText);
    const QPointF c = QRectF(rect).center();
    const qreal u = Scaled(1);
    switch (mark) {
    case TRowIndicator::Current: {
        QPainterPath arrow;
        arrow.moveTo(c.x() - 2 * u, c.y() - 4 * u);
        arrow.lineTo(c.x() + 2.5 * u, c.y());
        arrow.lineTo(c.x() - 2 * u, c.y() + 4 * u);
        arrow.closeSubpath();
        painter->fillPath(arrow, ink);
        break;
    }
    case TRowIndicator::Edit: {
        // An I-beam.
        painter->setPen(QPen(ink, u));
        painter->drawLine(QPointF(c.x(), c.y() - 4 * u), QPointF(c.x(), c.y() + 4 * u));
        painter->drawLine(QPointF(c.x() - 2 * u, c.y() - 4.5 * u), QPointF(c.x() + 2 * u, c.y() - 4.5 * u));
        painter->drawLine(QPointF(c.x() - 2 * u, c.y() + 4.5 * u), QPointF(c.x() + 2 * u, c.y() + 4.5 * u));
        break;
    }
    case TRowIndicator::Insert: {
        // An asterisk.
        painter->setPen(QPen(ink, 1.2 * u));
        for (int a = 0; a < 3; ++a) {
            // Setting the angle keeps the start and the length, so the passes give strokes at 90,
            // 150 and 210 degrees. pointAt(-1) lies as far behind the centre as p2 lies ahead of
            // it: three strokes of 7 u make six arms.
            QLineF line(c, c + QPointF(0, 3.5 * u));
            line.setAngle(90 + a * 60);
            QLineF both(line.pointAt(-1), line.p2());
            painter->drawLine(both);
        }
        break;
    }
    case TRowIndicator::None:
        break;
    }
    painter->restore();
}
