#include "office/FileFormat.h"

#include "office/UnoCall.h"
#include "office/UnoText.h"

#include <com/sun/star/beans/PropertyValue.hpp>

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <vector>

using namespace com::sun::star;
using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;

namespace office {

bool IsCsv(const QString& path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0;
}

// The filter and its options for a file, by its extension: .csv as UTF-8
// comma separated text, everything else as Excel 97-2003.
std::vector<beans::PropertyValue> FilterFor(const QString& path)
{
    if (IsCsv(path))
        return {Property("FilterName", Any(rtl::OUString("Text - txt - csv (StarCalc)"))),
                Property("FilterOptions", Any(rtl::OUString("44,34,76,1")))};
    return {Property("FilterName", Any(rtl::OUString("MS Excel 97")))};
}

rtl::OUString FileUrl(const QString& path)
{
    // Percent-encoded: a blank, "#", "%" or "?" in a name is part of the path, never URL syntax.
    return ToOUString(QString::fromLatin1(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded()));
}

// What a file the office could not load as an .xls workbook is instead, by
// its first bytes, when it is a kind users mistake for one (a workbook saved
// in a newer format, a web page or a text export named .xls); "" otherwise.
QString ForeignKind(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = file.read(64 * 1024);
    if (head.isEmpty())
        return QStringLiteral("the file is empty");
    if (head.startsWith("PK\x03\x04")) {
        if (head.contains("application/vnd.oasis.opendocument.spreadsheet"))
            return QStringLiteral("the file is an OpenDocument spreadsheet (.ods), not an .xls workbook");
        if (head.contains("xl/"))
            return QStringLiteral("the file is an Excel 2007 or later workbook (.xlsx), not an .xls workbook");
        return {};
    }
    if (head.contains('\0'))
        return {};
    const QByteArray lower = head.toLower();
    if (lower.contains("<html") || lower.contains("<table") || lower.contains("<!doctype html"))
        return QStringLiteral("the file is a web page (HTML), not an .xls workbook");
    if (head.contains('\t'))
        return QStringLiteral("the file is tab-separated text, not an .xls workbook");
    return {};
}

} // namespace office
