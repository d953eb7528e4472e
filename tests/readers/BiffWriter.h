#pragma once

// .xls workbooks written record by record (BIFF8), for the reader's tests:
// a Workbook stream, and an OLE2 file holding it, written with libgsf.

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace biff {

// A Workbook stream written record by record.
class Biff {
public:
    Biff& Rec(uint16_t type, const QByteArray& data)
    {
        U16(m_out, type);
        U16(m_out, uint16_t(data.size()));
        m_out += data;
        return *this;
    }
    qsizetype Size() const { return m_out.size(); }
    QByteArray& Bytes() { return m_out; }

    static void U16(QByteArray& b, uint16_t v)
    {
        b += char(v & 0xFF);
        b += char(v >> 8);
    }
    static void U32(QByteArray& b, uint32_t v)
    {
        U16(b, uint16_t(v & 0xFFFF));
        U16(b, uint16_t(v >> 16));
    }
    static void F64(QByteArray& b, double v)
    {
        char bytes[8];
        std::memcpy(bytes, &v, 8);
        b.append(bytes, 8);
    }
    static QByteArray Bof(uint16_t version, uint16_t kind)
    {
        QByteArray b;
        U16(b, version);
        U16(b, kind);
        U32(b, 0);
        U32(b, 0);
        U32(b, 0);
        return b;
    }
    // row, column, XF 15 (the default cell format)
    static QByteArray At(int row, int column, uint16_t xf = 15)
    {
        QByteArray b;
        U16(b, uint16_t(row));
        U16(b, uint16_t(column));
        U16(b, xf);
        return b;
    }
    static QByteArray Text8(const QByteArray& latin1)
    {
        QByteArray b;
        U16(b, uint16_t(latin1.size()));
        b += char(0);
        return b + latin1;
    }

private:
    QByteArray m_out;
};

struct SheetSpec {
    QString name;
    uint8_t type = 0; // BOUNDSHEET's: 0 worksheet, 6 VB module
    std::function<void(Biff&)> records;
};

// XF records: 16 plain ones, then one with a bottom border (XF 16).
inline void Formats(Biff& b)
{
    // The office's import wants the fonts the formats name.
    for (int k = 0; k < 5; ++k) {
        QByteArray font;
        Biff::U16(font, 200);
        Biff::U16(font, 0);
        Biff::U16(font, 0x7FFF);
        Biff::U16(font, 400);
        Biff::U16(font, 0);
        font += QByteArray(4, '\0');
        font += char(5);
        font += char(0);
        font += "Arial";
        b.Rec(0x0031, font);
    }
    for (int k = 0; k < 17; ++k) {
        QByteArray xf(20, '\0');
        if (k == 16)
            xf[11] = char(0x10); // bottom line style 1
        b.Rec(0x00E0, xf);
    }
}

inline QByteArray Workbook(const std::vector<SheetSpec>& sheets, const std::function<void(Biff&)>& globals = {})
{
    Biff b;
    b.Rec(0x0809, Biff::Bof(0x0600, 0x0005));
    Formats(b);
    if (globals)
        globals(b);
    std::vector<qsizetype> offsets;
    for (const SheetSpec& s : sheets) {
        offsets.push_back(b.Size() + 4);
        QByteArray r;
        Biff::U32(r, 0);
        r += char(0);
        r += char(s.type);
        r += char(s.name.size());
        r += char(0);
        r += s.name.toLatin1();
        b.Rec(0x0085, r);
    }
    b.Rec(0x000A, {});
    for (size_t k = 0; k < sheets.size(); ++k) {
        QByteArray& bytes = b.Bytes();
        const qsizetype at = offsets[k];
        const uint32_t offset = uint32_t(bytes.size());
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char((offset >> (8 * i)) & 0xFF);
        b.Rec(0x0809, Biff::Bof(0x0600, 0x0010));
        b.Rec(0x0200, QByteArray(14, '\0')); // DIMENSIONS, which the office's import expects first
        if (sheets[k].records)
            sheets[k].records(b);
        b.Rec(0x000A, {});
    }
    return b.Bytes();
}

// A worksheet "Data" of a header row ("Range", "Value") and rows of `range`, `value`.
inline QByteArray TwoColumns(const std::vector<std::pair<double, double>>& rows)
{
    return Workbook({{QStringLiteral("Data"), 0, [rows](Biff& b) {
                          b.Rec(0x0204, Biff::At(0, 0) + Biff::Text8("Range"));
                          b.Rec(0x0204, Biff::At(0, 1) + Biff::Text8("Value"));
                          for (size_t k = 0; k < rows.size(); ++k) {
                              for (int c = 0; c < 2; ++c) {
                                  QByteArray r = Biff::At(int(k) + 1, c);
                                  Biff::F64(r, c == 0 ? rows[k].first : rows[k].second);
                                  b.Rec(0x0203, r);
                              }
                          }
                      }}});
}

// The stream as the Workbook stream of a new OLE2 file at path.
inline bool WriteOle2(const QString& path, const QByteArray& stream)
{
    GError* error = nullptr;
    GsfOutput* out = gsf_output_stdio_new(QFile::encodeName(path).constData(), &error);
    if (!out) {
        g_clear_error(&error);
        return false;
    }
    GsfOutfile* ole = gsf_outfile_msole_new(out);
    GsfOutput* child = gsf_outfile_new_child(ole, "Workbook", FALSE);
    const bool ok = gsf_output_write(child, size_t(stream.size()), reinterpret_cast<const guint8*>(stream.constData()));
    gsf_output_close(child);
    g_object_unref(child);
    gsf_output_close(GSF_OUTPUT(ole));
    g_object_unref(ole);
    g_object_unref(out);
    return ok;
}

} // namespace biff
