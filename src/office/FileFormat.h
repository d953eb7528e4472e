#pragma once

// The office's filters for a workbook's file, and its URL.

#include "office/FileKinds.h"

#include <com/sun/star/beans/PropertyValue.hpp>

#include <QString>
#include <vector>

namespace office {

// The filter and its options for writing a file, by its extension: .csv as
// UTF-8 comma separated text, .xlsx as Excel 2007-365, .ods as OpenDocument,
// everything else as Excel 97-2003.
std::vector<css::beans::PropertyValue> FilterFor(const QString& path);

// The filter for loading: the format the content shows when it is a workbook
// of one of the three kinds (so a name that lies is still read), else
// FilterFor; none for an encrypted .xlsx, which the office's detection opens.
std::vector<css::beans::PropertyValue> LoadFilterFor(const QString& path);

rtl::OUString FileUrl(const QString& path);

} // namespace office
