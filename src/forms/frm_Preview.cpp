/*
 * Shows the first rows of a worksheet in a grid in its own window, tinted to show the header row,
 * the data rows and the chosen columns. SetCells and SetChoice store what the owner passes in, and
 * both end in Repaint, which works out the layout and hints again from the stored state. A click
 * or key does not move the marks itself: it goes out through a handler, and the marks follow when
 * the owner calls SetChoice. Rows and columns count from 1 in the handlers and the stored choice,
 * but from 0 in the grid.
 */
#include "forms/frm_Preview.h"

#include "widgets/Application.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Marks: soft tints that keep the text readable; the header row also bold.
const QColor HeaderTint(0xd9, 0xd9, 0xd9);
const QColor DataTint(0xe8, 0xf1, 0xfb);
const QColor RangeTint(0xc6, 0xe8, 0xc6);
const QColor ValuesTint(0xfb, 0xe0, 0xb8);

} // namespace

TfrmPreview::TfrmPreview(QWidget* owner)
    : QWidget(owner, Qt::Window)
{
    setObjectName(QStringLiteral("frmPreview"));
    setWindowTitle(QStringLiteral("Worksheet Preview"));
    // The page keeps the focus: the preview is looked at beside it.
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* layout = new QVBoxLayout(this);
    lblPreviewColumns = new QLabel(this);
    lblPreviewColumns->setObjectName(QStringLiteral("lblPreviewColumns"));
    grdPreview = new QTableWidget(this);
    grdPreview->setObjectName(QStringLiteral("grdPreview"));
    grdPreview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdPreview->setSelectionMode(QAbstractItemView::SingleSelection);
    grdPreview->setSelectionBehavior(QAbstractItemView::SelectItems);
    grdPreview->verticalHeader()->setDefaultSectionSize(Scaled(18));
    grdPreview->horizontalHeader()->setDefaultSectionSize(Scaled(72));
    // Lets eventFilter see the grid's key presses before the table acts on them.
    grdPreview->installEventFilter(this);
    lblPreviewHelp = new QLabel(
        QStringLiteral("Click a row (or Enter) to make it the first data row. Click a column's title (or R) for the "
                       "range column, Shift+click it (or V) for the values column."),
        this);
    lblPreviewHelp->setObjectName(QStringLiteral("lblPreviewHelp"));
    lblPreviewHelp->setWordWrap(true);
    memPreviewHints = new QPlainTextEdit(this);
    memPreviewHints->setObjectName(QStringLiteral("memPreviewHints"));
    memPreviewHints->setReadOnly(true);
    memPreviewHints->setMaximumHeight(Scaled(90));
    layout->addWidget(lblPreviewColumns);
    layout->addWidget(grdPreview, 1);
    layout->addWidget(lblPreviewHelp);
    layout->addWidget(memPreviewHints);
    resize(Scaled(560), Scaled(520));

    // The signal counts rows from 0, so a click on the top row reports row 1. A handler left unset
    // makes the click do nothing.
    connect(grdPreview, &QTableWidget::cellClicked, this, [this](int row, int) {
        if (OnFirstDataRow)
            Guarded([&] { OnFirstDataRow(row + 1); });
    });
    connect(grdPreview->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        const bool values = QApplication::keyboardModifiers() & Qt::ShiftModifier;
        auto& handler = values ? OnValueColumn : OnRangeColumn;
        if (handler)
            Guarded([&] { handler(column + 1); });
    });
}

// Spreadsheet letters have no zero digit, hence the n - 1 in both steps. Column 28 gives B, then n
// becomes 1 and gives A in front: "28 AB". Column 26 stops after one letter, "26 Z".
QString TfrmPreview::ColumnTitle(int column)
{
    QString letters;
    for (int n = column; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar(u'A' + (n - 1) % 26));
    return QStringLiteral("%1 %2").arg(column).arg(letters);
}

void TfrmPreview::SetCells(const TSheetCells& cells)
{
    // Kept as a copy, because each later SetChoice works out the layout from the cells again.
    m_cells = cells;
    int columns = 0;
    // Finds the last column with text in at least one row. Each row is scanned from its end down
    // to the widest column so far, so rows filled to columns 3 and 5 give 5 and empty columns on
    // the right are dropped.
    for (const QStringList& row : m_cells)
        for (int c = int(row.size()); c > columns; --c)
            if (!row[c - 1].isEmpty()) {
                columns = c;
                break;
            }
    grdPreview->clear();
    grdPreview->setRowCount(int(m_cells.size()));
    grdPreview->setColumnCount(std::max(columns, 1));
    QStringList titles;
    for (int c = 1; c <= grdPreview->columnCount(); ++c)
        titles << ColumnTitle(c);
    grdPreview->setHorizontalHeaderLabels(titles);
    // Rows may be shorter than the grid is wide; Repaint creates the items left out here.
    for (int r = 0; r < int(m_cells.size()); ++r)
        for (int c = 0; c < grdPreview->columnCount() && c < m_cells[std::size_t(r)].size(); ++c)
            grdPreview->setItem(r, c, new QTableWidgetItem(m_cells[std::size_t(r)][c]));
    Repaint();
}

