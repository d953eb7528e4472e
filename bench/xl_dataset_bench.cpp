// Worksheet dataset speed on a real office:
//  1. reading every cell of a 65,536-row x 3-column worksheet through the
//     dataset, against the bare load of the same workbook;
//  2. appending 10,000 records to a new worksheet and closing (which saves).
// Prints figures only.

#include "data/cls_zupXLDataset.h"
#include "office/Automation.h"
#include "office/LibreOffice.h"

#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

// Reads the clock at the call, so two calls with the same start give nested times, the later one
// including the earlier.
double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

constexpr int Rows = 65536; // header included: the most an .xls sheet holds

// Column 1 holds the row's own number, and the notes repeat after 97 rows: row 97 gets "n0", row
// 98 "n1".
void MakeWorkbook(const QString& path)
{
    auto app = office::CreateApplication();
    office::Workbook* book = app->Add();
    office::Worksheet* sheet = book->OpenWorksheet(book->WorksheetName(1));
    sheet->SetCell(1, 1, QStringLiteral("Key"));
    sheet->SetCell(1, 2, QStringLiteral("Value"));
    sheet->SetCell(1, 3, QStringLiteral("Note"));
    for (int r = 2; r <= Rows; ++r) {
        sheet->SetCell(r, 1, QString::number(r));
        // 17 significant digits are enough for any double to survive the trip through text.
        sheet->SetCell(r, 2, QString::number(r * 0.37, 'g', 17));
        sheet->SetCell(r, 3, QStringLiteral("n%1").arg(r % 97));
    }
    book->SaveAs(path);
    app->Quit();
}

} // namespace

int main()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.xls"));

    // Taken before anything else, so that the cost of starting the office is not charged to the
    // fixture or the loads.
    auto start = Clock::now();
    { auto warm = office::CreateApplication(); }
    std::printf("office start:                         %.3f s\n", Seconds(start));

    start = Clock::now();
    MakeWorkbook(path);
    std::printf("fixture (%d rows x 3) written:     %.3f s\n", Rows, Seconds(start));

    // The bare load: connect, load, take the worksheet and one cell.
    double load = 1e9;
    // The minimum of the runs drops passing disturbances; 1e9 merely lies above any real time.
    for (int i = 0; i < 3; ++i) {
        start = Clock::now();
        auto app = office::CreateApplication();
        office::Worksheet* sheet = app->Open(path)->OpenWorksheet(QStringLiteral("Sheet1"));
        (void)sheet->Cell(1, 1);
        // Quit comes before the clock is read, so the load includes letting go of the workbook, as
        // the dataset's time below includes Close.
        app->Quit();
        load = std::min(load, Seconds(start));
    }

    double whole = 1e9;
    long cells = 0;
    // A new dataset each time, made inside the timed part, so no run profits from rows an earlier
    // one has read.
    for (int i = 0; i < 3; ++i) {
        start = Clock::now();
        TzupXLDataset ds;
        ds.SetXLFileName(path);
        ds.Open();
        // Reset per run, so the figure printed is one pass and not the sum of three.
        cells = 0;
        for (; !ds.Eof(); ds.Next()) {
            for (int f = 0; f < ds.FieldCount(); ++f) {
                // The comparison adds 1 for a cell with text and 0 for an empty one.
                cells += ds.Fields(f).AsString().size() > 0;
            }
        }
        ds.Close();
        whole = std::min(whole, Seconds(start));
    }
    std::printf("load alone (best of 3):               %.3f s\n", load);
    std::printf("open + read %ld cells (best of 3): %.3f s\n", cells, whole);
    // The two minima may come from different runs, so noise can push a small difference below
    // zero.
    std::printf("reading beyond the load:              %.3f s   (target <= 0.5 s)\n", whole - load);

    TzupXLDataset out;
    const QString outPath = dir.filePath(QStringLiteral("out.xls"));
    out.CreateWorkbook(outPath);
    out.SetXLFileName(outPath);
    out.SetXLFields({QStringLiteral("Begin"), QStringLiteral("End"), QStringLiteral("Result")});
    out.Open();
    // Started after Open, which leaves creating and opening the workbook out of both append
    // figures.
    start = Clock::now();
    for (int r = 0; r < 10000; ++r) {
        out.Append();
        out.Fields(0).SetAsString(QString::number(r));
        out.Fields(1).SetAsString(QString::number(r + 10));
        out.Fields(2).SetAsString(QString::number(r * 1.5));
        out.Post();
    }
    // Read before Close; the second figure runs from the same start, so the difference between
    // them is the cost of closing.
    const double appended = Seconds(start);
    out.Close();
    const double appendAndSave = Seconds(start);
    std::printf("append 10,000 records:                %.3f s\n", appended);
    std::printf("append 10,000 records and close:      %.3f s   (target <= 3 s)\n", appendAndSave);

    office::ShutdownOffice();
    return 0;
}
