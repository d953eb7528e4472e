#include "widgets/DBGridEditor.h"

#include "widgets/Application.h"
#include "widgets/DBGridModel.h"

#include <QLineEdit>
#include <QRegularExpressionValidator>

TDBGridDelegate::TDBGridDelegate(QObject* grid, const TDBGridModel* model)
    : QStyledItemDelegate(grid), m_model(model)
{
}

QWidget* TDBGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    auto* editor = new QLineEdit(parent);
    editor->setFrame(false);
    const TField* field = m_model->ColumnField(index.column());
    // Keys a number field cannot take are refused with a beep and the
    // cell keeps what it had; what is typed goes to the field's own
    // validation when the cell is left.
    if (field && field->DataType() == ftInteger)
        editor->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[+\\-0-9]*")), editor));
    else if (field && field->DataType() == ftFloat)
        editor->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[+\\-0-9eE.,]*")), editor));
    if (field && field->DataType() != ftString)
        editor->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    connect(editor, &QLineEdit::inputRejected, editor, [] { Beep(); });
    if (OnEditorCreated)
        OnEditorCreated(editor);
    return editor;
}

void TDBGridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* line = static_cast<QLineEdit*>(editor);
    // What the user has typed stays, whatever the record does meanwhile.
    if (line->isModified())
        return;
    line->setText(index.data(Qt::EditRole).toString());
    line->setModified(false);
}

void TDBGridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    auto* line = static_cast<QLineEdit*>(editor);
    if (!line->isModified())
        return;
    if (!model->setData(index, line->text(), Qt::EditRole))
        m_refused = true;
    // A refused text stays typed, to be corrected or cancelled.
    if (!m_refused)
        line->setModified(false);
}
