#include "office/FileFormat.h"

#include "office/UnoCall.h"
#include "office/UnoText.h"

#include <com/sun/star/beans/PropertyValue.hpp>

#include <QFileInfo>
#include <QUrl>

#include <vector>

using namespace com::sun::star;
using css::uno::Any;

namespace office {

namespace {

std::vector<beans::PropertyValue> FilterOf(FileKind kind)
{
    switch (kind) {
    case FileKind::Csv:
        return {Property("FilterName", Any(rtl::OUString("Text - txt - csv (StarCalc)"))),
                Property("FilterOptions", Any(rtl::OUString("44,34,76,1")))};
    case FileKind::Xlsx:
        return {Property("FilterName", Any(rtl::OUString("Calc MS Excel 2007 XML")))};
    case FileKind::Ods:
        return {Property("FilterName", Any(rtl::OUString("calc8")))};
    default:
        return {Property("FilterName", Any(rtl::OUString("MS Excel 97")))};
    }
}

} // namespace

std::vector<beans::PropertyValue> FilterFor(const QString& path)
{
    return FilterOf(KindByName(path));
}

std::vector<beans::PropertyValue> LoadFilterFor(const QString& path)
{
    const FileKind named = KindByName(path);
    // An .xls name is read as Excel 97-2003 only, as it always was: what it
    // holds instead is named by ForeignKind when the load fails.
    if (named == FileKind::Xls || named == FileKind::Csv)
        return FilterOf(named);
    const FileKind content = KindByContent(path);
    // An encrypted .xlsx is found by the office's own detection only, which
    // then asks for the password: no filter is forced on it.
    if (content == FileKind::Xlsx && IsOle2File(path))
        return {};
    return FilterOf(content == FileKind::Other ? named : content);
}

rtl::OUString FileUrl(const QString& path)
{
    // Percent-encoded: a blank, "#", "%" or "?" in a name is part of the path, never URL syntax.
    return ToOUString(QString::fromLatin1(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded()));
}

} // namespace office
