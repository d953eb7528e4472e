#pragma once

// A radio button whose click event comes only when it becomes checked,
// whether the user clicked it or the program checked it: a click on the
// button already checked raises nothing, and neither does unchecking.
// The buttons made with the same parent form one group, and only they: the
// buttons of a panel inside that parent form a group of their own.
// The arrow keys move to the group's next or previous button and click it,
// as a click or Space would: its click event runs after the focus has moved,
// so a focus it gives elsewhere stays there.

#include <QRadioButton>

#include <functional>

class TRadioButton : public QRadioButton {
public:
    // The parent is the group; it is not changed afterwards.
    TRadioButton(const QString& caption, QWidget* parent);

    // Unchecking works on the checked button of the group too, which then
    // leaves the group with none checked.
    void SetChecked(bool checked);

    std::function<void()> OnClick;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
