/*
 * Fills a window once, in the constructor, from the rows it is given: each row becomes a table
 * line and a bar at the same position. The rows stay in m_rows, from which the copied text is made
 * afresh, while a saved chart is drawn from the chart view at its present size. A cancelled file
 * dialog ends the save quietly; a failed write leaves SaveChart as an exception.
 */
#include "forms/frm_Results.h"

#include "toolkit/Exceptions.h"
#include "toolkit/FileReplacement.h"
#include "widgets/Application.h"
#include "widgets/Dialogs.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QSvgGenerator>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <utility>

namespace {

const QStringList& Titles()
{
    static const QStringList titles{QStringLiteral("Begin"), QStringLiteral("End"), QStringLiteral("Result"),
                                    QStringLiteral("Rows")};
    return titles;
}

// The order must match Titles: the constructor makes one grid column per title and places these
// texts by index, and TableText joins them under the same title line.
QStringList RowTexts(const TResultRow& row)
{
    return {row.Begin, row.End, row.Result, QString::number(row.Rows)};
}

} // namespace

TfrmResults::TfrmResults(QWidget* owner, std::vector<TResultRow> rows, QString writtenFile)
    : QWidget(owner, Qt::Window), m_rows(std::move(rows)), m_writtenFile(std::move(writtenFile))
{
    setObjectName(QStringLiteral("frmResults"));
    setWindowTitle(QStringLiteral("Results"));

    grdResults = new QTableWidget(int(m_rows.size()), int(Titles().size()), this);
    grdResults->setObjectName(QStringLiteral("grdResults"));
    grdResults->setHorizontalHeaderLabels(Titles());
    grdResults->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdResults->verticalHeader()->setDefaultSectionSize(Scaled(18));
    // This call sets the mode of all columns at once, so it has to come before the exception for
    // column 2, which it would otherwise undo.
    grdResults->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // A result keeps all its digits in view.
    grdResults->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    for (int r = 0; r < int(m_rows.size()); ++r) {
        const QStringList texts = RowTexts(m_rows[std::size_t(r)]);
        for (int c = 0; c < texts.size(); ++c) {
            auto* item = new QTableWidgetItem(texts[c]);
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            grdResults->setItem(r, c, item);
        }
    }

    // One category per set, in criteria order; a set without a result has no bar there.
    auto* set = new QBarSet(QStringLiteral("Result"));
    QStringList categories;
    // Both limits start at 0 so that the axis takes in the line the bars stand on: results 3 and 5
    // give 0 to 5, results -2 and 4 give -2 to 4.
    double low = 0;
    double high = 0;
    for (const TResultRow& row : m_rows) {
        // The empty text decides, not the number, since 0 can be a real result. A set without one
        // still adds 0.0: skipping it would shift the later bars against their categories.
        const bool has = !row.Result.isEmpty();
        *set << (has ? row.Value : 0.0);
        low = std::min(low, has ? row.Value : 0.0);
        high = std::max(high, has ? row.Value : 0.0);
        categories << QStringLiteral("%1 to %2").arg(row.Begin, row.End);
    }
    auto* series = new QBarSeries;
    series->append(set);
    auto* chart = new QChart;
    chart->addSeries(series);
    chart->legend()->hide();
    chart->setTitle(QStringLiteral("Result per criteria set"));
    auto* axisX = new QBarCategoryAxis;
    axisX->append(categories);
    chart->addAxis(axisX, Qt::AlignBottom);
    // A series can be attached only to an axis its chart already holds, so addSeries and addAxis
    // both come first.
    series->attachAxis(axisX);
    auto* axisY = new QValueAxis;
    // With no rows, or with nothing but zeros, both limits are 0 and the axis runs from 0 to 1
    // instead of having no height.
    axisY->setRange(low, high > low ? high : low + 1);
    axisY->applyNiceNumbers();
    chart->addAxis(axisY, Qt::AlignLeft);
    series->attachAxis(axisY);
    chtResults = new QChartView(chart, this);
    chtResults->setObjectName(QStringLiteral("chtResults"));
    chtResults->setRenderHint(QPainter::Antialiasing);

    btnOpenOutput = new QPushButton(QStringLiteral("&Open File"), this);
    btnOpenOutput->setObjectName(QStringLiteral("btnOpenOutput"));
    btnOpenOutput->setToolTip(m_writtenFile);
    // A run that wrote no file passes an empty name; the button is then off, so a click cannot
    // hand an empty path to the desktop.
    btnOpenOutput->setEnabled(!m_writtenFile.isEmpty());
    btnCopyTable = new QPushButton(QStringLiteral("&Copy Table"), this);
    btnCopyTable->setObjectName(QStringLiteral("btnCopyTable"));
    btnSaveChart = new QPushButton(QStringLiteral("&Save Chart..."), this);
    btnSaveChart->setObjectName(QStringLiteral("btnSaveChart"));
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("btnCloseResults"));

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(grdResults);
    split->addWidget(chtResults);
    split->setStretchFactor(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnOpenOutput);
    buttons->addWidget(btnCopyTable);
    buttons->addWidget(btnSaveChart);
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(split, 1);
    layout->addLayout(buttons);
    resize(Scaled(820), Scaled(420));
    split->setSizes({Scaled(330), Scaled(470)});

    connect(btnOpenOutput, &QPushButton::clicked, this, [this] { Guarded([this] { btnOpenOutputClick(); }); });
    connect(btnCopyTable, &QPushButton::clicked, this, [this] { Guarded([this] { btnCopyTableClick(); }); });
    connect(btnSaveChart, &QPushButton::clicked, this, [this] { Guarded([this] { btnSaveChartClick(); }); });
    connect(close, &QPushButton::clicked, this, &QWidget::close);
}

