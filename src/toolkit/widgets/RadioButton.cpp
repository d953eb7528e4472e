#include "toolkit/widgets/RadioButton.h"

#include "toolkit/widgets/Application.h"

#include <QButtonGroup>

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
