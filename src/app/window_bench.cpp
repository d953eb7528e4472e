// Time from confirming a workbook of 65,000 rows in the workbook page's
// dialog to the filled worksheet list, with the office already running, on
// the real window (offscreen); then, with the worksheet preview open, from
// picking the worksheet to the preview painted. Prints figures only.

#include "app/WindowDriver.h"
#include "forms/frm_Main.h"
#include "forms/frm_Preview.h"
#include "widgets/Dialogs.h"
#include "widgets/FilenameEdit.h"

#include <QComboBox>
#include <QPushButton>
#include <QTableWidget>
#include <QFile>
#include <QTemporaryDir>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Rows = 65000;

void MakeWorkbook(const QString& csv, const QString& xls)
{
    QByteArray text = "Key,Value,Note,Count\n";
    for (int r = 1; r <= Rows; ++r)
        text += QByteArray::number(r / 3) + ',' + QByteArray::number(r * 0.37, 'g', 15) + ",n" + QByteArray::number(r % 97)
            + ',' + QByteArray::number(r % 1000) + '\n';
    windowdriver::MakeWorkbookFromCsv(text, csv, xls);
}

} // namespace

int main(int argc, char** argv)
{
    windowdriver::WindowSession session(argc, argv);
    {
        QTemporaryDir dir;
        const QString xls = dir.filePath(QStringLiteral("big.xls"));
        MakeWorkbook(dir.filePath(QStringLiteral("big.csv")), xls);
        std::printf("workbook: %d rows x 4 columns, %lld bytes\n", Rows, QFile(xls).size());

        TfrmMain form(nullptr, dir.filePath(QStringLiteral("bench.INI")));
        const windowdriver::MainPages pages(form);
        form.show();
        pages.Wizard()->SelectNextPage();
        // Seconds of one confirm in the dialog, to the filled list.
        auto confirm = [&] {
            dialogs::SetNextFileName(xls);
            const auto start = Clock::now();
            pages.WorkbookEdit()->BrowseButton()->click();
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            if (pages.WorksheetList()->count() != 1)
                std::printf("unexpected list: %d entries\n", pages.WorksheetList()->count());
            return seconds;
        };
        std::vector<double> times;
        for (int i = 0; i < 5; ++i)
            times.push_back(confirm());
        auto print = [](const char* what, std::vector<double> figures) {
            std::printf("%s (s):", what);
            for (double t : figures)
                std::printf(" %.3f", t);
            std::sort(figures.begin(), figures.end());
            std::printf("  median %.3f\n", figures[figures.size() / 2]);
        };
        print("confirm to filled worksheet list, office running", times);

        // The preview open: its copy of the workbook is loaded once the
        // confirm is over, as a user's pick comes later than that.
        pages.Control<QPushButton>("btnPreview")->click();
        std::vector<double> confirms;
        std::vector<double> picks;
        std::vector<double> loads;
        for (int i = 0; i < 5; ++i) {
            confirms.push_back(confirm());
            const auto load = Clock::now();
            QApplication::processEvents();
            loads.push_back(std::chrono::duration<double>(Clock::now() - load).count());
            const auto pick = Clock::now();
            pages.PickWorksheet(pages.WorksheetList()->itemText(0));
            auto* rows = form.Preview()->findChild<QTableWidget*>(QStringLiteral("grdPreview"));
            rows->viewport()->repaint();
            picks.push_back(std::chrono::duration<double>(Clock::now() - pick).count());
            if (rows->rowCount() != TfrmPreview::Rows)
                std::printf("unexpected preview: %d rows\n", rows->rowCount());
        }
        print("with the preview open: confirm to filled worksheet list", confirms);
        print("with the preview open: then its copy loaded, the page drawn meanwhile", loads);
        print("with the preview open: pick to painted preview", picks);
    }
    return 0;
}
