#pragma once

// The data grid's record indicator column: an arrow at the current row, an
// I-beam at the row in edit, an asterisk at the row being inserted.

#include <QHeaderView>

#include <functional>

enum class TRowIndicator { None, Current, Edit, Insert };

class TIndicatorHeader : public QHeaderView {
public:
    // `markOf` gives a row's mark; rows are `rowHeight` high and the column
    // `width` wide, both before scaling.
    TIndicatorHeader(QWidget* grid, std::function<TRowIndicator(int row)> markOf, int rowHeight, int width);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    std::function<TRowIndicator(int row)> m_markOf;
};
