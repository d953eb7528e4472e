/*
 * Shows a caption in the normal or greyed colour by writing that colour into the label's own
 * palette.
 */
#include "widgets/Label.h"

#include <QApplication>

TLabel::TLabel(const QString& caption, QWidget* parent)
    : QLabel(caption, parent)
{
    setTextFormat(Qt::PlainText);
    SetGreyed(false);
}

QColor TLabel::NormalColor()
{
    return QApplication::palette().color(QPalette::Active, QPalette::WindowText);
}

QColor TLabel::GreyedColor()
{
    return QApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
}

void TLabel::SetGreyed(bool greyed)
{
    m_greyed = greyed;
    QPalette pal = palette();
    const QColor color = greyed ? GreyedColor() : NormalColor();
    // With all groups set alike, the colour follows the greyed flag and not whether the label is
    // enabled or its window active.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setColor(group, QPalette::WindowText, color);
    setPalette(pal);
}
