#pragma once

// Which native reader reads a file: one a workbook format, by the name's
// extension (any letter case). The reader itself refuses content that is not
// its format (ENotNative), and the office reads such a file by its content.

#include "readers/NativeReader.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace readers {

using NativeOpen = std::unique_ptr<office::Workbook> (*)(const QString& path);

// Null for a file no native reader reads (a .csv, a name of no workbook format).
NativeOpen NativeOpenerFor(const QString& path);

// The extensions with a native reader, lower case ("xls").
QStringList NativeExtensions();

} // namespace readers