// Counts the values in the bar set, including the 0.0 put in for a set without a result, so it
// equals the number of rows. The cast is unchecked and relies on the chart's first series being
// the QBarSeries added in the constructor.
int TfrmResults::BarCount() const
{
    const auto* series = static_cast<QBarSeries*>(chtResults->chart()->series().value(0));
    return series && !series->barSets().isEmpty() ? int(series->barSets().first()->count()) : 0;
}

QString TfrmResults::TableText() const
{
    QStringList lines{Titles().join(QLatin1Char('\t'))};
    for (const TResultRow& row : m_rows)
        lines << RowTexts(row).join(QLatin1Char('\t'));
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// Both formats are written under the temporary name, and Commit is reached only when the writing
// succeeded; on failure the throw comes first, so the file at fileName is not replaced.
void TfrmResults::SaveChart(const QString& fileName) const
{
    TFileReplacement replacement(fileName);
    const QString temporary = replacement.Temporary();
    bool written = false;
    if (fileName.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
        QSvgGenerator svg;
        svg.setFileName(temporary);
        svg.setSize(chtResults->size());
        svg.setViewBox(QRect(QPoint(0, 0), chtResults->size()));
        svg.setTitle(QStringLiteral("Result per criteria set"));
        QPainter painter;
        written = painter.begin(&svg);
        if (written) {
            chtResults->render(&painter);
            // Ending the painter is what finishes the drawing, so it is done here by hand to have
            // its result count towards written; the destructor would drop it.
            written = painter.end();
        }
    } else {
        // The format is named because save would otherwise take it from the suffix of the
        // temporary name. Any ending but .svg lands here.
        written = chtResults->grab().save(temporary, "PNG");
    }
    if (!written)
        throw EInOutError(QStringLiteral("The chart could not be written to %1").arg(fileName));
    replacement.Commit();
}

void TfrmResults::btnOpenOutputClick()
{
    if (!OpenWithDesktop(m_writtenFile))
        ShowErrorBox(this, QStringLiteral("No program of the desktop opened %1").arg(m_writtenFile));
}

void TfrmResults::btnCopyTableClick()
{
    QGuiApplication::clipboard()->setText(TableText());
}

void TfrmResults::btnSaveChartClick()
{
    QString name = GetSaveFileName(this, QString(), QStringLiteral("PNG images (*.png)|*.png|SVG drawings (*.svg)|*.svg"));
    if (name.isEmpty())
        return;
    // SaveChart picks the format by the ending, so the name gets one that tells the truth: "depth"
    // becomes "depth.png" and "run.v2" becomes "run.v2.png", while "depth.SVG" stays as it is.
    if (!name.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive) && !name.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive))
        name += QStringLiteral(".png");
    SaveChart(name);
}
