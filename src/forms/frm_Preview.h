#pragma once

// The worksheet preview, a window of its own kept beside the main window: the
// worksheet's first rows as the run will read them, with the header row, the
// data rows, the range and the values column marked, and under them the
// problems the run would meet there. A row or column chosen in it is handed
// to the workbook page, which answers the step as typing does.
//   a click on a row, or Enter: that row is the first data row;
//   a click on a column's title, or R: the range column;
//   Shift and a click on a column's title, or V: the values column.

#include "engine/DataHints.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QTableWidget;

// A plain window, not a dialog: never taken for the main window's wait window.
class TfrmPreview : public QWidget {
public:
    // Rows shown: the ones the office hands over with the worksheet, at no cost.
    static constexpr int Rows = 30;
    static constexpr int Columns = 26;

    explicit TfrmPreview(QWidget* owner);

    // The worksheet's first rows, or none (no worksheet picked).
    void SetCells(const TSheetCells& cells);
    // The page's answers: 0 for a column not answered yet.
    void SetChoice(int firstDataRow, int rangeColumn, int valueColumn);
    // What the marks and the hints show now.
    const TDataLayout& Layout() const { return m_layout; }
    QStringList Hints() const { return m_hints; }
    // "Range: 1 Depth    Values: 2 Temperature"; "" with no rows shown.
    QString ColumnNames() const;

    std::function<void(int row)> OnFirstDataRow;
    std::function<void(int column)> OnRangeColumn;
    std::function<void(int column)> OnValueColumn;

    // "1 A" for column 1, "27 AA" for 27.
    static QString ColumnTitle(int column);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Repaint();

    QLabel* lblPreviewColumns;
    QTableWidget* grdPreview;
    QLabel* lblPreviewHelp;
    QPlainTextEdit* memPreviewHints;

    TSheetCells m_cells;
    int m_firstDataRow = 1;
    int m_rangeColumn = 0;
    int m_valueColumn = 0;
    TDataLayout m_layout;
    QStringList m_hints;
};
