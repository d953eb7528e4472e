// The worksheet preview beside the workbook page of the real window: its rows
// read through the office, its marks following the page's edits, the rows and
// columns chosen in it answering the page, its hints, and its state kept.

#include "MainWindow.h"

#include "forms/frm_Preview.h"

#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

namespace {

class PreviewPage : public MainWindow {
protected:
    static void SetUpTestSuite()
    {
        MainWindow::SetUpTestSuite();
        // A title, an empty row, the field names in row 3, five data rows, an
        // empty row and a row the run never reaches.
        auto app = office::CreateApplication();
        office::Workbook* book = app->Add();
        office::Worksheet* sheet = book->OpenWorksheet(book->WorksheetName(1));
        const QStringList rows[] = {
            {Q("Cast 7")},
            {},
            {Q("Depth"), Q("Temperature"), Q("Note")},
            {Q("0"), Q("16.5"), Q("ok")},
            {Q("0.5"), Q("16.4"), Q("ok")},
            {Q("1"), Q("abc"), Q("ok")},
            {Q("0.8"), Q("16.1"), Q("ok")},
            {Q("2"), Q("15.9"), Q("ok")},
            {},
            {Q("x"), Q("y")},
        };
        for (int r = 0; r < int(std::size(rows)); ++r)
            for (int c = 0; c < rows[r].size(); ++c)
                sheet->SetCell(r + 1, c + 1, rows[r][c]);
        book->SaveAs(CastBook());
        app->Quit();
    }
    static QString CastBook() { return BooksFolder() + Q("cast.xls"); }

    QPushButton* Button() { return Pages().Control<QPushButton>("btnPreview"); }
    TfrmPreview* View() { return F().Preview(); }
    QTableWidget* Rows() { return View()->findChild<QTableWidget*>(Q("grdPreview")); }
    QString Columns() { return View()->findChild<QLabel*>(Q("lblPreviewColumns"))->text(); }
    QString HintsShown() { return View()->findChild<QPlainTextEdit*>(Q("memPreviewHints"))->toPlainText(); }
    // The preview open, the cast workbook confirmed and its worksheet picked.
    void OpenOnCast()
    {
        Open();
        Click(bkNext);
        QTest::keyClick(&F(), Qt::Key_P, Qt::AltModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return View()->isVisible(); }));
        Confirm(CastBook());
        Pick(Items().first());
        ASSERT_TRUE(QTest::qWaitFor([&] { return Rows()->rowCount() > 0; }));
    }
    void ClickCell(int row, int column)
    {
        const QRect cell = Rows()->visualRect(Rows()->model()->index(row - 1, column - 1));
        QTest::mouseClick(Rows()->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    }
    void ClickTitle(int column, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QHeaderView* titles = Rows()->horizontalHeader();
        const int x = titles->sectionViewportPosition(column - 1) + titles->sectionSize(column - 1) / 2;
        QTest::mouseClick(titles->viewport(), Qt::LeftButton, mods, QPoint(x, titles->height() / 2));
    }
};

TEST_F(PreviewPage, ShowsTheFirstRowsWithRowAndColumnNumbers)
{
    OpenOnCast();
    EXPECT_EQ(Rows()->rowCount(), TfrmPreview::Rows);
    EXPECT_EQ(Rows()->columnCount(), 3);
    EXPECT_EQ(Rows()->horizontalHeaderItem(0)->text(), Q("1 A"));
    EXPECT_EQ(Rows()->horizontalHeaderItem(2)->text(), Q("3 C"));
    EXPECT_EQ(Rows()->item(2, 1)->text(), Q("Temperature"));
    EXPECT_EQ(Rows()->item(3, 1)->text(), Q("16.5"));
    EXPECT_EQ(TfrmPreview::ColumnTitle(28), Q("28 AB"));
    // The page keeps the focus.
    EXPECT_EQ(QApplication::focusWidget(), Pages().WorksheetList());
    // Nothing answered yet: the first row has no field names above it.
    EXPECT_EQ(HintsShown(),
              Q("No predefined fields available: the first data row is row 1, with no row of field names above it."));
}

