#include "readers/NativeReaders.h"

#include "readers/xls/XlsReader.h"

#include <QFileInfo>

#include <iterator>

namespace readers {

namespace {

struct Entry {
    const char* extension;
    NativeOpen open;
};

const Entry kReaders[] = {
    {"xls", &xls::Open},
};

} // namespace

NativeOpen NativeOpenerFor(const QString& path)
{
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

} // namespace readers
