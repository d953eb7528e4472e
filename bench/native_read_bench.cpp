// The native readers alone on one workbook: the first worksheet's range and
// values columns read from the first data row to the first empty key, as a
// job reads them (and as bench/peer_openpyxl.py and bench/peer_odf.py do).
// Time it as a whole process against the peer; it prints what it read.
//
//     native_read_bench WORKBOOK FIRST_DATA_ROW RANGE_COLUMN VALUE_COLUMN

#include "readers/NativeReader.h"
#include "readers/ods/OdsReader.h"
#include "readers/xlsx/XlsxReader.h"
#include "toolkit/NumberText.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: native_read_bench WORKBOOK FIRST_DATA_ROW RANGE_COLUMN VALUE_COLUMN\n");
        return 2;
    }
    const QString path = args[1];
    const int first = args[2].toInt();
    const int range = args[3].toInt();
    const int values = args[4].toInt();
    try {
        std::unique_ptr<office::Workbook> book = path.endsWith(QLatin1String(".ods"), Qt::CaseInsensitive)
            ? readers::ods::Open(path)
            : readers::xlsx::Open(path);
        office::Worksheet* sheet = book->OpenWorksheet(book->WorksheetName(1));
        int rows = 0;
        double sum = 0;
        for (int r = first;; ++r) {
            const QString key = sheet->Cell(r, range);
            if (key.isEmpty())
                break;
            double v = 0;
            TryStrToFloat(sheet->Cell(r, values), v);
            sum += v;
            ++rows;
        }
        std::printf("%d rows, values summing to %s\n", rows, qPrintable(FloatToStr(sum)));
    } catch (const readers::ENotNative& e) {
        std::fprintf(stderr, "left to the office: %s\n", e.what());
        return 1;
    }
    return 0;
}
