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

// The workbook at path read by its native reader, held by a connection of
// its own as the office's would hold it (Open of that path, WorkbookByName and
// WorkbookByIndex find it; nothing else can be opened or added). Null when no
// native reader reads the file faithfully: the office is to load it.
std::unique_ptr<office::Application> OpenNatively(const QString& path);

// Whether a native reader takes such a file at all (it may still hand it
// over once it reads it).
bool MayReadNatively(const QString& path);

// Tests of the office's own path turn native reading off (every load then
// goes to the office), and on again.
void SetNativeReading(bool on);

} // namespace readers