TEST_F(PreviewPage, MarksFollowTheEditsAndNameTheColumns)
{
    OpenOnCast();
    Type(Pages().FirstDataRowEdit(), Q("4"));
    EXPECT_EQ(View()->Layout().HeaderRow, 3);
    EXPECT_EQ(View()->Layout().EndRow, 9);
    EXPECT_TRUE(Rows()->item(2, 0)->font().bold());
    EXPECT_FALSE(Rows()->item(3, 0)->font().bold());
    Type(Pages().ValuesEdit(), Q("2"));
    EXPECT_EQ(Columns(), Q("First data row: 4    Range: 1 Depth    Values: 2 Temperature"));
    // The same beside the page's column edits.
    EXPECT_EQ(Pages().Control<QLabel>("lblColumnFields")->text(), Q("Range: 1 Depth    Values: 2 Temperature"));
    // The range and values columns' cells of the data rows, and nothing past the end, differ.
    const QBrush range = Rows()->item(3, 0)->background();
    const QBrush values = Rows()->item(3, 1)->background();
    const QBrush data = Rows()->item(3, 2)->background();
    EXPECT_NE(range, values);
    EXPECT_NE(range, data);
    EXPECT_EQ(Rows()->item(7, 0)->background(), range);
    EXPECT_EQ(Rows()->item(8, 0)->background(), QBrush());
    EXPECT_EQ(HintsShown(), Q("Values column, row 6: 'abc' is not a valid floating point value\n"
                              "The range column does not rise: row 7 holds 0.8 after 1 in row 6."));
    Type(Pages().ValuesEdit(), Q("4"));
    EXPECT_EQ(Columns(), Q("First data row: 4    Range: 1 Depth    Values: 4"));
    EXPECT_EQ(HintsShown(), Q("Values column 4 lies past the last field of the header row (3, Note).\n"
                              "The range column does not rise: row 7 holds 0.8 after 1 in row 6."));
    Type(Pages().FirstDataRowEdit(), Q("3"));
    EXPECT_EQ(HintsShown(), Q("No predefined fields available: row 2, above the first data row, is empty."));
}

TEST_F(PreviewPage, ChoicesInTheViewAnswerTheStepsAsTyping)
{
    OpenOnCast();
    ClickCell(4, 2);
    EXPECT_EQ(Pages().FirstDataRowEdit()->text(), Q("4"));
    EXPECT_EQ(Key(xlkeys::FirstDataRow), Q("3"));
    EXPECT_TRUE(Pages().RangeEdit()->isEnabled());
    // The range edit shows 1 already; the click is an answer all the same.
    ClickTitle(1);
    EXPECT_EQ(Key(xlkeys::RangeColumn), Q("1"));
    ClickTitle(2, Qt::ShiftModifier);
    EXPECT_EQ(Key(xlkeys::ValueColumn), Q("2"));
    EXPECT_EQ(Columns(), Q("First data row: 4    Range: 1 Depth    Values: 2 Temperature"));
    // The keyboard: Enter, R and V on the current cell.
    Rows()->setFocus();
    Rows()->setCurrentCell(4, 2);
    QTest::keyClick(Rows(), Qt::Key_V);
    EXPECT_EQ(Key(xlkeys::ValueColumn), Q("3"));
    QTest::keyClick(Rows(), Qt::Key_R);
    EXPECT_EQ(Key(xlkeys::RangeColumn), Q("3"));
    QTest::keyClick(Rows(), Qt::Key_Return);
    EXPECT_EQ(Key(xlkeys::FirstDataRow), Q("4"));
    // A new first data row puts the columns back, as typing does.
    EXPECT_EQ(Pages().RangeEdit()->text(), Q("1"));
    ClickTitle(1);
    ClickTitle(2, Qt::ShiftModifier);
    F().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&F()));
    Click(bkNext);
    EXPECT_TRUE(Messages().isEmpty());
    EXPECT_EQ(Page(), mpAnalysisParameters);
    // Beside the workbook page only.
    EXPECT_FALSE(View()->isVisible());
    Click(bkBack);
    EXPECT_TRUE(View()->isVisible());
}

TEST_F(PreviewPage, ItsStateIsKeptInTheSettings)
{
    Open();
    Click(bkNext);
    EXPECT_FALSE(View()->isVisible());
    QTest::mouseClick(Button(), Qt::LeftButton);
    EXPECT_TRUE(View()->isVisible());
    form.reset();
    Open();
    Click(bkNext);
    EXPECT_TRUE(Button()->isChecked());
    EXPECT_TRUE(View()->isVisible());
    QTest::mouseClick(Button(), Qt::LeftButton);
    EXPECT_FALSE(View()->isVisible());
    form.reset();
    Open();
    Click(bkNext);
    EXPECT_FALSE(View()->isVisible());
}

} // namespace
