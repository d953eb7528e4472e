#pragma once

// The welcome page's picture and its text's font, kept apart from the window
// that shows them: both are worked out from the screen's scale alone.

#include <QFont>
#include <QPixmap>
#include <QSize>
#include <QStringList>

// The welcome text, line for line as it is shown.
QStringList WelcomeLines();

// The picture on the welcome strip: a worksheet with a chart of ranges under
// a magnifying glass, drawn on a transparent ground.
QPixmap WelcomePicture();

// The welcome box's font: the largest size up to its own at which every line
// fits the box's width on one line and, where a size allows it, all lines fit
// its height, so the text reads line for line as written. The box's size and
// the font both scale with the screen, so the choice holds at any resolution.
struct TFittedFont {
    QFont Font;
    bool AllLinesShown = false;
};

TFittedFont WelcomeFont(const QFont& base, const QStringList& lines, const QSize& box, qreal margin);
