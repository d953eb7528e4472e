/*
 * Supplies a fixed text, a picture painted in code and a font fitted to a box. WelcomeFont
 * measures whatever lines it is given, so the breaks between the text's lines decide how large the
 * font can be. The picture is independent of both and depends only on Scaled.
 */
#include "forms/unt_Welcome.h"

#include "widgets/Application.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <optional>

namespace {

// Each entry is one shown line, and an empty one still takes up a line's height in WelcomeFont.
// The text is read as Latin-1, so other characters would come out wrong.
const char* const Lines[] = {
    "Welcome to the Ranvelo Wizard.  This application allows you to ",
    "specify an excel workbook to perform analysis on, including analysis of ranges ",
    "by average, median, floor, or ceiling.",
    "",
    "The functionality of this program is presented in the form of a wizard.  When you ",
    "are finished with all of the steps on a page, click the next button to move to the ",
    "next step.  ",
    "",
    "In this step-by-step fashion, you will be walked through the process of entering ",
    "the data needed to analyze your spreadsheet.  Once done, your answers can ",
    "be stored in the spreadsheet on the same worksheet in a specified column, on a ",
    "different worksheet in a specified column, in a separate workbook, or in a text ",
    "file.",
    "",
    "",
    "",
    "",
    "",
    "Click Next to continue.",
};

} // namespace

QStringList WelcomeLines()
{
    QStringList lines;
    for (const char* line : Lines)
        lines.append(QString::fromLatin1(line));
    return lines;
}

QPixmap WelcomePicture()
{
    const qreal ratio = 2.0;
    const int w = Scaled(132);
    const int h = Scaled(150);
    // The pixmap has twice the pixels each way, yet the painter still works in w by h units: 132
    // by 150 units are drawn on 264 by 300 pixels. The scale below then keeps the drawing's
    // coordinates at 132 by 150 for any w and h.
    QPixmap pm(QSize(w, h) * ratio);
    pm.setDevicePixelRatio(ratio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(w / 132.0, h / 150.0);

    // The sheet, with a shadow.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 60));
    p.drawRoundedRect(QRectF(14, 12, 100, 118), 3, 3);
    p.setBrush(Qt::white);
    p.setPen(QPen(QColor(90, 100, 120), 1));
    p.drawRoundedRect(QRectF(10, 8, 100, 118), 3, 3);
    // Starts half a unit inside the sheet, since its outline, 1 wide and centred on the edge at
    // 10, reaches to 10.5.
    p.fillRect(QRectF(10.5, 8.5, 99, 12), QColor(60, 130, 80));
    p.setPen(QColor(200, 210, 220));
    for (int r = 1; r <= 8; ++r)
        p.drawLine(QPointF(11, 20 + r * 12.5), QPointF(109, 20 + r * 12.5));
    for (int c = 1; c <= 3; ++c)
        p.drawLine(QPointF(10 + c * 25, 21), QPointF(10 + c * 25, 125));
    // Bars: one result per range.
    const qreal heights[] = {34, 58, 46, 80};
    const QColor colours[] = {QColor(70, 140, 200), QColor(240, 160, 50), QColor(90, 170, 90), QColor(200, 80, 80)};
    for (int i = 0; i < 4; ++i) {
        p.setPen(QPen(colours[i].darker(130), 1));
        p.setBrush(colours[i]);
        p.drawRect(QRectF(16 + i * 24, 120 - heights[i], 16, heights[i]));
    }
    // The glass.
    const QPointF centre(88, 56);
    p.setPen(QPen(QColor(50, 50, 50), 7, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(centre + QPointF(15, 15), centre + QPointF(33, 33));
    p.setPen(QPen(QColor(30, 30, 30), 4));
    p.setBrush(QColor(210, 235, 255, 120));
    p.drawEllipse(centre, 20, 20);
    p.setPen(QPen(QColor(255, 255, 255, 220), 2.5, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock: the gleam
    // runs from 95 to 165 degrees, at the upper left of the glass.
    p.drawArc(QRectF(centre.x() - 13, centre.y() - 13, 26, 26), 95 * 16, 70 * 16);
    return pm;
}

TFittedFont WelcomeFont(const QFont& base, const QStringList& lines, const QSize& box, qreal margin)
{
    const qreal minimum = 6;
    std::optional<QFont> widthOnly;
    for (qreal points = base.pointSizeF(); points >= minimum; points -= 0.25) {
        QFont font = base;
        font.setPointSizeF(points);
        const QFontMetricsF fm(font);
        qreal widest = 0;
        for (const QString& line : lines) {
            QString shown = line;
            // Spaces at the end of a line are invisible, so they must not force a smaller font.
            while (shown.endsWith(QLatin1Char(' ')))
                shown.chop(1);
            widest = std::max(widest, fm.horizontalAdvance(shown));
        }
        // A little room for the caret and for rounding in the layout.
        if (widest + 2 * margin + 4 > box.width())
            continue;
        if (lines.size() * fm.lineSpacing() + 2 * margin <= box.height())
            return {font, true};
        // Sizes only go down, so the first one to fit the width is the largest that does. It is
        // kept while smaller ones are tried for the height, and used if none of them fits.
        if (!widthOnly)
            widthOnly = font;
    }
    if (widthOnly)
        return {*widthOnly, false};
    // Not one size tried fits the width, so the smallest is returned.
    QFont font = base;
    font.setPointSizeF(minimum);
    return {font, false};
}
