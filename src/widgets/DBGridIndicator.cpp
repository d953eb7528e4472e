#include "widgets/DBGridIndicator.h"

#include "widgets/Application.h"
#include "widgets/DBGrid.h"

#include <QPainter>
#include <QPainterPath>

TIndicatorHeader::TIndicatorHeader(TDBGrid* grid)
    : QHeaderView(Qt::Vertical, grid), m_grid(grid)
{
    setSectionResizeMode(QHeaderView::Fixed);
    setDefaultSectionSize(Scaled(TDBGrid::RowHeight));
    setMinimumSectionSize(Scaled(TDBGrid::RowHeight));
    setFixedWidth(Scaled(TDBGrid::IndicatorWidth));
    setSectionsClickable(false);
    setHighlightSections(false);
}

void TIndicatorHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    painter->save();
    QHeaderView::paintSection(painter, rect, logicalIndex);
    painter->restore();
    const TDBGrid::Indicator mark = m_grid->RowIndicator(logicalIndex);
    if (mark == TDBGrid::Indicator::None)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QColor ink = palette().color(QPalette::WindowText);
    const QPointF c = QRectF(rect).center();
    const qreal u = Scaled(1);
    switch (mark) {
    case TDBGrid::Indicator::Current: {
        QPainterPath arrow;
        arrow.moveTo(c.x() - 2 * u, c.y() - 4 * u);
        arrow.lineTo(c.x() + 2.5 * u, c.y());
        arrow.lineTo(c.x() - 2 * u, c.y() + 4 * u);
        arrow.closeSubpath();
        painter->fillPath(arrow, ink);
        break;
    }
    case TDBGrid::Indicator::Edit: {
        // An I-beam.
        painter->setPen(QPen(ink, u));
        painter->drawLine(QPointF(c.x(), c.y() - 4 * u), QPointF(c.x(), c.y() + 4 * u));
        painter->drawLine(QPointF(c.x() - 2 * u, c.y() - 4.5 * u), QPointF(c.x() + 2 * u, c.y() - 4.5 * u));
        painter->drawLine(QPointF(c.x() - 2 * u, c.y() + 4.5 * u), QPointF(c.x() + 2 * u, c.y() + 4.5 * u));
        break;
    }
    case TDBGrid::Indicator::Insert: {
        // An asterisk.
        painter->setPen(QPen(ink, 1.2 * u));
        for (int a = 0; a < 3; ++a) {
            QLineF line(c, c + QPointF(0, 3.5 * u));
            line.setAngle(90 + a * 60);
            QLineF both(line.pointAt(-1), line.p2());
            painter->drawLine(both);
        }
        break;
    }
    case TDBGrid::Indicator::None:
        break;
    }
    painter->restore();
}
