// Time from confirming a workbook of 65,000 rows in the workbook page's
// dialog to the filled worksheet list, with the office already running, on
// the real window (offscreen). Prints figures only.

#include "app/WindowDriver.h"
#include "forms/frm_Main.h"
#include "widgets/Dialogs.h"
#include "widgets/FilenameEdit.h"

#include <QComboBox>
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
        std::vector<double> times;
        for (int i = 0; i < 5; ++i) {
            dialogs::SetNextFileName(xls);
            const auto start = Clock::now();
            pages.WorkbookEdit()->BrowseButton()->click();
            times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            if (pages.WorksheetList()->count() != 1)
                std::printf("unexpected list: %d entries\n", pages.WorksheetList()->count());
        }
        std::printf("confirm to filled worksheet list, office running (s):");
        for (double t : times)
            std::printf(" %.3f", t);
        std::sort(times.begin(), times.end());
        std::printf("  median %.3f\n", times[times.size() / 2]);
    }
    return 0;
}
