#pragma once

// How the main window's page files place their controls: in the window's
// design units, scaled to the screen.

#include "widgets/Application.h"
#include "widgets/Label.h"

#include <QString>
#include <QWidget>

namespace frmmain {

inline void Place(QWidget* w, int left, int top, int width, int height)
{
    w->setGeometry(Scaled(left), Scaled(top), Scaled(width), Scaled(height));
}

// A step's label, as it stands on the page.
inline TLabel* StepLabel(const char* caption, QWidget* page, int left, int top, int width)
{
    auto* label = new TLabel(QString::fromUtf8(caption), page);
    Place(label, left, top, width, 16);
    return label;
}

// A workbook dialog's filter: the three workbook formats at once, then one
// entry per format, the .xls entry in the page's own words.
inline QString WorkbookFilter(const char* xlsEntry)
{
    return QStringLiteral("Workbooks (*.xls *.xlsx *.ods)|*.xls;*.xlsx;*.ods|%1|*.xls|Excel workbooks (*.xlsx)|*.xlsx|"
                          "OpenDocument spreadsheets (*.ods)|*.ods")
        .arg(QLatin1String(xlsEntry));
}

} // namespace frmmain
