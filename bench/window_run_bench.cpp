// The wizard window, offscreen, through whole runs on a 65,000-row worksheet
// with 200 criteria sets (average), the office already running: from
// confirming the workbook to the filled worksheet list, and from Next on the
// Output Parameters page to the Finished page, for a text file and for a new
// worksheet in the analysed workbook. Prints figures only.

#include "app/WindowDriver.h"
#include "engine/unt_XLDataHeader.h"
#include "forms/frm_Main.h"
#include "widgets/CalcEdit.h"
#include "widgets/Dialogs.h"
#include "widgets/FilenameEdit.h"
#include "widgets/RadioButton.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int DataRows = 65000;
constexpr int Sets = 200;
constexpr int Runs = 5;

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// The data of the engine's benchmark.
void MakeWorkbook(const QString& csv, const QString& xls)
{
    QByteArray text = "Range,Value\n";
    for (int i = 1; i <= DataRows; ++i)
        text += QByteArray::number(i) + ',' + QByteArray::number((i * 37) % 1000) + ".25\n";
    windowdriver::MakeWorkbookFromCsv(text, csv, xls);
}

struct Timing {
    double confirm = 0;
    double next = 0;
};

// One run of the program from its first page to its last.
bool Run(const QString& workbook, const QString& settings, bool textFile, const QString& output, Timing& t)
{
    TfrmMain form(nullptr, settings);
    const windowdriver::MainPages pages(form);
    form.show();
    pages.Press(bkNext);

    dialogs::SetNextFileName(workbook);
    auto start = Clock::now();
    pages.WorkbookEdit()->BrowseButton()->click();
    t.confirm = Seconds(Clock::now() - start);
    if (pages.WorksheetList()->count() != 1) {
        std::printf("unexpected worksheet list: %d entries\n", pages.WorksheetList()->count());
        return false;
    }
    pages.WorksheetList()->setCurrentIndex(0);
    emit pages.WorksheetList()->activated(0);
    pages.SetRows(QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("2"));
    pages.Press(bkNext);

    // Sets side by side over the data, so every start search walks further down.
    TMemTable& criteria = *form.cdsAnalysisParameters;
    const int width = DataRows / Sets;
    for (int k = 0; k < Sets; ++k) {
        criteria.Append();
        criteria.Fields(0).SetAsInteger(1 + k * width);
        criteria.Fields(1).SetAsInteger((k + 1) * width);
        criteria.Post();
    }
    pages.Press(bkNext);
    if (pages.Page() != mpOutputParameters) {
        std::printf("not on the Output Parameters page\n");
        return false;
    }
    if (textFile) {
        pages.Destination(TOutputDestination::TextFile)->setChecked(true);
        pages.TextFileEdit()->SetText(output);
    } else {
        pages.Destination(TOutputDestination::ThisWorkbook)->setChecked(true);
        pages.NewWorksheetNameEdit()->setText(output);
    }
    start = Clock::now();
    pages.Press(bkNext);
    t.next = Seconds(Clock::now() - start);
    const QString finished = pages.Results();
    if (pages.Page() != mpFinished || !finished.startsWith(QStringLiteral("Your analysis was successfully"))) {
        std::printf("run failed: %s\n", qPrintable(finished));
        return false;
    }
    pages.Press(bkFinish);
    return true;
}

void Print(const char* what, std::vector<double> times)
{
    std::printf("  %s (s):", what);
    for (double t : times)
        std::printf(" %.3f", t);
    std::sort(times.begin(), times.end());
    std::printf("  median %.3f\n", times[times.size() / 2]);
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    windowdriver::WindowSession session(argc, argv);
    {
        QTemporaryDir dir;
        const QString made = dir.filePath(QStringLiteral("bench.xls"));
        const auto setup = Clock::now();
        MakeWorkbook(dir.filePath(QStringLiteral("bench.csv")), made);
        std::printf("setup: office start and a %d-row workbook in %.2f s; %d sets, average\n", DataRows,
                    Seconds(Clock::now() - setup), Sets);
        for (const bool textFile : {true, false}) {
            std::printf("%s:\n", textFile ? "A Text File" : "This Workbook");
            std::vector<double> confirms, nexts;
            for (int run = 1; run <= Runs; ++run) {
                // Each run on a fresh copy, so that "This Workbook" meets the same workbook every time.
                const QString workbook = dir.filePath(QStringLiteral("run.xls"));
                QFile::remove(workbook);
                QFile::copy(made, workbook);
                const QString output = textFile ? dir.filePath(QStringLiteral("results %1.txt").arg(run))
                                                : QStringLiteral("Results");
                Timing t;
                if (!Run(workbook, dir.filePath(QStringLiteral("bench.INI")), textFile, output, t))
                    continue;
                confirms.push_back(t.confirm);
                nexts.push_back(t.next);
            }
            if (confirms.empty())
                continue;
            Print("confirm to filled worksheet list", confirms);
            Print(textFile ? "Next to the Finished page (target 1.0)" : "Next to the Finished page", nexts);
        }
    }
    return 0;
}
