#pragma once

// The wait window shown while a workbook is looked into: a searching
// animation and a line of text, above the main window.

#include "widgets/Application.h"

class TAnimate;
class QLabel;

class TfrmLooking : public TForm {
public:
    explicit TfrmLooking(QWidget* owner);

    void SetMessageText(const QString& text);

    TAnimate* Animate1;
    QLabel* lblCaption;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void FormCreate();
};
