/*
 * Chooses a reader by a file's extension and presents the workbook it reads as a read-only
 * office::Application. OpenNatively gives null when no reader fits, native reading is switched off
 * or the reader throws ENotNative, which tells the caller to use the office. The number and
 * container helpers at the end report what they do not accept with that same exception. The switch
 * is one atomic flag shared by the whole process.
 */
#include "readers/NativeReaders.h"

#include "office/WorkbookContainer.h"
#include "readers/ods/OdsReader.h"
#include "readers/xls/XlsReader.h"
#include "readers/xlsx/XlsxReader.h"

#include <QFile>
#include <QFileInfo>
#include <QVarLengthArray>

#include <atomic>
#include <charconv>

namespace readers {

namespace {

struct Entry {
    const char* extension;
    NativeOpen open;
};

const Entry kReaders[] = {
    {"xls", &xls::Open},
    {"xlsx", &xlsx::Open},
    {"ods", &ods::Open},
};

// One workbook read natively, as a connection to it.
class NativeApplication : public office::Application {
public:
    NativeApplication(QString path, std::unique_ptr<office::Workbook> book) : m_path(std::move(path)), m_book(std::move(book)) {}

    void SetDisplayAlerts(bool) override {}

    office::Workbook* Open(const QString& path, office::OpenMode mode) override
    {
        // The path must be spelled as it was given to OpenNatively, since the strings are compared
        // as they are. The pointer stays owned by this object.
        if (mode == office::OpenMode::ReadOnly && path == m_path && m_book)
            return m_book.get();
        throw office::EOleError(QStringLiteral("Unable to open file %1: it is not the workbook read").arg(path));
    }
    office::Workbook* Add() override { throw office::EOleError(QStringLiteral("Unable to create workbook: the workbook was opened for reading only")); }
    office::Workbook* WorkbookByName(const QString& fileName) override
    {
        if (m_book && m_book->FileName() == fileName)
            return m_book.get();
        throw office::EOleError(QStringLiteral("No workbook named %1 is loaded").arg(fileName));
    }
    office::Workbook* WorkbookByIndex(int n) override
    {
        // Workbooks are numbered from 1, and there is just one: 0 and 2 both throw.
        if (m_book && n == 1)
            return m_book.get();
        throw office::EOleError(QStringLiteral("No workbook %1 is loaded").arg(n));
    }
    // Destroys the workbook, so pointers handed out before are no longer valid; the lookups above
    // throw from then on.
    void Quit() override { m_book.reset(); }

private:
    QString m_path;
    std::unique_ptr<office::Workbook> m_book;
};

} // namespace

std::atomic<bool> g_nativeReading{true};

void SetNativeReading(bool on)
{
    g_nativeReading = on;
}

bool MayReadNatively(const QString& path)
{
    // Judged by the extension alone, without opening the file, so OpenNatively may still return
    // null after a true here.
    return g_nativeReading && NativeOpenerFor(path) != nullptr;
}

std::unique_ptr<office::Application> OpenNatively(const QString& path)
{
    const NativeOpen open = NativeOpenerFor(path);
    if (!open || !g_nativeReading)
        return nullptr;
    try {
        // Only ENotNative becomes null; any other exception from the reader goes on to the caller.
        return std::make_unique<NativeApplication>(path, open(path));
    } catch (const ENotNative&) {
        return nullptr;
    }
}

NativeOpen NativeOpenerFor(const QString& path)
{
    // The suffix is what follows the last dot: "a.b.XLSX" finds the xlsx reader, while "xlsm"
    // matches no entry.
    const QString suffix = QFileInfo(path).suffix();
    for (const Entry& e : kReaders)
        if (suffix.compare(QLatin1String(e.extension), Qt::CaseInsensitive) == 0)
            return e.open;
    return nullptr;
}

QStringList NativeExtensions()
{
    QStringList list;
    for (const Entry& e : kReaders)
        list << QLatin1String(e.extension);
    return list;
}

double ExactNumber(QStringView text)
{
    text = text.trimmed();
    if (text.isEmpty())
        throw ENotNative("a number reads as no number");
    // Every number cell of a worksheet comes this way: no allocation for the usual ones.
    QVarLengthArray<char, 64> buffer(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // Checked before the cast, which keeps only the low byte: U+0131 would otherwise turn into
        // the digit 1.
        if (c > 0x7F)
            throw ENotNative("a number reads as no number");
        buffer[i] = char(c);
    }
    double value = 0;
    const char* end = buffer.constData() + buffer.size();
    const auto result = std::from_chars(buffer.constData(), end, value);
    // The whole text must be used up: "1.5E3" gives 1500, but "1,5" stops at the comma and is
    // refused, as are "+5" and the out-of-range "1e999".
    if (result.ec != std::errc() || result.ptr != end)
        throw ENotNative("a number reads as no number");
    return value;
}

namespace {

void RequireZipMagic(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ENotNative("the file cannot be read");
    if (file.read(4) != QByteArray("PK\x03\x04", 4))
        throw ENotNative("the file is no zip container");
}

} // namespace

void RequireZipContainer(const QString& path)
{
    // Needed first, because ContainerProblem answers "" for a file that is no zip, which would
    // pass as accepted.
    RequireZipMagic(path);
    if (!office::ContainerProblem(path).isEmpty())
        throw ENotNative("the container is refused");
}

std::unique_ptr<office::WorkbookContainer> OpenZipContainer(const QString& path, const QStringList& readNext)
{
    RequireZipMagic(path);
    try {
        auto zip = std::make_unique<office::WorkbookContainer>(path);
        if (!office::ContainerProblem(*zip, path, readNext).isEmpty())
            throw ENotNative("the container is refused");
        // The container keeps the count of the check, and the parts in readNext add to it. Reads
        // made after this return throw EContainerRefused, outside the catch below.
        return zip;
    } catch (const office::EContainerRefused&) {
        throw ENotNative("the container is refused");
    }
}

} // namespace readers
