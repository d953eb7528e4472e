/*
 * Draws a looping picture in which only the glass moves. A 90 ms timer steps m_frame through
 * SetFrame, which asks for a repaint, and paintEvent works out the glass position from the frame
 * alone. Stop keeps the frame, so Play goes on from where it stood.
 */
#include "widgets/Animate.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

TAnimate::TAnimate(QWidget* parent)
    : QWidget(parent)
{
    m_timer.setInterval(90);
    connect(&m_timer, &QTimer::timeout, this, [this] { SetFrame((m_frame + 1) % FrameCount); });
}

void TAnimate::Play()
{
    m_timer.start();
}

void TAnimate::Stop()
{
    m_timer.stop();
}

void TAnimate::SetFrame(int frame)
{
    m_frame = frame;
    update();
}

void TAnimate::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn on an 80 x 50 grid, scaled to the widget.
    p.scale(width() / 80.0, height() / 50.0);

    // The open folder with three sheets in it.
    p.setPen(QPen(QColor(150, 110, 30), 1));
    p.setBrush(QColor(235, 190, 80));
    p.drawRect(QRectF(8.5, 14.5, 44, 30));
    p.drawRect(QRectF(8.5, 10.5, 16, 4));
    for (int i = 0; i < 3; ++i) {
        p.setPen(QColor(140, 140, 140));
        p.setBrush(Qt::white);
        // Each sheet lies 3 right of and 2 below the one before and partly covers it.
        const QRectF sheet(13.5 + i * 3, 8.5 + i * 2, 30, 30);
        p.drawRect(sheet);
        p.setPen(QColor(170, 190, 220));
        for (int r = 1; r < 6; ++r)
            p.drawLine(QPointF(sheet.left() + 3, sheet.top() + r * 5), QPointF(sheet.right() - 3, sheet.top() + r * 5));
        p.drawLine(QPointF(sheet.left() + 12, sheet.top() + 2), QPointF(sheet.left() + 12, sheet.bottom() - 2));
    }
    // The folder's front is painted after the sheets so that it hides their lower parts.
    p.setPen(QPen(QColor(150, 110, 30), 1));
    p.setBrush(QColor(250, 215, 110));
    QPainterPath front;
    front.moveTo(6.5, 24.5);
    front.lineTo(50.5, 24.5);
    front.lineTo(52.5, 44.5);
    front.lineTo(8.5, 44.5);
    front.closeSubpath();
    p.drawPath(front);

    // The glass moves round an ellipse over the sheets.
    const double angle = 2 * M_PI * m_frame / FrameCount;
    // Frame 0 puts the centre at (58, 20); frame 4 of 16 is a quarter turn and gives (46, 27), the
    // lowest point, as y grows downwards.
    const QPointF centre(46 + 12 * std::cos(angle), 20 + 7 * std::sin(angle));
    p.setPen(QPen(QColor(60, 60, 60), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(centre + QPointF(6, 6), centre + QPointF(14, 14));
    p.setPen(QPen(QColor(40, 40, 40), 2));
    p.setBrush(QColor(200, 230, 255, 150));
    p.drawEllipse(centre, 8, 8);
    p.setPen(QPen(QColor(255, 255, 255, 200), 1.5));
    // Arc angles are in sixteenths of a degree: from 100 to 170 degrees, the upper left of the
    // glass.
    p.drawArc(QRectF(centre.x() - 5, centre.y() - 5, 10, 10), 100 * 16, 70 * 16);
}
