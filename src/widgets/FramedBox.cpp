/*
 * A raised frame with a bold heading strip along its top. No layout holds the strip: resizeEvent
 * places it, and content has to start at ContentTop, which counts the same frame width and scaled
 * height.
 */
#include "widgets/FramedBox.h"

#include "widgets/Application.h"

#include <QApplication>
#include <QLabel>

TFramedBox::TFramedBox(const QString& heading, QWidget* parent)
    : QFrame(parent), m_heading(new QLabel(heading, this))
{
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    // Markup characters in a heading are shown as they are.
    m_heading->setTextFormat(Qt::PlainText);
    m_heading->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_heading->setAutoFillBackground(true);
    QFont bold = m_heading->font();
    bold.setBold(true);
    m_heading->setFont(bold);
    QPalette pal = m_heading->palette();
    const QPalette app = QApplication::palette();
    // All three groups take the application's active colours, so the strip looks the same in an
    // inactive window or a disabled box.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        // Window colour on the application-workspace grey.
        pal.setColor(group, QPalette::Window, app.color(QPalette::Active, QPalette::Dark));
        pal.setColor(group, QPalette::WindowText, app.color(QPalette::Active, QPalette::Base));
    }
    m_heading->setPalette(pal);
}

int TFramedBox::ContentTop() const
{
    return frameWidth() + Scaled(HeadingHeight);
}

void TFramedBox::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    const int f = frameWidth();
    m_heading->setGeometry(f, f, width() - 2 * f, Scaled(HeadingHeight));
}
