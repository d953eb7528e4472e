// A field read as a whole column, numbers as numbers, must be what walking
// the records reads: the same text where a cell holds text, and where it
// holds a number, exactly the number its text reads back as. Through the
// native .xls reader and through the office, with both separators.

#include "data/cls_zupXLDataset.h"
#include "readers/NativeReaders.h"

#include "BiffWriter.h"

#include "toolkit/NumberText.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <bit>

namespace {

using biff::Biff;

// Column A: a header, then a cell of every kind the readers tell apart; the
// gaps are empty rows within the data. Column B holds a number on every row.
QByteArray EveryKindOfCell()
{
    return biff::Workbook({{QStringLiteral("Data"), 0, [](Biff& b) {
                                b.Rec(0x0204, Biff::At(0, 0) + Biff::Text8("Range"));
                                b.Rec(0x0204, Biff::At(0, 1) + Biff::Text8("Value"));
                                const double numbers[] = {0.0, -0.0, 12.25, 0.1 + 0.2, 1.0 / 3.0, -2.0 / 3.0, 1e15, 123456789012345678.0,
                                                          1e-5, 5e-324, 1.7976931348623157e308, -1.79769313486231e308, 45292.75};
                                int row = 1;
                                for (const double v : numbers) {
                                    QByteArray r = Biff::At(row++, 0);
                                    Biff::F64(r, v);
                                    b.Rec(0x0203, r); // NUMBER
                                }
                                QByteArray rk = Biff::At(row++, 0);
                                Biff::U32(rk, (7u << 2) | 2); // RK: 7
                                b.Rec(0x027E, rk);
                                for (const char* text : {"12.5", "12,5", " 3 ", "abc", "\t9\n"})
                                    b.Rec(0x0204, Biff::At(row++, 0) + Biff::Text8(text)); // LABEL
                                b.Rec(0x0204, Biff::At(row++, 0) + Biff::Text8(QByteArray(300, 'x')));
                                ++row; // an empty row
                                QByteArray boolean = Biff::At(row++, 0);
                                boolean += char(1);
                                boolean += char(0);
                                b.Rec(0x0205, boolean); // BOOLERR: TRUE
                                QByteArray empty = Biff::At(row++, 0) + QByteArray("\3\0\0\0\0\0\xFF\xFF", 8);
                                Biff::U16(empty, 0);
                                Biff::U32(empty, 0);
                                Biff::U16(empty, 0);
                                b.Rec(0x0006, empty); // FORMULA with an empty text result
                                QByteArray last = Biff::At(row, 0);
                                Biff::F64(last, 99.5);
                                b.Rec(0x0203, last);
                                for (int r = 1; r <= row; ++r) {
                                    QByteArray v = Biff::At(r, 1);
                                    Biff::F64(v, r * 0.01);
                                    b.Rec(0x0203, v);
                                }
                            }}});
}

class FieldColumn : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        readers::SetNativeReading(GetParam());
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("kinds.xls"));
        ASSERT_TRUE(biff::WriteOle2(path, EveryKindOfCell()));
    }
    void TearDown() override { readers::SetNativeReading(true); }

    QTemporaryDir dir;
    QString path;
};

TEST_P(FieldColumn, IsWhatTheWalkReads)
{
    for (const QChar separator : {QLatin1Char('.'), QLatin1Char(',')}) {
        const DecimalSeparatorScope scope(separator);
        TzupXLDataset ds;
        ds.SetXLFileName(path);
        ds.SetXLWorksheet(QStringLiteral("Data"));
        ds.SetXLTopOffset(1);
        ds.SetXLReadOnly(true);
        ds.Open();
        for (int field = 0; field < 2; ++field) {
            QStringList walked;
            ds.First();
            while (!ds.Eof()) {
                walked << ds.Fields(field).AsString();
                ds.Next();
            }
            TzupXLDataset::TFieldColumn column;
            int calls = 0;
            ASSERT_TRUE(ds.ReadFieldColumn(field, column, [&] { ++calls; }));
            ASSERT_EQ(column.state.size(), size_t(walked.size()));
            ASSERT_EQ(column.number.size(), column.state.size());
            // Column B holds numbers only, and so no texts at all.
            ASSERT_EQ(column.text.size(), field == 0 ? column.state.size() : 0);
            auto text = [&](qsizetype i) { return column.text.empty() ? QString() : column.text[size_t(i)]; };
            int numbers = 0;
            for (qsizetype i = 0; i < walked.size(); ++i) {
                SCOPED_TRACE(testing::Message() << "field " << field << ", record " << i + 1 << ", separator " << char(separator.unicode())
                                                << ", walked \"" << walked[i].toStdString() << "\"");
                if (column.state[size_t(i)] == 1) {
                    ++numbers;
                    double value = 0;
                    ASSERT_TRUE(TryStrToFloat(walked[i], value));
                    EXPECT_EQ(std::bit_cast<uint64_t>(column.number[size_t(i)]), std::bit_cast<uint64_t>(value));
                    EXPECT_TRUE(text(i).isNull());
                } else {
                    EXPECT_EQ(column.state[size_t(i)], 0);
                    EXPECT_EQ(text(i), walked[i]);
                }
            }
            // Every number but the one whose text rounds past the largest double.
            EXPECT_EQ(numbers, field == 0 ? 14 : int(walked.size()));
            ASSERT_EQ(walked.size(), 24);
        }
        // The walk's texts of the cells that are no value.
        ds.First();
        for (int k = 1; k < 11; ++k)
            ds.Next();
        EXPECT_EQ(ds.Fields(0).AsString(), separator == QLatin1Char('.') ? QStringLiteral("1.79769313486232E308") : QStringLiteral("1,79769313486232E308"));
        ds.Close();
    }
}

TEST_P(FieldColumn, IsRefusedWhenTheDatasetIsNotBrowsing)
{
    TzupXLDataset ds;
    ds.SetXLFileName(path);
    ds.SetXLWorksheet(QStringLiteral("Data"));
    ds.SetXLTopOffset(1);
    TzupXLDataset::TFieldColumn column;
    EXPECT_FALSE(ds.ReadFieldColumn(0, column)) << "closed";
    ds.SetXLReadOnly(true);
    ds.Open();
    EXPECT_FALSE(ds.ReadFieldColumn(2, column)) << "no such field";
    EXPECT_FALSE(ds.ReadFieldColumn(-1, column)) << "no such field";
    EXPECT_TRUE(ds.ReadFieldColumn(1, column));
}

INSTANTIATE_TEST_SUITE_P(Readers, FieldColumn, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Native" : "Office"; });

} // namespace
