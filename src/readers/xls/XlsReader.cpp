#include "readers/xls/XlsReader.h"

#include "toolkit/NumberText.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace readers::xls {

namespace {

// Record kinds read; everything else is stepped over.
enum : uint16_t {
    rtFormula = 0x0006,
    rtEof = 0x000A,
    rtNote = 0x001C,
    rtDateMode = 0x0022,
    rtFilePass = 0x002F,
    rtContinue = 0x003C,
    rtObj = 0x005D,
    rtColInfo = 0x007D,
    rtBoundSheet = 0x0085,
    rtMulRk = 0x00BD,
    rtMulBlank = 0x00BE,
    rtRString = 0x00D6,
    rtXf = 0x00E0,
    rtMergedCells = 0x00E5,
    rtMsoDrawing = 0x00EC,
    rtSst = 0x00FC,
    rtLabelSst = 0x00FD,
    rtTxo = 0x01B6,
    rtBlank = 0x0201,
    rtNumber = 0x0203,
    rtLabel = 0x0204,
    rtBoolErr = 0x0205,
    rtString = 0x0207,
    rtRow = 0x0208,
    rtRk = 0x027E,
    rtBof = 0x0809,
};

constexpr uint16_t kBiff8 = 0x0600;
constexpr uint16_t kGlobals = 0x0005;
constexpr uint16_t kWorksheet = 0x0010;
constexpr uint16_t kMacroSheet = 0x0040;

// Calc's grid, which the office's cell calls check.
constexpr int kCalcRows = 1048576;
constexpr int kCalcColumns = 16384;

[[noreturn]] void NotNative(const char* why)
{
    throw ENotNative(why);
}

uint16_t U16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

uint32_t U32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

double F64(const uint8_t* p)
{
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | p[i];
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

double RkValue(uint32_t rk)
{
    double v;
    if (rk & 2) {
        v = double(int32_t(rk) >> 2);
    } else {
        const uint64_t bits = uint64_t(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&v, &bits, sizeof v);
    }
    return (rk & 1) ? v / 100 : v;
}

// Excel's error codes as the office shows them.
QString ErrorText(uint8_t code)
{
    switch (code) {
    case 0x00: return QStringLiteral("#NULL!");
    case 0x07: return QStringLiteral("#DIV/0!");
    case 0x0F: return QStringLiteral("#VALUE!");
    case 0x17: return QStringLiteral("#REF!");
    case 0x1D: return QStringLiteral("#NAME?");
    case 0x24: return QStringLiteral("#NUM!");
    case 0x2A: return QStringLiteral("#N/A");
    default: NotNative("an error code the reader does not know");
    }
}

// One record with its CONTINUE records: the data joined, and where each
// continuation began (a string's characters restart there with a flags byte).
struct Record {
    uint16_t type = 0;
    std::vector<uint8_t> data;
    std::vector<size_t> starts;
};

class Stream {
public:
    explicit Stream(const QByteArray& bytes) : m_p(reinterpret_cast<const uint8_t*>(bytes.constData())), m_size(size_t(bytes.size())) {}

    void Seek(size_t pos)
    {
        if (pos >= m_size)
            NotNative("a worksheet lies outside the workbook stream");
        m_pos = pos;
    }

    bool AtEnd() const { return m_pos + 4 > m_size; }

    // The next record alone; its data stays in the stream.
    uint16_t Next(const uint8_t*& data, uint16_t& length)
    {
        if (AtEnd())
            NotNative("the workbook stream ends without its end record");
        const uint16_t type = U16(m_p + m_pos);
        length = U16(m_p + m_pos + 2);
        if (m_pos + 4 + length > m_size)
            NotNative("a record runs past the end of the workbook stream");
        data = m_p + m_pos + 4;
        m_pos += 4 + size_t(length);
        return type;
    }

    // The CONTINUE records that follow, appended to `record`.
    void Continues(Record& record)
    {
        while (!AtEnd() && U16(m_p + m_pos) == rtContinue) {
            const uint8_t* data;
            uint16_t length;
            Next(data, length);
            record.starts.push_back(record.data.size());
            record.data.insert(record.data.end(), data, data + length);
        }
    }

private:
    const uint8_t* m_p;
    size_t m_size;
    size_t m_pos = 0;
};

// Reads a record's data, strings split over CONTINUE records included.
class Reader {
public:
    explicit Reader(const Record& r) : m_p(r.data.data()), m_size(r.data.size()), m_starts(&r.starts) {}
    Reader(const uint8_t* data, size_t length) : m_p(data), m_size(length) {}

    size_t Left() const { return m_size - m_pos; }

    void Need(size_t n) const
    {
        if (Left() < n)
            NotNative("a record is shorter than its content");
    }

    uint8_t U8()
    {
        Need(1);
        return m_p[m_pos++];
    }
    uint16_t U16v()
    {
        Need(2);
        const uint16_t v = U16(m_p + m_pos);
        m_pos += 2;
        return v;
    }
    uint32_t U32v()
    {
        Need(4);
        const uint32_t v = U32(m_p + m_pos);
        m_pos += 4;
        return v;
    }
    void Skip(size_t n)
    {
        Need(n);
        m_pos += n;
    }

    size_t Position() const { return m_pos; }
    void Seek(size_t pos)
    {
        if (pos > m_size)
            NotNative("a record is shorter than its content");
        m_pos = pos;
    }

    // Passes over a string as String reads it, with the same checks; its length.
    uint32_t SkipString(bool shortLength)
    {
        return Characters(shortLength, [](uint32_t) {}, [](const uint8_t*, size_t, size_t, uint32_t) {});
    }

    // An XLUnicodeString (length on 16 bits) or its short form (8 bits).
    QString String(bool shortLength)
    {
        QString text;
        char16_t* out = nullptr;
        Characters(
            shortLength,
            [&](uint32_t count) {
                text.resize(qsizetype(std::min<size_t>(count, Left())));
                out = reinterpret_cast<char16_t*>(text.data());
            },
            [&](const uint8_t* p, size_t run, size_t width, uint32_t done) {
                if (width == 2)
                    for (size_t k = 0; k < run; ++k)
                        out[done + k] = char16_t(U16(p + 2 * k));
                else
                    for (size_t k = 0; k < run; ++k)
                        out[done + k] = char16_t(p[k]);
            });
        return text;
    }

private:
    // A string's characters, run by run between CONTINUE records: `begin` is
    // told the count, `run` each run's bytes; its rich-text and phonetic
    // blocks are passed over. The count.
    template <typename Begin, typename Run>
    uint32_t Characters(bool shortLength, Begin begin, Run run)
    {
        const uint32_t count = shortLength ? U8() : U16v();
        uint8_t flags = U8();
        uint16_t runs = 0;
        uint32_t extra = 0;
        if (flags & 0x08)
            runs = U16v();
        if (flags & 0x04)
            extra = U32v();
        begin(count);
        uint32_t done = 0;
        while (done < count) {
            // A CONTINUE record starts a new run with its own flags byte.
            if (done > 0 && AtContinueStart())
                flags = U8();
            const size_t width = (flags & 0x01) ? 2 : 1;
            const size_t length = RunLength(count - done, width);
            run(m_p + m_pos, length, width, done);
            m_pos += length * width;
            done += uint32_t(length);
        }
        Skip(size_t(runs) * 4);
        Skip(extra);
        return count;
    }

    bool AtContinueStart() const
    {
        return m_starts && std::binary_search(m_starts->begin(), m_starts->end(), m_pos);
    }
    // How many of `left` characters of `width` bytes follow before the next
    // CONTINUE record; at least one, or the record is too short.
    size_t RunLength(size_t left, size_t width) const
    {
        size_t run = std::min<size_t>(left, Left() / width);
        if (const size_t next = NextContinueStart(); next > m_pos)
            run = std::min(run, (next - m_pos + width - 1) / width);
        if (run == 0)
            Need(width);
        return run;
    }

    // The first CONTINUE start after the position; 0 when none.
    size_t NextContinueStart() const
    {
        if (!m_starts)
            return 0;
        const auto it = std::upper_bound(m_starts->begin(), m_starts->end(), m_pos);
        return it == m_starts->end() ? 0 : *it;
    }

    const uint8_t* m_p;
    size_t m_size;
    const std::vector<size_t>* m_starts = nullptr;
    size_t m_pos = 0;
};

// The shared strings, each made into text only when a cell's text is asked
// for: a run reads a few columns of a worksheet, often none of its texts.
class StringTable {
public:
    void Read(Record record)
    {
        m_record = std::move(record);
        Reader r(m_record);
        r.U32v(); // references in the workbook
        const uint32_t unique = r.U32v();
        // Each string takes at least three bytes: a count beyond the data is a lie.
        const size_t most = std::min<size_t>(unique, r.Left() / 3);
        m_offsets.reserve(most);
        m_empty.reserve(most);
        for (uint32_t i = 0; i < unique; ++i) {
            m_offsets.push_back(uint32_t(r.Position()));
            m_empty.push_back(r.SkipString(false) == 0);
        }
    }
    size_t Size() const { return m_offsets.size(); }
    bool IsEmpty(size_t index) const { return m_empty[index]; }
    const QString& Text(size_t index) const
    {
        if (m_texts.empty())
            m_texts.resize(m_offsets.size());
        QString& text = m_texts[index];
        if (text.isNull()) {
            Reader r(m_record);
            r.Seek(m_offsets[index]);
            text = r.String(false);
        }
        return text;
    }

private:
    Record m_record;
    std::vector<uint32_t> m_offsets;
    std::vector<bool> m_empty;
    mutable std::vector<QString> m_texts;
};

// 16 bytes a cell: a worksheet of 65,536 rows holds hundreds of thousands.
struct StoredCell {
    int32_t row : 31; // from 0
    uint32_t formula : 1; // the value is a formula's stored result
    int32_t text; // into the worksheet's texts; -1 for a number; -2 - n the shared string n
    double number;
};
static_assert(sizeof(StoredCell) == 16);

struct SheetEntry {
    QString name;
    uint32_t offset = 0;
    uint8_t type = 0; // 0 worksheet, 1 macro sheet, 2 chart, 6 VB module
};

// The XF records' one question here: does a cell of this format show
// something (a border or a fill), which makes the office count it as used.
struct Formats {
    std::vector<bool> visible;
    bool Visible(uint16_t xf) const { return xf < visible.size() ? bool(visible[xf]) : false; }
};

class XlsWorksheet : public office::Worksheet {
public:
    XlsWorksheet(QString name, std::vector<std::vector<StoredCell>> columns, std::vector<QString> texts,
                 std::shared_ptr<const StringTable> shared, int usedRows)
        : m_name(std::move(name)), m_columns(std::move(columns)), m_texts(std::move(texts)), m_shared(std::move(shared)),
          m_usedRows(usedRows), m_cursor(m_columns.size(), 0), m_shown(m_columns.size())
    {
    }

    QString Name() const override { return m_name; }

    QString Cell(int row, int column) override
    {
        const StoredCell* c = Find(row, column);
        if (!c)
            return {};
        if (c->text >= 0)
            return m_texts[size_t(c->text)];
        if (c->text <= -2)
            return m_shared->Text(size_t(-2 - int64_t(c->text)));
        // Fields are read many times over; a number's text is made once per separator.
        if (m_shownSeparator != DecimalSeparator()) {
            m_shownSeparator = DecimalSeparator();
            for (auto& texts : m_shown)
                texts.clear();
        }
        auto& texts = m_shown[size_t(column - 1)];
        if (texts.empty())
            texts.resize(m_columns[size_t(column - 1)].size());
        QString& shown = texts[size_t(c - m_columns[size_t(column - 1)].data())];
        if (shown.isNull())
            shown = FloatToStr(c->number);
        return shown;
    }

    bool Number(int row, int column, double& value) override
    {
        const StoredCell* c = Find(row, column);
        if (!c || c->text != -1)
            return false;
        value = c->number;
        return true;
    }

    bool IsEmpty(int row, int column) override
    {
        const StoredCell* c = Find(row, column);
        // A shared string's cell is never empty: the reader keeps none of an empty one.
        return !c || (c->text >= 0 && m_texts[size_t(c->text)].isEmpty());
    }

    bool IsFormula(int row, int column)
    {
        if (column < 1 || column > int(m_columns.size()))
            return false;
        const auto& cells = m_columns[column - 1];
        const auto it = std::lower_bound(cells.begin(), cells.end(), row - 1, [](const StoredCell& c, int v) { return c.row < v; });
        return it != cells.end() && it->row == row - 1 && it->formula;
    }

    void SetCell(int, int, const QString&) override { ReadOnly(); }
    void InsertRow(int) override { ReadOnly(); }
    void DeleteRow(int) override { ReadOnly(); }
    int UsedRows() override { return m_usedRows; }

private:
    const StoredCell* Find(int row, int column)
    {
        if (row < 1 || row > kCalcRows || column < 1 || column > kCalcColumns)
            throw office::EOleError(QStringLiteral("Cell (%1, %2) lies outside the worksheet").arg(row).arg(column));
        if (column > int(m_columns.size()))
            return nullptr;
        const auto& cells = m_columns[column - 1];
        // Reads go down a column: start looking where the last one ended.
        size_t& at = m_cursor[column - 1];
        const int r = row - 1;
        if (at >= cells.size() || cells[at].row > r)
            at = size_t(std::lower_bound(cells.begin(), cells.end(), r, [](const StoredCell& c, int v) { return c.row < v; })
                        - cells.begin());
        while (at < cells.size() && cells[at].row < r)
            ++at;
        if (at >= cells.size() || cells[at].row != r)
            return nullptr;
        return &cells[at];
    }

    [[noreturn]] void ReadOnly() const
    {
        throw office::EOleError(QStringLiteral("Unable to write to worksheet %1: the workbook was opened for reading only").arg(m_name));
    }

    QString m_name;
    std::vector<std::vector<StoredCell>> m_columns; // each sorted by row
    std::vector<QString> m_texts;
    std::shared_ptr<const StringTable> m_shared;
    int m_usedRows;
    std::vector<size_t> m_cursor;
    std::vector<std::vector<QString>> m_shown; // numbers' texts, by cell, made on first read
    QChar m_shownSeparator;
};

class XlsWorkbook : public office::Workbook {
public:
    XlsWorkbook(QString fileName, QByteArray stream) : m_fileName(std::move(fileName)), m_stream(std::move(stream))
    {
        ReadGlobals();
    }

    QString FileName() const override { return m_fileName; }
    int WorksheetCount() override { return int(m_listed.size()); }

    QString WorksheetName(int n) override
    {
        if (n < 1 || n > int(m_listed.size()))
            throw office::EOleError(QStringLiteral("The workbook %1 has no worksheet %2").arg(m_fileName).arg(n));
        return m_sheets[m_listed[n - 1]].name;
    }

    office::Worksheet* OpenWorksheet(const QString& name) override
    {
        for (auto& s : m_open)
            if (s->Name() == name)
                return s.get();
        for (size_t k : m_listed) {
            if (m_sheets[k].name == name) {
                m_open.push_back(ReadSheet(m_sheets[k]));
                return m_open.back().get();
            }
        }
        throw office::EOleError(QStringLiteral("The workbook %1 has no worksheet named %2").arg(m_fileName, name));
    }

    void AddWorksheet(const QString& name) override
    {
        throw office::EOleError(QStringLiteral("Unable to add worksheet %1 to %2: the workbook was opened for reading only").arg(name, m_fileName));
    }
    void Save() override { ReadOnlySave(); }
    void SaveAs(const QString&) override { ReadOnlySave(); }
    bool OutOfDate() override { return false; }
    void Close() override
    {
        m_open.clear();
        m_stream.clear();
        m_sheets.clear();
        m_listed.clear();
        m_sst.reset();
    }

private:
    [[noreturn]] void ReadOnlySave() const
    {
        throw office::EOleError(QStringLiteral("Unable to save %1: the workbook was opened for reading only").arg(m_fileName));
    }

    void ReadGlobals();
    void ReadSst(Stream& in, const uint8_t* data, uint16_t length);
    std::unique_ptr<XlsWorksheet> ReadSheet(const SheetEntry& entry);

    QString m_fileName;
    QByteArray m_stream;
    std::vector<SheetEntry> m_sheets;
    std::vector<size_t> m_listed; // the entries the office lists, in order
    std::shared_ptr<StringTable> m_sst = std::make_shared<StringTable>();
    Formats m_formats;
    std::vector<std::unique_ptr<XlsWorksheet>> m_open;
};

// The last row any shape of the worksheet's drawing reaches, from its client
// anchors (the cell of its bottom right corner); -1 without shapes.
int LastAnchoredRow(const std::vector<uint8_t>& drawing)
{
    int last = -1;
    size_t pos = 0;
    while (pos + 8 <= drawing.size()) {
        const uint16_t verInstance = U16(&drawing[pos]);
        const uint16_t type = U16(&drawing[pos + 2]);
        const uint32_t length = U32(&drawing[pos + 4]);
        pos += 8;
        if ((verInstance & 0x000F) == 0x000F)
            continue; // a container: its records follow
        if (length > drawing.size() - pos)
            NotNative("a damaged drawing");
        if (type == 0xF010) {
            // OfficeArtClientAnchorSheet: flags, col1, dx1, row1, dy1, col2, dx2, row2, dy2.
            if (length < 18)
                NotNative("a damaged drawing anchor");
            // The bottom edge may lie on the next row's top: counted to be safe.
            last = std::max(last, int(U16(&drawing[pos + 14])) + 1);
        }
        // A group's shapes lie within the group's own anchor.
        pos += length;
    }
    return last;
}

void CheckBof(const uint8_t* data, uint16_t length, uint16_t type, uint16_t expected)
{
    if (type != rtBof || length < 4)
        NotNative("no BIFF8 start record where one belongs");
    if (U16(data) != kBiff8)
        NotNative("a workbook older than Excel 97 (BIFF5 or before)");
    const uint16_t dt = U16(data + 2);
    if (expected != 0 && dt != expected)
        NotNative("a substream of another kind than its place says");
}

void XlsWorkbook::ReadGlobals()
{
    Stream in(m_stream);
    const uint8_t* data;
    uint16_t length;
    uint16_t type = in.Next(data, length);
    CheckBof(data, length, type, kGlobals);
    for (;;) {
        type = in.Next(data, length);
        if (type == rtEof)
            break;
        switch (type) {
        case rtFilePass:
            NotNative("the workbook is encrypted");
        case rtBof:
            NotNative("a substream inside the workbook's globals");
        case rtBoundSheet: {
            if (m_sheets.size() >= size_t(kMaxWorksheets))
                NotNative("more worksheets than the reader takes");
            Reader r(data, length);
            SheetEntry e;
            e.offset = r.U32v();
            r.U8(); // visibility: hidden worksheets are listed all the same
            e.type = r.U8();
            e.name = r.String(true);
            m_sheets.push_back(std::move(e));
            break;
        }
        case rtSst:
            ReadSst(in, data, length);
            break;
        case rtXf: {
            if (length < 20)
                NotNative("a cell format record too short");
            const uint32_t borders = U32(data + 10);
            const uint32_t more = U32(data + 14);
            const bool lines = (borders & 0xFFFF) != 0 || ((borders >> 30) && ((more >> 21) & 0xF));
            const bool fill = ((more >> 26) & 0x3F) != 0;
            m_formats.visible.push_back(lines || fill);
            break;
        }
        default:
            break;
        }
    }
    for (size_t k = 0; k < m_sheets.size(); ++k) {
        // Visual Basic modules are no sheets in the office.
        if (m_sheets[k].type != 6)
            m_listed.push_back(k);
    }
}

void XlsWorkbook::ReadSst(Stream& in, const uint8_t* data, uint16_t length)
{
    Record record;
    record.type = rtSst;
    record.data.assign(data, data + length);
    in.Continues(record);
    m_sst->Read(std::move(record));
}

std::unique_ptr<XlsWorksheet> XlsWorkbook::ReadSheet(const SheetEntry& entry)
{
    if (entry.type != 0 && entry.type != 1)
        NotNative("a chart sheet: its used area is its chart's");
    Stream in(m_stream);
    in.Seek(entry.offset);
    const uint8_t* data;
    uint16_t length;
    uint16_t type = in.Next(data, length);
    CheckBof(data, length, type, 0);
    const uint16_t dt = U16(data + 2);
    if (dt != kWorksheet && dt != kMacroSheet)
        NotNative("a sheet that holds no cells");

    // Cells in record order first, then split by column in one pass: growing
    // a vector per column would copy each of them over and over.
    std::vector<StoredCell> flat;
    static_assert(kMaxColumns <= 256, "a column must fit a byte");
    std::vector<uint8_t> flatColumns;
    {
        // At least 6 bytes a cell (MULRK); only the pages used are ever touched.
        const size_t estimate = std::min<size_t>((size_t(m_stream.size()) - entry.offset) / 6, size_t(1) << 22);
        flat.reserve(estimate);
        flatColumns.reserve(estimate);
    }
    std::vector<QString> texts;
    std::vector<uint8_t> drawing; // the worksheet's OfficeArt records, joined
    bool sorted = true;
    int lastData = -1;    // the last row with a cell of content, from 0
    int lastVisible = -1; // the last row a border or a fill shows in
    auto inGrid = [](int row, int column) {
        if (row >= kMaxRows || column >= kMaxColumns)
            NotNative("a cell outside an .xls worksheet");
    };
    bool formula = false;
    // The last row put in each column, to tell whether a column came in row order.
    std::vector<int> lastInColumn(kMaxColumns, -1);
    auto put = [&](int row, int column, int32_t text, double number) {
        inGrid(row, column);
        if (lastInColumn[size_t(column)] >= row)
            sorted = false;
        lastInColumn[size_t(column)] = row;
        StoredCell cell;
        cell.row = row;
        cell.formula = formula;
        cell.text = text;
        cell.number = number;
        flat.push_back(cell);
        flatColumns.push_back(uint8_t(column));
        lastData = std::max(lastData, row);
    };
    auto number = [&](int row, int column, double v) { put(row, column, -1, v); };
    auto text = [&](int row, int column, QString t) {
        if (texts.size() >= size_t(std::numeric_limits<int32_t>::max()))
            NotNative("more texts than a worksheet holds");
        texts.push_back(std::move(t));
        put(row, column, int32_t(texts.size() - 1), 0);
    };
    auto styled = [&](int row, int column, uint16_t xf) {
        inGrid(row, column);
        if (m_formats.Visible(xf))
            lastVisible = std::max(lastVisible, row);
    };

    for (;;) {
        type = in.Next(data, length);
        if (type == rtEof)
            break;
        Reader r(data, length);
        formula = type == rtFormula;
        switch (type) {
        case rtBof: {
            // An embedded chart's own substream: its place is its drawing's anchor.
            int depth = 1;
            while (depth > 0) {
                const uint16_t t = in.Next(data, length);
                if (t == rtBof)
                    ++depth;
                else if (t == rtEof)
                    --depth;
            }
            break;
        }
        case rtMsoDrawing:
            if (drawing.size() + length > kMaxStreamBytes)
                NotNative("a drawing larger than the workbook stream");
            drawing.insert(drawing.end(), data, data + length);
            break;
        case rtNote: {
            const int row = r.U16v(), col = r.U16v();
            inGrid(row, col);
            lastVisible = std::max(lastVisible, row);
            break;
        }
        case rtNumber: {
            const int row = r.U16v(), col = r.U16v();
            styled(row, col, r.U16v());
            r.Need(8);
            number(row, col, F64(data + 6));
            break;
        }
        case rtRk: {
            const int row = r.U16v(), col = r.U16v();
            styled(row, col, r.U16v());
            number(row, col, RkValue(r.U32v()));
            break;
        }
        case rtMulRk: {
            const int row = r.U16v(), first = r.U16v();
            if (length < 6 || (length - 6) % 6 != 0)
                NotNative("a damaged MULRK record");
            const int count = (length - 6) / 6;
            for (int k = 0; k < count; ++k) {
                styled(row, first + k, r.U16v());
                number(row, first + k, RkValue(r.U32v()));
            }
            break;
        }
        case rtLabelSst: {
            const int row = r.U16v(), col = r.U16v();
            styled(row, col, r.U16v());
            const uint32_t index = r.U32v();
            if (index >= m_sst->Size())
                NotNative("a text cell names a string the table has not");
            if (!m_sst->IsEmpty(index))
                put(row, col, int32_t(-2 - int64_t(index)), 0);
            break;
        }
        case rtLabel:
        case rtRString: {
            const int row = r.U16v(), col = r.U16v();
            styled(row, col, r.U16v());
            Record record;
            record.data.assign(data, data + length);
            in.Continues(record);
            Reader s(record);
            s.Skip(6);
            QString t = s.String(false);
            if (!t.isEmpty())
                text(row, col, std::move(t));
            break;
        }
        case rtBoolErr: {
            const int row = r.U16v(), col = r.U16v();
            styled(row, col, r.U16v());
            const uint8_t value = r.U8();
            const uint8_t isError = r.U8();
            text(row, col, isError ? ErrorText(value) : value ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
            break;
        }
        case rtFormula: {
            const int row = r.U16v(), col = r.U16v();
            styled(row, col, r.U16v());
            r.Need(8);
            const uint8_t* value = data + 6;
            if (U16(value + 6) != 0xFFFF) {
                number(row, col, F64(value));
                break;
            }
            switch (value[0]) {
            case 0: {
                // The text result is the STRING record after the formula's own records.
                QString result;
                bool found = false;
                while (!found) {
                    const uint8_t* d;
                    uint16_t l;
                    const uint16_t t = in.Next(d, l);
                    if (t == rtString) {
                        Record record;
                        record.data.assign(d, d + l);
                        in.Continues(record);
                        result = Reader(record).String(false);
                        found = true;
                    } else if (t == 0x04BC || t == 0x0221 || t == 0x0236) {
                        continue; // SHRFMLA, ARRAY, TABLE belong to the formula
                    } else {
                        NotNative("a formula's text result is missing");
                    }
                }
                text(row, col, std::move(result));
                break;
            }
            case 1:
                text(row, col, value[2] ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
                break;
            case 2:
                text(row, col, ErrorText(value[2]));
                break;
            case 3:
                text(row, col, QString(""));
                break;
            default:
                NotNative("a formula result of a kind the reader does not know");
            }
            break;
        }
        case rtBlank: {
            const int row = r.U16v(), col = r.U16v();
            styled(row, col, r.U16v());
            break;
        }
        case rtMulBlank: {
            const int row = r.U16v(), first = r.U16v();
            if (length < 6 || length % 2 != 0)
                NotNative("a damaged MULBLANK record");
            const int count = (length - 6) / 2;
            for (int k = 0; k < count; ++k)
                styled(row, first + k, r.U16v());
            break;
        }
        case rtRow: {
            const int row = r.U16v();
            r.Skip(10);
            const uint16_t flags = r.U16v();
            const uint16_t xf = r.U16v() & 0x0FFF;
            if (row >= kMaxRows)
                NotNative("a row outside an .xls worksheet");
            if ((flags & 0x80) && m_formats.Visible(xf))
                lastVisible = std::max(lastVisible, row);
            break;
        }
        case rtColInfo: {
            r.Skip(4);
            r.Skip(2);
            if (m_formats.Visible(r.U16v()))
                NotNative("a column formatted whole");
            break;
        }
        case rtMergedCells: {
            const int count = r.U16v();
            for (int k = 0; k < count; ++k) {
                r.U16v();
                const int last = r.U16v();
                r.Skip(4);
                lastVisible = std::max(lastVisible, last);
            }
            break;
        }
        default:
            break;
        }
    }
    lastVisible = std::max(lastVisible, LastAnchoredRow(drawing));
    // Formatting, notes or drawings below the data: how far the office counts
    // them depends on its own rules for runs of formats and for the extent of
    // shapes; it reads such a worksheet itself.
    if (lastVisible > lastData)
        NotNative("formatting below the last cell of data");
    std::vector<std::vector<StoredCell>> columns;
    {
        std::vector<size_t> counts(kMaxColumns, 0);
        size_t width = 0;
        for (const uint8_t c : flatColumns) {
            ++counts[c];
            width = std::max(width, size_t(c) + 1);
        }
        columns.resize(width);
        for (size_t c = 0; c < width; ++c)
            columns[c].reserve(counts[c]);
        for (size_t k = 0; k < flat.size(); ++k)
            columns[flatColumns[k]].push_back(flat[k]);
        std::vector<StoredCell>().swap(flat);
        std::vector<uint8_t>().swap(flatColumns);
    }
    for (auto& cells : columns) {
        if (!sorted)
            std::stable_sort(cells.begin(), cells.end(), [](const StoredCell& a, const StoredCell& b) { return a.row < b.row; });
        // A later record for the same cell replaces the earlier one, as in the office.
        auto out = cells.begin();
        for (auto it = cells.begin(); it != cells.end(); ++it) {
            if (out != cells.begin() && (out - 1)->row == it->row)
                *(out - 1) = *it;
            else
                *out++ = *it;
        }
        cells.erase(out, cells.end());
    }
    // The office's used area ends at the last used row, and is one row on an empty worksheet.
    return std::make_unique<XlsWorksheet>(entry.name, std::move(columns), std::move(texts), m_sst, std::max(lastData, 0) + 1);
}

// Frees a GObject however the reading ends.
struct GObjectRef {
    gpointer p = nullptr;
    ~GObjectRef()
    {
        if (p)
            g_object_unref(p);
    }
};

} // namespace

bool IsFormula(office::Worksheet* sheet, int row, int column)
{
    auto* mine = dynamic_cast<XlsWorksheet*>(sheet);
    return mine && mine->IsFormula(row, column);
}

std::unique_ptr<office::Workbook> OpenStream(const QString& fileName, QByteArray stream)
{
    return std::make_unique<XlsWorkbook>(fileName, std::move(stream));
}

std::unique_ptr<office::Workbook> Open(const QString& path)
{
    // libgsf logs what it finds wrong in a damaged container (some of it in
    // the default domain); the office then
    // reads the file and says so, in one line of ours.
    static const bool quiet = [] {
        for (const char* domain : {static_cast<const char*>(nullptr), "libgsf", "libgsf:msole", "libgsf:utils"})
            g_log_set_handler(domain, GLogLevelFlags(G_LOG_LEVEL_MASK), [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
        return true;
    }();
    (void)quiet;
    GError* error = nullptr;
    GObjectRef input{gsf_input_stdio_new(QFile::encodeName(path).constData(), &error)};
    if (error)
        g_error_free(error);
    if (!input.p)
        NotNative("the file cannot be read");
    error = nullptr;
    GObjectRef ole{gsf_infile_msole_new(GSF_INPUT(input.p), &error)};
    if (error)
        g_error_free(error);
    if (!ole.p)
        NotNative("not an OLE2 container");
    GsfInfile* infile = GSF_INFILE(ole.p);
    GObjectRef workbook;
    const int children = gsf_infile_num_children(infile);
    for (int k = 0; k < children && !workbook.p; ++k) {
        const char* name = gsf_infile_name_by_index(infile, k);
        if (name && g_ascii_strcasecmp(name, "Workbook") == 0)
            workbook.p = gsf_infile_child_by_index(infile, k);
    }
    if (!workbook.p)
        NotNative("no BIFF8 Workbook stream (an older format, or an encrypted .xlsx)");
    GsfInput* in = GSF_INPUT(workbook.p);
    const gsf_off_t size = gsf_input_size(in);
    if (size < 0 || size_t(size) > kMaxStreamBytes)
        NotNative("a workbook stream larger than the reader takes");
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    if (size > 0 && !gsf_input_read(in, size, reinterpret_cast<guint8*>(bytes.data())))
        NotNative("the workbook stream cannot be read whole");
    return OpenStream(QFileInfo(path).fileName(), std::move(bytes));
}

} // namespace readers::xls
