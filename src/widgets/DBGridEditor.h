#pragma once

// The data grid's cell editor: a line edit per cell, which refuses the keys
// a number field cannot take and hands the typed text to the field when the
// cell is left, keeping a refused text typed.

#include <QStyledItemDelegate>

#include <functional>
#include <utility>

class QLineEdit;
class TDBGridModel;

class TDBGridDelegate : public QStyledItemDelegate {
public:
    // The fields of the cells come from the grid's model.
    TDBGridDelegate(QObject* grid, const TDBGridModel* model);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

    // Before the key that opened the editor reaches it.
    std::function<void(QLineEdit*)> OnEditorCreated;

    // Whether a text was refused since the last asking.
    bool TakeRefusal() { return std::exchange(m_refused, false); }

private:
    const TDBGridModel* m_model;
    mutable bool m_refused = false;
};
