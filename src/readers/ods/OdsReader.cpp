#include "readers/ods/OdsReader.h"

#include "office/WorkbookContainer.h"
#include "readers/NativeReader.h"
#include "readers/ReadOnlyBook.h"
#include "readers/Xml.h"

#include <QDate>
#include <QFile>
#include <QHash>
#include <QRegularExpression>

#include <charconv>
#include <vector>

namespace readers::ods {

namespace {

const QString kTable = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
const QString kOffice = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
const QString kText = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
const QString kCalcExt = QStringLiteral("urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0");

constexpr qint64 kMaxRow = 1048576;
constexpr qint64 kMaxColumn = 16384;

[[noreturn]] void NotNative(const QString& why)
{
    throw ENotNative(why.toStdString());
}

// "2024-01-15" or "2024-01-15T12:30:00.5" as days since the null date.
double DateSerial(QStringView text, const QDate& nullDate)
{
    static const QRegularExpression form(QStringLiteral("^(-?\\d{4,})-(\\d\\d)-(\\d\\d)(?:T(\\d\\d):(\\d\\d):(\\d\\d(?:\\.\\d+)?))?$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        NotNative(QStringLiteral("a date the reader does not know"));
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid())
        NotNative(QStringLiteral("a date that is no date"));
    double days = double(nullDate.daysTo(date));
    if (m.hasCaptured(4))
        days += (m.captured(4).toInt() * 3600 + m.captured(5).toInt() * 60 + ExactNumber(m.captured(6))) / 86400.0;
    return days;
}

// "PT12H30M15.5S" (or "-P1DT2H") as a fraction of a day.
double Duration(QStringView text)
{
    static const QRegularExpression form(QStringLiteral("^(-)?P(?:(\\d+)D)?(?:T(?:(\\d+)H)?(?:(\\d+)M)?(?:(\\d+(?:\\.\\d+)?)S)?)?$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        NotNative(QStringLiteral("a time the reader does not know"));
    // Summed as the office's import sums them (days as hours, then each
    // part as a fraction of a day), so that the last digit is its.
    const QString secondsText = m.captured(5);
    const qsizetype point = secondsText.indexOf(u'.');
    const double hours = m.captured(2).toDouble() * 24 + m.captured(3).toDouble();
    const double wholeSeconds = point < 0 ? secondsText.toDouble() : secondsText.left(point).toDouble();
    const double fraction = point < 0 ? 0 : ExactNumber(QStringLiteral("0") + secondsText.mid(point));
    double days = hours / 24;
    days += m.captured(4).toDouble() / (24 * 60);
    days += wholeSeconds / (24 * 60 * 60);
    days += fraction / (24 * 60 * 60);
    return m.captured(1).isEmpty() ? days : -days;
}

qint64 Repeat(const QXmlStreamAttributes& a, const char* name)
{
    const QStringView v = a.value(kTable, QLatin1String(name));
    if (v.isEmpty())
        return 1;
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    if (!ok || n < 1)
        NotNative(QStringLiteral("a repeat count that is no count"));
    return n;
}

struct Sheet {
    QString name;
    std::shared_ptr<SheetCells> cells;
    // Why the office reads this worksheet itself ("" when it need not).
    QString handOver;
    // The last row something the office may count into the used area reaches.
    qint64 lastFormatted = 0;
};

const QString kStyle = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:style:1.0");
const QString kFo = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0");

// The cell styles, named and automatic: whether a cell of each shows
// something, a border, a fill or a shadow, of its own or of a style it
// inherits; the office counts such a cell into the used area even when it
// holds nothing.
class CellStyles {
public:
    // Takes a style:style element of the table-cell family, or the
    // properties of the last one taken.
    void Token(QXmlStreamReader& xml)
    {
        if (xml.tokenType() != QXmlStreamReader::StartElement || xml.namespaceUri() != kStyle)
            return;
        const QXmlStreamAttributes a = xml.attributes();
        if (xml.name() == u"style" || xml.name() == u"default-style") {
            m_current.clear();
            if (a.value(kStyle, QLatin1String("family")) != u"table-cell")
                return;
            m_current = xml.name() == u"default-style" ? QStringLiteral("\n default") : a.value(kStyle, QLatin1String("name")).toString();
            m_styles[m_current] = Entry{false, a.value(kStyle, QLatin1String("parent-style-name")).toString()};
        } else if (xml.name() == u"table-cell-properties" && !m_current.isEmpty()) {
            bool shows = false;
            for (const QXmlStreamAttribute& p : a) {
                const QStringView v = p.value();
                if (p.namespaceUri() == kFo && p.name() == u"background-color")
                    shows = shows || (v != u"transparent" && !v.isEmpty());
                else if ((p.namespaceUri() == kFo && p.name().startsWith(u"border"))
                         || (p.namespaceUri() == kStyle && (p.name().startsWith(u"diagonal") || p.name() == u"shadow")))
                    shows = shows || (v != u"none" && !v.isEmpty());
            }
            m_styles[m_current].shows = m_styles[m_current].shows || shows;
        }
    }

    // A style the file does not define counts as shown; none, or the
    // default one, as what the default style shows.
    bool Shows(QStringView name) const
    {
        QString at = name.isEmpty() || name == u"Default" ? QString() : name.toString();
        for (int depth = 0; depth < 32 && !at.isEmpty(); ++depth) {
            const auto it = m_styles.constFind(at);
            if (it == m_styles.constEnd())
                return true;
            if (it->shows)
                return true;
            at = it->parent == u"Default" ? QString() : it->parent;
        }
        return !at.isEmpty() || DefaultShows();
    }

    bool DefaultShows() const
    {
        for (const QString& name : {QStringLiteral("Default"), QStringLiteral("\n default")}) {
            const auto it = m_styles.constFind(name);
            if (it != m_styles.constEnd() && it->shows)
                return true;
        }
        return false;
    }

private:
    struct Entry {
        bool shows;
        QString parent;
    };
    QHash<QString, Entry> m_styles;
    QString m_current;
};

std::vector<Sheet> ReadContent(office::WorkbookContainer& zip, CellStyles& styles)
{
    auto IsFormat = [&](QStringView style) { return !style.isEmpty() && styles.Shows(style); };
    std::vector<Sheet> sheets;
    QDate nullDate(1899, 12, 30);
    int tableDepth = 0;
    qint64 row = 0;        // rows before the current one
    qint64 column = 0;     // columns before the current cell
    qint64 rowRepeat = 1;
    // The row being read, kept to repeat it.
    struct Pending {
        qint64 column;
        qint64 repeat;
        bool number;
        double value;
        QString text;
    };
    std::vector<Pending> rowCells;
    bool inRow = false;
    // The cell being read.
    bool inCell = false;
    qint64 cellRepeat = 1;
    QString type;
    QXmlStreamAttributes cellAttributes;
    QString text;
    int paragraphs = 0;
    int textDepth = 0;     // inside a text:p or text:h of the cell
    int skipDepth = 0;     // inside an annotation or a drawing
    bool annotated = false;
    QString rowStyle;      // the row's default cell style
    auto handOver = [&](const QString& why) {
        if (sheets.back().handOver.isEmpty())
            sheets.back().handOver = why;
    };
    auto endCell = [&] {
        Pending p{column, cellRepeat, false, 0, {}};
        bool any = true;
        const QXmlStreamAttributes& a = cellAttributes;
        const bool formula = !a.value(kTable, QLatin1String("formula")).isEmpty();
        Sheet& sheet = sheets.back();
        if (formula) {
            // A matrix's formula stands in its first cell; every cell of it holds a result.
            const qint64 rows = std::max<qint64>(1, Repeat(a, "number-matrix-rows-spanned"));
            const qint64 columns = std::max<qint64>(1, Repeat(a, "number-matrix-columns-spanned"));
            const qint64 lastRow = row + std::max(rowRepeat, rows);
            const qint64 lastColumn = column + std::max(cellRepeat, columns);
            if (lastRow <= kMaxRow && lastColumn <= kMaxColumn)
                sheet.cells->MarkFormulas(int(row + 1), int(column + 1), int(lastRow), int(lastColumn));
        }
        // Merged cells reach down their span.
        const qint64 spanned = Repeat(a, "number-rows-spanned");
        if (spanned > 1)
            sheet.lastFormatted = std::max(sheet.lastFormatted, row + rowRepeat + spanned - 1);
        if (annotated)
            sheet.lastFormatted = std::max(sheet.lastFormatted, row + rowRepeat);
        if (a.value(kCalcExt, QLatin1String("value-type")) == u"error") {
            // The office shows an error result (a formula's, or of a cell of
            // its matrix) as the text the file shows.
            p.text = text;
        } else if (type == u"float" || type == u"percentage" || type == u"currency") {
            p.number = true;
            p.value = ExactNumber(a.value(kOffice, QLatin1String("value")));
            // A formula's truth value is kept as 1 or 0 shown as TRUE or
            // FALSE; whether the office shows the number or the word depends
            // on the format it gives the cell, so it reads such a file.
            if (formula && (p.value == 0 || p.value == 1) && (text == u"TRUE" || text == u"FALSE"))
                NotNative(QStringLiteral("a formula's truth value"));
        } else if (type == u"date") {
            p.number = true;
            p.value = DateSerial(a.value(kOffice, QLatin1String("date-value")), nullDate);
        } else if (type == u"time") {
            p.number = true;
            p.value = Duration(a.value(kOffice, QLatin1String("time-value")));
        } else if (type == u"boolean") {
            const QStringView v = a.value(kOffice, QLatin1String("boolean-value"));
            if (v != u"true" && v != u"false")
                NotNative(QStringLiteral("a truth value is neither true nor false"));
            if (formula) {
                NotNative(QStringLiteral("a formula's truth value"));
            } else {
                p.number = true;
                p.value = v == u"true" ? 1 : 0;
            }
        } else if (type == u"string") {
            p.text = a.hasAttribute(kOffice, QLatin1String("string-value"))
                ? a.value(kOffice, QLatin1String("string-value")).toString()
                : text;
        } else if (type.isEmpty()) {
            // A formula's empty text is written with no type.
            if (formula && paragraphs == 0)
                NotNative(QStringLiteral("a formula holds no result"));
            if (paragraphs == 0)
                any = false;
            p.text = text;
        } else {
            NotNative(QStringLiteral("a cell of type %1").arg(type));
        }
        if (any && (p.number || !p.text.isEmpty() || formula))
            rowCells.push_back(std::move(p));
        else if (IsFormat(a.value(kTable, QLatin1String("style-name"))) || IsFormat(rowStyle))
            // A formatted cell that holds nothing still counts for the office.
            sheet.lastFormatted = std::max(sheet.lastFormatted, row + rowRepeat);
        column += cellRepeat;
    };
    auto endRow = [&] {
        for (const Pending& p : rowCells) {
            if (row + rowRepeat > kMaxRow || p.column + p.repeat > kMaxColumn)
                NotNative(QStringLiteral("cells past the grid"));
            if (rowRepeat * p.repeat > kMaxCells - sheets.back().cells->CellCount())
                NotNative(QStringLiteral("more cells than the reader keeps"));
        }
        // A row's cells are stored row by row of the repeat, column after column.
        for (qint64 r = 0; r < rowRepeat && !rowCells.empty(); ++r)
            for (const Pending& p : rowCells)
                for (qint64 c = 0; c < p.repeat; ++c) {
                    const bool ok = p.number ? sheets.back().cells->SetNumber(int(row + r + 1), int(p.column + c + 1), p.value)
                                             : sheets.back().cells->SetText(int(row + r + 1), int(p.column + c + 1), p.text);
                    if (!ok)
                        NotNative(QStringLiteral("a cell past the bounds"));
                }
        row += rowRepeat;
        rowCells.clear();
    };
    ParseXmlPart(zip, QStringLiteral("content.xml"), [&](QXmlStreamReader& xml) {
        const QStringView name = xml.name();
        const bool isTable = xml.namespaceUri() == kTable;
        switch (xml.tokenType()) {
        case QXmlStreamReader::StartElement: {
            if (skipDepth > 0) {
                ++skipDepth;
                return;
            }
            if (isTable && name == u"null-date") {
                const QStringView v = xml.attributes().value(kTable, QLatin1String("date-value"));
                nullDate = QDate::fromString(v.toString(), Qt::ISODate);
                if (!nullDate.isValid())
                    NotNative(QStringLiteral("a null date that is no date"));
                return;
            }
            if (isTable && name == u"table") {
                if (++tableDepth > 1)
                    NotNative(QStringLiteral("a table inside a table"));
                const QString sheetName = xml.attributes().value(kTable, QLatin1String("name")).toString();
                for (const Sheet& s : sheets)
                    if (sheetName.isEmpty() || s.name.compare(sheetName, Qt::CaseInsensitive) == 0)
                        NotNative(QStringLiteral("a worksheet's name is empty or given twice"));
                sheets.push_back(Sheet{sheetName, std::make_shared<SheetCells>(), QString(), 0});
                row = 0;
                return;
            }
            if (tableDepth == 0) {
                styles.Token(xml);
                return;
            }
            if (inCell) {
                if (xml.namespaceUri() == kOffice && name == u"annotation") {
                    skipDepth = 1;
                    annotated = true;
                    // A note shown has a box whose extent the office works out.
                    if (xml.attributes().value(kOffice, QLatin1String("display")) == u"true")
                        handOver(QStringLiteral("a note shown on the worksheet"));
                } else if (xml.namespaceUri().startsWith(u"urn:oasis:names:tc:opendocument:xmlns:drawing")) {
                    skipDepth = 1;
                    handOver(QStringLiteral("a shape, whose extent the office works out"));
                } else if (xml.namespaceUri() == kText && (name == u"p" || name == u"h") && textDepth == 0) {
                    if (paragraphs++ > 0)
                        AppendText(text, u"\n");
                    textDepth = 1;
                } else if (textDepth > 0) {
                    ++textDepth;
                    if (xml.namespaceUri() == kText && name == u"s") {
                        const QStringView c = xml.attributes().value(kText, QLatin1String("c"));
                        const int n = c.isEmpty() ? 1 : c.toInt();
                        if (n < 1 || n > XmlBounds::kMaxText)
                            NotNative(QStringLiteral("a run of spaces past the bound"));
                        AppendText(text, QString(n, u' '));
                    }
                    // A tab or a line break within a paragraph: the office's cell text leaves them out.
                }
                return;
            }
            if (isTable && name == u"shapes") {
                skipDepth = 1;
                handOver(QStringLiteral("a shape, whose extent the office works out"));
                return;
            }
            if (isTable && name == u"table-column") {
                if (IsFormat(xml.attributes().value(kTable, QLatin1String("default-cell-style-name"))))
                    handOver(QStringLiteral("a column formatted whole"));
                return;
            }
            if (isTable && name == u"table-row") {
                inRow = true;
                column = 0;
                rowStyle = xml.attributes().value(kTable, QLatin1String("default-cell-style-name")).toString();
                rowRepeat = Repeat(xml.attributes(), "number-rows-repeated");
                if (rowRepeat > kMaxRow)
                    rowRepeat = kMaxRow + 1;
                return;
            }
            if (inRow && isTable && (name == u"table-cell" || name == u"covered-table-cell")) {
                inCell = true;
                cellAttributes = xml.attributes();
                cellRepeat = std::min<qint64>(Repeat(cellAttributes, "number-columns-repeated"), kMaxColumn + 1);
                type = cellAttributes.value(kOffice, QLatin1String("value-type")).toString();
                text.clear();
                paragraphs = 0;
                textDepth = 0;
                annotated = false;
            }
            return;
        }
        case QXmlStreamReader::EndElement:
            if (skipDepth > 0) {
                --skipDepth;
                return;
            }
            if (inCell) {
                if (textDepth > 0) {
                    --textDepth;
                } else if (isTable && (name == u"table-cell" || name == u"covered-table-cell")) {
                    inCell = false;
                    endCell();
                }
                return;
            }
            if (isTable && name == u"table-row" && inRow) {
                inRow = false;
                endRow();
            } else if (isTable && name == u"table") {
                --tableDepth;
                Sheet& sheet = sheets.back();
                if (sheet.lastFormatted > sheet.cells->UsedRows())
                    handOver(QStringLiteral("formatting, merged cells or a note below the last cell of data"));
            }
            return;
        case QXmlStreamReader::Characters:
            if (inCell && textDepth > 0 && skipDepth == 0)
                AppendText(text, xml.text());
            return;
        default:
            return;
        }
    });
    return sheets;
}

} // namespace

std::unique_ptr<office::Workbook> Open(const QString& path)
{
    // content.xml (the whole of the cells) and styles.xml are inflated once, for the check and the reading.
    const std::unique_ptr<office::WorkbookContainer> container =
        OpenZipContainer(path, {QStringLiteral("content.xml"), QStringLiteral("styles.xml")});
    office::WorkbookContainer& zip = *container;
    auto whole = [&](const QString& part) {
        try {
            return zip.ReadAll(part);
        } catch (const office::EContainerRefused& e) {
            throw ENotNative(e.what());
        }
    };
    if (!zip.Has(QStringLiteral("mimetype")) || whole(QStringLiteral("mimetype")).trimmed() != "application/vnd.oasis.opendocument.spreadsheet")
        NotNative(QStringLiteral("no OpenDocument spreadsheet"));
    if (zip.Has(QStringLiteral("META-INF/manifest.xml")) && whole(QStringLiteral("META-INF/manifest.xml")).contains("encryption-data"))
        NotNative(QStringLiteral("an encrypted spreadsheet"));
    if (!zip.Has(QStringLiteral("content.xml")))
        NotNative(QStringLiteral("no content"));
    CellStyles styles;
    if (zip.Has(QStringLiteral("styles.xml")))
        ParseXmlPart(zip, QStringLiteral("styles.xml"), [&](QXmlStreamReader& xml) { styles.Token(xml); });
    auto sheets = std::make_shared<std::vector<Sheet>>(ReadContent(zip, styles));
    // A default style that shows would reach every cell of every worksheet.
    if (styles.DefaultShows())
        NotNative(QStringLiteral("the default cell style shows a border or a fill"));
    if (sheets->empty())
        NotNative(QStringLiteral("no worksheet"));
    QStringList names;
    // A name the office does not take as it stands is one it changes or drops.
    static const QRegularExpression refused(QStringLiteral("[\\[\\]:*?/\\\\]|^'|'$"));
    for (const Sheet& s : *sheets) {
        if (s.name.contains(refused))
            NotNative(QStringLiteral("a worksheet name the office does not take as it stands"));
        names << s.name;
    }
    return std::make_unique<ReadOnlyBook>(path, names, [sheets](int index) {
        const Sheet& sheet = (*sheets)[size_t(index)];
        if (!sheet.handOver.isEmpty())
            NotNative(sheet.handOver);
        return sheet.cells;
    });
}

bool IsFormula(office::Worksheet* sheet, int row, int column)
{
    const SheetCells* cells = CellsOf(sheet);
    return cells && cells->IsFormula(row, column);
}

} // namespace readers::ods
