#pragma once

// The results of a successful run in a window of their own, opened from the
// Finished page: the table (Begin, End, Result and the rows each set took
// in), a bar chart of the results in criteria order (a set without a result
// is a gap), and what a user does next with them: open the file written in
// the desktop's program, copy the table, save the chart.

#include <QWidget>
#include <QString>

#include <vector>

class QChartView;
class QTableWidget;
class QPushButton;

// One criteria set as the run left it: the texts the files got.
struct TResultRow {
    QString Begin;
    QString End;
    QString Result; // "" for a set without a result
    double Value = 0;
    qint64 Rows = 0;
};

// A plain window, not a dialog: never taken for the main window's wait window.
class TfrmResults : public QWidget {
public:
    TfrmResults(QWidget* owner, std::vector<TResultRow> rows, QString writtenFile);

    // The table as tab-separated text: a title line, then a line per set.
    QString TableText() const;
    // The chart saved whole beside the file given, then put in its place:
    // SVG for a name ending in .svg, PNG otherwise. Throws naming the file.
    void SaveChart(const QString& fileName) const;
    // Bars drawn: one per set.
    int BarCount() const;

private:
    void btnOpenOutputClick();
    void btnCopyTableClick();
    void btnSaveChartClick();

    std::vector<TResultRow> m_rows;
    QString m_writtenFile;
    QTableWidget* grdResults;
    QChartView* chtResults;
    QPushButton* btnOpenOutput;
    QPushButton* btnCopyTable;
    QPushButton* btnSaveChart;
};
