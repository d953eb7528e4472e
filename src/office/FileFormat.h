#pragma once

// What a workbook's file is to the office: its filter by the file's name, its
// URL, and what a file the office cannot load as a workbook is instead.

#include <com/sun/star/beans/PropertyValue.hpp>

#include <QString>
#include <vector>

namespace office {

bool IsCsv(const QString& path);

// The filter and its options for a file, by its extension: .csv as UTF-8
// comma separated text, everything else as Excel 97-2003.
std::vector<css::beans::PropertyValue> FilterFor(const QString& path);

rtl::OUString FileUrl(const QString& path);

// What a file the office could not load as an .xls workbook is instead, by
// its first bytes, when it is a kind users mistake for one (a workbook saved
// in a newer format, a web page or a text export named .xls); "" otherwise.
QString ForeignKind(const QString& path);

} // namespace office
