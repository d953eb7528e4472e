#pragma once

// The data grid's record indicator column: an arrow at the current row, an
// I-beam at the row in edit, an asterisk at the row being inserted.

#include <QHeaderView>

class TDBGrid;

class TIndicatorHeader : public QHeaderView {
public:
    explicit TIndicatorHeader(TDBGrid* grid);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    TDBGrid* m_grid;
};
