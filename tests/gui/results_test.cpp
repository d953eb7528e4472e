// The results window opened from the Finished page of the real window after
// a run through the real office: its table against the file written, its
// chart, and its actions (the desktop's program, the clipboard, the chart
// saved as PNG and SVG).

#include "MainWindow.h"

#include "forms/frm_Results.h"

#include <QClipboard>
#include <QFileInfo>
#include <QPushButton>
#include <QTableWidget>

namespace {

class ResultsWindow : public MainWindow {
protected:
    void SetUp() override
    {
        MainWindow::SetUp();
        OpenCriteriaPage();
        Grid()->setFocus();
        // Keys 2, 3, 4 with values 20, 30, 40: the second set finds no row.
        for (const auto& [begin, end] : {std::pair{"2", "3"}, std::pair{"0", "1"}, std::pair{"3", "4"}}) {
            TypeRow(Q(begin), Q(end));
            Key(Qt::Key_Tab);
        }
        Click(bkNext);
        ASSERT_EQ(Page(), mpOutputParameters);
        textFile = ChooseTextFileOutput();
        Click(bkNext);
        ASSERT_EQ(Page(), mpFinished);
        dialogs::ClearShown();
    }
    QPushButton* Action(const char* name) { return F().Results()->findChild<QPushButton*>(Q(name)); }
    QStringList TableRows()
    {
        auto* table = F().Results()->findChild<QTableWidget*>(Q("grdResults"));
        QStringList rows;
        for (int r = 0; r < table->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < table->columnCount(); ++c)
                cells << table->item(r, c)->text();
            rows << cells.join(QLatin1Char('|'));
        }
        return rows;
    }
    QString textFile;
};

TEST_F(ResultsWindow, ItsTableIsTheFileWrittenWithTheRowsCountedAndABarPerSet)
{
    QPushButton* open = Pages().Control<QPushButton>("btnResults");
    ASSERT_TRUE(open->isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&F()));
    // The access key clicks the button, which Qt animates first.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_R, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return F().Results() != nullptr; }));
    EXPECT_TRUE(F().Results()->isVisible());
    // The file keeps its layout: Begin, End, Result.
    const QByteArray written = ReadAll(textFile);
    EXPECT_EQ(written, QByteArray("2,3,25\r\n0,1,\r\n3,4,35\r\n"));
    QStringList fromFile;
    for (const QByteArray& line : written.split('\n'))
        if (!line.trimmed().isEmpty())
            fromFile << QString::fromLatin1(line.trimmed()).replace(QLatin1Char(','), QLatin1Char('|'));
    QStringList shown;
    for (const QString& row : TableRows())
        shown << row.section(QLatin1Char('|'), 0, 2);
    EXPECT_EQ(shown, fromFile);
    EXPECT_EQ(TableRows(), QStringList({Q("2|3|25|2"), Q("0|1||0"), Q("3|4|35|2")}));
    EXPECT_EQ(F().Results()->BarCount(), 3);
}

TEST_F(ResultsWindow, OpensTheFileWrittenInTheDesktopsProgram)
{
    QTest::mouseClick(Pages().Control<QPushButton>("btnResults"), Qt::LeftButton);
    QTest::mouseClick(Action("btnOpenOutput"), Qt::LeftButton);
    EXPECT_EQ(dialogs::OpenedFiles(), QStringList({textFile}));
    EXPECT_TRUE(Messages().isEmpty());
    // A desktop with no program for it: said so, naming the file.
    dialogs::SetOpeningSucceeds(false);
    QTest::mouseClick(Action("btnOpenOutput"), Qt::LeftButton);
    EXPECT_EQ(Messages(), QStringList({Q("Error: No program of the desktop opened %1").arg(textFile)}));
}

TEST_F(ResultsWindow, CopiesTheTableAsTabSeparatedText)
{
    QTest::mouseClick(Pages().Control<QPushButton>("btnResults"), Qt::LeftButton);
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(Action("btnCopyTable"), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), Q("Begin\tEnd\tResult\tRows\n2\t3\t25\t2\n0\t1\t\t0\n3\t4\t35\t2\n"));
}

struct ChartCase {
    const char* name;
    const char* chosen; // in the save dialog
    const char* saved; // the file that appears
    QByteArray start; // its first bytes
};

void PrintTo(const ChartCase& c, std::ostream* os)
{
    *os << c.name;
}

class SavedChart : public ResultsWindow, public ::testing::WithParamInterface<ChartCase> {};

TEST_P(SavedChart, IsWrittenWholeInTheFormatItsNameSays)
{
    const ChartCase& c = GetParam();
    QTest::mouseClick(Pages().Control<QPushButton>("btnResults"), Qt::LeftButton);
    dialogs::SetNextFileName(dir.filePath(Q(c.chosen)));
    QTest::mouseClick(Action("btnSaveChart"), Qt::LeftButton);
    EXPECT_TRUE(Messages().isEmpty());
    const QByteArray bytes = ReadAll(dir.filePath(Q(c.saved)));
    EXPECT_TRUE(bytes.startsWith(c.start)) << bytes.left(40).toStdString();
    EXPECT_GT(bytes.size(), 1000);
    // Nothing else of ours beside it.
    QStringList entries = QDir(dir.path()).entryList(QDir::Files);
    entries.removeAll(QFileInfo(textFile).fileName());
    entries.removeAll(Q("ranvelo.INI"));
    EXPECT_EQ(entries, QStringList({Q(c.saved)}));
}

INSTANTIATE_TEST_SUITE_P(Formats, SavedChart,
                         ::testing::Values(ChartCase{"Png", "chart.png", "chart.png", QByteArray("\x89PNG")},
                                           ChartCase{"Svg", "chart.svg", "chart.svg", QByteArray("<?xml")},
                                           ChartCase{"NoExtensionIsPng", "chart", "chart.png", QByteArray("\x89PNG")}),
                         [](const ::testing::TestParamInfo<ChartCase>& info) { return std::string(info.param.name); });

} // namespace
