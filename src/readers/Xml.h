#pragma once

// The XML parts of a workbook's container, parsed as they inflate: no DTD
// is taken (so no entity is declared, expanded or fetched), and the nesting,
// the attributes of an element and the text of a cell are bounded. Anything
// else ends in ENotNative, so that the office reads (or refuses) the file.

#include "office/WorkbookContainer.h"

#include <QXmlStreamReader>

#include <functional>

namespace readers {

struct XmlBounds {
    static constexpr int kMaxDepth = 128;
    static constexpr int kMaxAttributes = 256;
    // Characters in one cell's text (the office keeps 32,767 in Excel's files).
    static constexpr qsizetype kMaxText = 1 << 20;
};

// Calls token for every token of the part after StartDocument; throws
// ENotNative on a DTD, an error of the XML, a bound, or a damaged part.
void ParseXmlPart(office::WorkbookContainer& container, const QString& part,
                  const std::function<void(QXmlStreamReader&)>& token);

// Appends the text to what a cell holds, within kMaxText.
void AppendText(QString& to, QStringView text);

} // namespace readers