// A column of 0 means none is chosen: it matches no grid column, so none gets its tint.
void TfrmPreview::SetChoice(int firstDataRow, int rangeColumn, int valueColumn)
{
    m_firstDataRow = firstDataRow;
    m_rangeColumn = rangeColumn;
    m_valueColumn = valueColumn;
    Repaint();
}

void TfrmPreview::Repaint()
{
    m_layout = DataLayout(m_cells, m_firstDataRow);
    m_hints = m_cells.empty() ? QStringList() : DataHints(m_cells, m_firstDataRow, m_rangeColumn, m_valueColumn);
    // EndRow, when set, is the row just after the data: 12 makes row 11 the last one tinted.
    // Without it the data runs to the last row held, and without fields 0 keeps every row from
    // counting as data.
    const int lastData = m_layout.Fields.isEmpty() ? 0 : (m_layout.EndRow > 0 ? m_layout.EndRow - 1 : int(m_cells.size()));
    for (int r = 0; r < grdPreview->rowCount(); ++r) {
        const int row = r + 1;
        for (int c = 0; c < grdPreview->columnCount(); ++c) {
            QTableWidgetItem* item = grdPreview->item(r, c);
            if (!item) {
                item = new QTableWidgetItem;
                grdPreview->setItem(r, c, item);
            }
            const int column = c + 1;
            // The header row's tint goes before the data tints, and a column chosen for both range
            // and values shows as range.
            QColor tint;
            if (row == m_layout.HeaderRow)
                tint = HeaderTint;
            else if (row >= m_firstDataRow && row <= lastData)
                tint = column == m_rangeColumn ? RangeTint : column == m_valueColumn ? ValuesTint : DataTint;
            // Items outlive a repaint, so an empty brush has to clear the tint of an earlier
            // choice.
            item->setBackground(tint.isValid() ? QBrush(tint) : QBrush());
            QFont font = item->font();
            font.setBold(row == m_layout.HeaderRow);
            item->setFont(font);
        }
        auto* header = new QTableWidgetItem(row == m_firstDataRow ? QStringLiteral("%1 \u25b6").arg(row) : QString::number(row));
        grdPreview->setVerticalHeaderItem(r, header);
    }
    lblPreviewColumns->setText(QStringLiteral("First data row: %1    %2").arg(m_firstDataRow).arg(ColumnNames()));
    // No cells also means no hints, so the missing worksheet is tested first.
    memPreviewHints->setPlainText(m_cells.empty()      ? QStringLiteral("Pick a worksheet to see its first rows.")
                                  : m_hints.isEmpty() ? QStringLiteral("No problems in the rows shown.")
                                                      : m_hints.join(QLatin1Char('\n')));
}

// Reads the fields from the layout of the last Repaint, so a new choice must go through SetChoice
// first. Column 3 with field "Age" reads "3 Age"; a column with no field name shows its number
// alone, and one below 1 shows a dash.
QString TfrmPreview::ColumnNames() const
{
    if (m_cells.empty())
        return QString();
    auto name = [this](int column) {
        if (column < 1)
            return QStringLiteral("-");
        const QString field = column <= m_layout.Fields.size() ? m_layout.Fields[column - 1] : QString();
        return field.isEmpty() ? QString::number(column) : QStringLiteral("%1 %2").arg(column).arg(field);
    };
    return QStringLiteral("Range: %1    Values: %2").arg(name(m_rangeColumn), name(m_valueColumn));
}

bool TfrmPreview::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == grdPreview && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QModelIndex current = grdPreview->currentIndex();
        if (current.isValid()) {
            // Stays null for keys that mean nothing here, which is different from a known key
            // whose handler is unset.
            std::function<void(int)>* handler = nullptr;
            int at = current.column() + 1;
            switch (key->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                handler = &OnFirstDataRow;
                at = current.row() + 1;
                break;
            case Qt::Key_R:
                handler = &OnRangeColumn;
                break;
            case Qt::Key_V:
                handler = &OnValueColumn;
                break;
            default:
                break;
            }
            if (handler) {
                if (*handler)
                    Guarded([&] { (*handler)(at); });
                // The key is used up even when its handler is unset, so R or V does not start the
                // table's own search by typing. Other keys, such as the arrows, go on to the
                // table.
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}
