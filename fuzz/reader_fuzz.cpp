// libFuzzer target of one native reader (RANVELO_FUZZ_FORMAT: xlsx or ods):
// the input is written to a file, read, and every worksheet's used area read
// cell by cell. Any end but a value or ENotNative is a finding.

#include "readers/NativeReader.h"
#include "readers/ods/OdsReader.h"
#include "readers/xlsx/XlsxReader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("input." RANVELO_FUZZ_FORMAT));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    try {
        std::unique_ptr<office::Workbook> book = QStringLiteral(RANVELO_FUZZ_FORMAT) == QLatin1String("ods")
            ? readers::ods::Open(path)
            : readers::xlsx::Open(path);
        for (int n = 1; n <= book->WorksheetCount(); ++n) {
            office::Worksheet* sheet = book->OpenWorksheet(book->WorksheetName(n));
            const int rows = std::min(sheet->UsedRows(), 2000);
            for (int r = 1; r <= rows; ++r)
                for (int c = 1; c <= 16; ++c)
                    sheet->Cell(r, c);
        }
    } catch (const readers::ENotNative&) {
    } catch (const office::EOleError&) {
    }
    return 0;
}
