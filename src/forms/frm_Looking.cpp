#include "forms/frm_Looking.h"

#include "widgets/Animate.h"

#include <QLabel>

TfrmLooking::TfrmLooking(QWidget* owner)
    : TForm(owner),
      Animate1(new TAnimate(this)),
      lblCaption(new QLabel(this))
{
    // A dialog border with no title-bar buttons at all, kept above other windows.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    setWindowTitle(QStringLiteral("Please wait..."));
    // The main window keeps the keyboard focus.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFont(SansFont(8));
    SetClientSize(254, 93);
    Animate1->setGeometry(Scaled(16), Scaled(16), Scaled(80), Scaled(50));
    lblCaption->setGeometry(Scaled(112), Scaled(16), Scaled(129), Scaled(57));
    lblCaption->setWordWrap(true);
    lblCaption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblCaption->setTextFormat(Qt::PlainText);
    FormCreate();
}

void TfrmLooking::FormCreate()
{
    Animate1->Play();
}

void TfrmLooking::SetMessageText(const QString& text)
{
    lblCaption->setText(text);
}

void TfrmLooking::showEvent(QShowEvent* event)
{
    TForm::showEvent(event);
    // Centred over the window that owns it.
    if (QWidget* owner = parentWidget()) {
        const QRect area = owner->window()->frameGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

void TfrmLooking::hideEvent(QHideEvent* event)
{
    TForm::hideEvent(event);
    // Some window systems activate every window shown; give the owner its focus back.
    if (QWidget* owner = parentWidget())
        owner->window()->activateWindow();
}
