#pragma once

// One run of the analysis engine as the engine tests see it, shared by the
// fast tests on the in-memory back end and the tests against the real office:
// the criteria sets put in, the engine executed with a callback that records
// the progress reports, and what came out collected in an Outcome.

#include "engine/cls_DataList.h"
#include "engine/unt_Types.h"
#include "engine/unt_XLData.h"
#include "engine/unt_XLDataHeader.h"
#include "toolkit/DataSet.h"

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

namespace enginerun {

using OptDouble = std::optional<double>;
using Rows = std::vector<std::vector<QString>>;

// A worksheet of a header "Range", "Value" and the given rows.
inline Rows Table(std::initializer_list<std::pair<const char*, const char*>> data)
{
    Rows rows{{QStringLiteral("Range"), QStringLiteral("Value")}};
    for (const auto& [range, value] : data)
        rows.push_back({QString::fromLatin1(range), QString::fromLatin1(value)});
    return rows;
}

// Begin and End of each criteria set; an empty one is left null.
using Sets = std::vector<std::pair<std::optional<int>, std::optional<int>>>;

// One layout of the results text file: the format code, the decimal separator
// in force, and the bytes expected.
struct TextCase {
    const char* name;
    int format;
    QChar separator;
    QByteArray bytes;
};

// The criteria sets the text-output tests run, on values that give 12.5 for
// 1..5, nothing for 6..10, one third for -3..-1, 10 up to 2 and 1E20 for 11..12.
inline const Sets TextOutputSets = {{1, 5}, {6, 10}, {-3, -1}, {std::nullopt, 2}, {11, 12}};

// The bytes each layout writes for those sets, whichever back end read them.
inline std::vector<TextCase> TextOutputCases()
{
    return {
        TextCase{"CommaSeparated", ofCommaSeparated, QLatin1Char('.'),
                 "1,5,12.5\r\n6,10,\r\n-3,-1,0.333333333333333\r\n,2,10\r\n11,12,1E20\r\n"},
        TextCase{"TabsWithExtraLineEnd", ofCrLf, QLatin1Char('.'),
                 "1\t5\t12.5\r\n\r\n6\t10\t\r\n\r\n-3\t-1\t0.333333333333333\r\n\r\n\t2\t10\r\n\r\n11\t12\t1E20\r\n\r\n"},
        TextCase{"CommaLocaleUnquoted", ofCommaSeparated, QLatin1Char(','),
                 "1,5,12,5\r\n6,10,\r\n-3,-1,0,333333333333333\r\n,2,10\r\n11,12,1E20\r\n"},
    };
}

struct Outcome {
    bool ok = false;
    QString error;
    std::vector<OptDouble> results;
    std::vector<int> phases;
    QStringList details;    std::vector<int64_t> rowCounts; // the rows each set took in
};

// Appends one criteria record per set.
inline void AddSets(TDataSet& criteria, const Sets& sets)
{
    for (const auto& [begin, end] : sets) {
        criteria.Append();
        if (begin)
            criteria.Fields(0).SetAsInteger(*begin);
        if (end)
            criteria.Fields(1).SetAsInteger(*end);
        criteria.Post();
    }
}

// Executes an engine on the workbook file with the parameters and the criteria
// already in the table. With withCallback every report's phase and detail text
// is recorded; without it the engine runs with no callback at all. The engine
// is gone, its workbooks closed, before the results are read from the table.
inline Outcome Execute(const QString& file, TclsDataList& params, TDataSet& criteria, uint8_t testType, bool withCallback)
{
    Outcome outcome;
    {
        TclsXLData engine(file);
        engine.SetTestType(testType);
        TAnalysisProgressEvent callback;
        if (withCallback) {
            callback = [&](TclsDataList& report) {
                outcome.phases.push_back(report.Item(xlkeys::Phase).AsInteger());
                if (report.Item(xlkeys::AdditonalProcessInfo).HasValue())
                    outcome.details << report.Item(xlkeys::AdditonalProcessInfo).AsString();
            };
        }
        outcome.ok = engine.Execute(params, criteria, callback);
        outcome.error = engine.ErrorMessage();
        outcome.rowCounts = engine.SetRowCounts();
    }
    for (criteria.First(); !criteria.Eof(); criteria.Next())
        outcome.results.push_back(criteria.Fields(2).IsNull() ? OptDouble() : OptDouble(criteria.Fields(2).AsFloat()));
    return outcome;
}

} // namespace enginerun
