/*
 * Works out a workbook's format in two independent ways, from the file name's extension and from
 * the file's bytes, and words any disagreement for messages to the user. The content questions
 * open the file afresh, so no state is shared between calls. HeadOf must run on a just opened
 * file, since it reads from the current position, and KindOf then judges that head, going back to
 * the file only for an OLE2 container. An empty string means there is nothing to report.
 */
#include "office/FileKinds.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace office {

namespace {

const QByteArray kOle2Magic("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);

// Calc's own grid.
constexpr int kCalcRows = 1048576;

// Only the part after the last dot counts and it must match whole: "a.xlsx.XLS" is xls, not xlsx.
bool HasExtension(const QString& path, const char* extension)
{
    return QFileInfo(path).suffix().compare(QLatin1String(extension), Qt::CaseInsensitive) == 0;
}

// An encrypted .xlsx is an OLE2 container holding the encrypted package.
bool IsEncryptedPackage(QFile& file)
{
    // The length is given because the name holds zero bytes, at the first of which a plain C
    // string would end.
    const QByteArray name = QByteArray("E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e\0", 32);
    file.seek(0);
    QByteArray tail;
    while (!file.atEnd()) {
        const QByteArray chunk = tail + file.read(1 << 20);
        if (chunk.contains(name))
            return true;
        // The last 32 bytes go in front of the next read, so a name split between two reads, say
        // 10 bytes and 22, is still found.
        tail = chunk.right(name.size());
    }
    return false;
}

// The first bytes of an open file; what the questions below look at.
QByteArray HeadOf(QFile& file)
{
    return file.read(64 * 1024);
}

FileKind KindOf(QFile& file, const QByteArray& head)
{
    if (head.startsWith(kOle2Magic))
        return IsEncryptedPackage(file) ? FileKind::Xlsx : FileKind::Xls;
    if (head.startsWith("PK\x03\x04")) {
        // An OpenDocument file's first member is its uncompressed "mimetype".
        if (head.mid(30, 8) == "mimetype")
            return head.contains("application/vnd.oasis.opendocument.spreadsheet") ? FileKind::Ods : FileKind::Other;
        // A zip stores its member names uncompressed, so they can be searched for without
        // unpacking anything.
        if (head.contains("xl/") || head.contains("[Content_Types].xml"))
            return FileKind::Xlsx;
    }
    return FileKind::Other;
}

// What content of no workbook kind is, when users mistake it for a workbook
// ("a web page (HTML)"); "" otherwise.
QString OtherContentText(const QByteArray& head)
{
    if (head.startsWith("PK\x03\x04"))
        return QStringLiteral("a zip archive of another kind");
    // A zero byte marks the content as not plain text, so the searches below are skipped.
    if (head.contains('\0'))
        return {};
    const QByteArray lower = head.toLower();
    if (lower.contains("<html") || lower.contains("<table") || lower.contains("<!doctype html"))
        return QStringLiteral("a web page (HTML)");
    // Tested after HTML, since a web page may well be indented with tabs.
    if (head.contains('\t'))
        return QStringLiteral("tab-separated text");
    return {};
}

QString KindText(FileKind kind)
{
    switch (kind) {
    case FileKind::Xls:
        return QStringLiteral("an Excel 97-2003 workbook (.xls)");
    case FileKind::Xlsx:
        return QStringLiteral("an Excel 2007 or later workbook (.xlsx)");
    case FileKind::Ods:
        return QStringLiteral("an OpenDocument spreadsheet (.ods)");
    default:
        return {};
    }
}

} // namespace

FileKind KindByContent(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives the same answer as unknown content.
    if (!file.open(QIODevice::ReadOnly))
        return FileKind::Other;
    return KindOf(file, HeadOf(file));
}

bool IsOle2File(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(kOle2Magic.size()) == kOle2Magic;
}

namespace {

QString ExtensionText(const QString& path)
{
    switch (KindByName(path)) {
    case FileKind::Xlsx:
        return QStringLiteral(".xlsx");
    case FileKind::Ods:
        return QStringLiteral(".ods");
    // Names of no workbook format, .csv among them, are spoken of as .xls.
    default:
        return QStringLiteral(".xls");
    }
}

} // namespace

bool IsCsv(const QString& path)
{
    return HasExtension(path, "csv");
}

FileKind KindByName(const QString& path)
{
    if (HasExtension(path, "xls"))
        return FileKind::Xls;
    if (HasExtension(path, "xlsx"))
        return FileKind::Xlsx;
    if (HasExtension(path, "ods"))
        return FileKind::Ods;
    if (HasExtension(path, "csv"))
        return FileKind::Csv;
    return FileKind::Other;
}

int WorksheetRowsOf(const QString& path)
{
    return KindByName(path) == FileKind::Xls ? 65536 : kCalcRows;
}

QString WorksheetRowsText(const QString& path)
{
    // For a name like "book.dat" this says 65,536, while WorksheetRowsOf gives 1048576.
    const FileKind kind = KindByName(path);
    if (kind != FileKind::Xlsx && kind != FileKind::Ods)
        return QStringLiteral("an .xls workbook has 65,536 rows");
    return QStringLiteral("an %1 workbook has %2 rows").arg(ExtensionText(path), QLocale(QLocale::English).toString(WorksheetRowsOf(path)));
}

bool IsWorkbookName(const QString& path)
{
    const FileKind kind = KindByName(path);
    return kind == FileKind::Xls || kind == FileKind::Xlsx || kind == FileKind::Ods;
}

QString ForeignKind(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = HeadOf(file);
    if (head.isEmpty())
        return QStringLiteral("the file is empty");
    const QString expected = ExtensionText(path);
    const FileKind content = KindOf(file, head);
    // KindOf answers Xls for every OLE2 container without an encrypted package, so nothing more
    // definite is said here.
    if (content == FileKind::Xls)
        return {};
    // Must precede the wording below, which would otherwise say that an .xlsx is not an .xlsx.
    if (content != FileKind::Other && content == KindByName(path))
        return DamagedText(path);
    const QString what = content != FileKind::Other ? KindText(content) : OtherContentText(head);
    if (what.isEmpty())
        return {};
    return QStringLiteral("the file is %1, not an %2 workbook").arg(what, expected);
}

QString DamagedText(const QString& path)
{
    return QStringLiteral("the file is damaged: it is not a readable %1 workbook").arg(ExtensionText(path));
}

QString FormatMismatch(const QString& path)
{
    const FileKind named = KindByName(path);
    if (named != FileKind::Xls && named != FileKind::Xlsx && named != FileKind::Ods)
        return {};
    QFile file(path);
    // isFile comes first, so a folder or a named pipe, whose opening could block, is never opened.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = HeadOf(file);
    // An empty file has no format to lose, so it counts as no mismatch.
    if (head.isEmpty())
        return {};
    const FileKind content = KindOf(file, head);
    if (content == named)
        return {};
    // Content of no kind we know is left to the load, which fails on it.
    return content != FileKind::Other ? KindText(content) : OtherContentText(head);
}

QString FormatMismatchProblem(const QString& path)
{
    const QString what = FormatMismatch(path);
    if (what.isEmpty())
        return {};
    // One arg call fills all three places in a single pass, so a "%2" within the path stays as it
    // is.
    return QStringLiteral("The file %1 is named %2 but is %3: nothing is written into it, because saving it "
                          "would change its format.")
        .arg(path, ExtensionText(path), what);
}

} // namespace office
