// libFuzzer target of the .xls reader: any bytes as a file, opened, every
// worksheet opened and every cell of its used area read. A refusal
// (ENotNative) or an office error is an answer; anything else, a crash, a
// hang or a leak is a finding. The bytes reach the reader as a file in
// memory (memfd), through libgsf as a real file would.

#include "readers/xls/XlsReader.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int fd = memfd_create("xls", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    for (size_t done = 0; done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) {
            close(fd);
            return 0;
        }
        done += size_t(n);
    }
    const QString path = QStringLiteral("/proc/self/fd/%1").arg(fd);
    try {
        auto book = readers::xls::Open(path);
        for (int n = 1; n <= book->WorksheetCount(); ++n) {
            try {
                office::Worksheet* sheet = book->OpenWorksheet(book->WorksheetName(n));
                const int rows = sheet->UsedRows();
                for (int r = 1; r <= rows; ++r)
                    for (int c = 1; c <= 257; ++c)
                        (void)sheet->Cell(r, c);
            } catch (const readers::ENotNative&) {
            }
        }
    } catch (const readers::ENotNative&) {
    } catch (const office::EOleError&) {
    }
    close(fd);
    return 0;
}
