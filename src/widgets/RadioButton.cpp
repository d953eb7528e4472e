#include "widgets/RadioButton.h"

#include "widgets/Application.h"

#include <QButtonGroup>
#include <QKeyEvent>

namespace {

const QString GroupName = QStringLiteral("TRadioButtonGroup");

} // namespace

TRadioButton::TRadioButton(const QString& caption, QWidget* parent)
    : QRadioButton(caption, parent)
{
    // Qt's own grouping by parent takes in every button below the parent,
    // those of a panel inside it too; an explicit group per parent does not.
    if (parent) {
        auto* group = parent->findChild<QButtonGroup*>(GroupName, Qt::FindDirectChildrenOnly);
        if (!group) {
            group = new QButtonGroup(parent);
            group->setObjectName(GroupName);
        }
        group->addButton(this);
    }
    connect(this, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked && OnClick)
            Guarded([this] { OnClick(); });
    });
}

void TRadioButton::SetChecked(bool checked)
{
    if (checked || !isChecked()) {
        setChecked(checked);
        return;
    }
    // An exclusive group keeps its checked button checked otherwise.
    if (QButtonGroup* g = group()) {
        g->setExclusive(false);
        setChecked(false);
        g->setExclusive(true);
    } else {
        setAutoExclusive(false);
        setChecked(false);
        setAutoExclusive(true);
    }
}

void TRadioButton::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    const bool forward = key == Qt::Key_Down || key == Qt::Key_Right;
    const bool backward = key == Qt::Key_Up || key == Qt::Key_Left;
    QButtonGroup* g = group();
    if (!g || mods != Qt::NoModifier || (!forward && !backward)) {
        QRadioButton::keyPressEvent(event);
        return;
    }
    // The group's buttons in the order they were made, which is the order shown.
    const QList<QAbstractButton*> buttons = g->buttons();
    const qsizetype count = buttons.size();
    const qsizetype self = buttons.indexOf(this);
    for (qsizetype step = 1; step < count; ++step) {
        const qsizetype i = ((self + (forward ? step : -step)) % count + count) % count;
        QAbstractButton* next = buttons[i];
        if (!next->isEnabled() || !next->isVisibleTo(window()))
            continue;
        next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        next->click();
        break;
    }
    event->accept();
}
