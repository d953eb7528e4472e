#pragma once

// The analysis engine: for each criteria set (Begin, End) it reduces the
// values of the worksheet rows whose range value lies between Begin and End
// to one number, writes it into the set's Results field, and then writes the
// criteria table to the chosen destination.

#include "data/cls_zupXLDataset.h"
#include "engine/cls_DataList.h"
#include "engine/unt_Types.h"
#include "toolkit/DataSet.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

class TclsXLData {
public:
    // Throws Exception "The Excel File %s does not exist"; opens nothing.
    explicit TclsXLData(const QString& FileName);
    ~TclsXLData();
    TclsXLData(const TclsXLData&) = delete;
    TclsXLData& operator=(const TclsXLData&) = delete;

    // Runs the analysis, output and finishing passes; never throws from
    // them. True when the run recorded no failure.
    bool Execute(TclsDataList& Parameters, TDataSet& Criteria, TAnalysisProgressEvent OnProgress);

    TzupXLDataset* DataSet() const { return m_DataSet.get(); }
    // The analysed workbook's worksheets, from the copy a run to that
    // destination (an output type code) analyses: loaded now, in the way the
    // run needs it, and kept for Execute, which then loads nothing again.
    // False, with an empty list, when the workbook cannot be loaded.
    bool WorksheetNames(int32_t outputType, QStringList& names);
    // Whether a run to that destination writes a workbook, which only the
    // office does, or reads a workbook (when named) no native reader takes.
    static bool NeedsOffice(int32_t outputType, const QString& workbook = QString());
    const QString& ErrorMessage() const { return m_ErrorMessage; }
    uint8_t TestType() const { return m_TestType; }
    void SetTestType(uint8_t value) { m_TestType = value; }

    // What the output pass wrote to: the engine's DataSet (destination 0) or
    // nothing once the finishing pass has released its destination.
    const TDataSet* OutputDataSet() const { return m_Output; }
    const QStringList* OutputLines() const { return m_OutputLines.get(); }
    // The rows each criteria set took in, in the criteria table's order, from
    // the last analysis pass (a set not reached counts 0).
    const std::vector<int64_t>& SetRowCounts() const { return m_SetRowCounts; }

private:
    class TRowCursor;

    void AnalyzeData();
    void AnalyzeSet(int64_t rangeIndex, int64_t valueIndex);
    bool FindStartRow(int64_t fieldIndex, double begin);
    void FormulateResults();
    void CreateOutput();
    void WriteWorksheetOutput();
    void WriteWorkbookOutput();
    void WriteTextOutput();
    void CreateWorksheetOutput();
    void CreateWorkbookOutput();
    void CreateTextOutput();
    void WriteResultRecords(TDataSet& output);

    // What one destination (an output type code) does in each pass.
    struct TDestination {
        bool WritesAnalysedWorkbook;
        bool WritesWorkbook; // this one or another: the office is needed
        void (TclsXLData::*Formulate)();
        void (TclsXLData::*Create)();
    };
    // nullptr for a code no destination has: such a run writes nothing.
    static const TDestination* Destination(int32_t outputType);
    // Whether a run to that destination only reads the analysed workbook.
    static bool ReadsOnly(int32_t outputType);

    void Report(TclsDataList& report, int phase);
    // Called inside a catch block: keeps the first failure's message.
    void RecordFailure();
    bool Failed() const;

    QString m_FileName; // the analysed workbook as the engine was given it
    std::unique_ptr<TzupXLDataset> m_DataSet;
    TAnalysisProgressEvent m_OnProgress;
    QString m_ErrorMessage;
    bool m_Failed = false;
    TclsDataList* m_Parameters = nullptr;
    TDataSet* m_Criteria = nullptr;
    // Output: m_Output points at the dataset written (DataSet or m_OwnedOutput).
    TDataSet* m_Output = nullptr;
    std::unique_ptr<TzupXLDataset> m_OwnedOutput;
    std::unique_ptr<QStringList> m_OutputLines;
    uint8_t m_TestType = 0;
    std::unique_ptr<TRowCursor> m_Rows;
    std::vector<int64_t> m_SetRowCounts;
};
