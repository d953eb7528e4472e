#pragma once

// Workbooks read without the office: one reader per format (readers/xls,
// readers/xlsx, readers/ods), each presenting a file through the interface the
// data layer uses for the office (office/Automation.h), read-only. A reader
// that meets anything it does not read faithfully says so, and the office
// reads the file instead.

#include "office/Automation.h"
#include "office/WorkbookContainer.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <stdexcept>

namespace readers {

// The file is not one this reader reads exactly as the office would (encrypted,
// an older format, damaged, a feature it does not know, past a bound): the
// office is asked instead, and its message is the one the user sees.
class ENotNative : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A number as a workbook's XML stores it, read exactly (the shortest text that
// gives the double, as the office reads it); ENotNative for any other text.
double ExactNumber(QStringView text);

// Goes on only for a zip container that the office's own check before a load
// accepts; otherwise ENotNative, since what the office refuses or cannot
// read is its to say (an encrypted .xlsx is an OLE2 file, for one).
void RequireZipContainer(const QString& path);

// The same, giving the container checked: the parts named in readNext are
// left out of the check, since the reader reads them at once from it (it must,
// and refuse what it cannot parse), so that they are inflated only once.
std::unique_ptr<office::WorkbookContainer> OpenZipContainer(const QString& path, const QStringList& readNext);

} // namespace readers
