// Longer than most units: the analysis run and its three writers follow one
// sequence of phases, and the writers share its state.

#include "engine/unt_XLData.h"

#include "engine/unt_Checks.h"
#include "engine/unt_SafeFile.h"
#include "engine/unt_StrFuncs.h"
#include "engine/unt_XLDataHeader.h"
#include "toolkit/Exceptions.h"
#include "toolkit/Messages.h"
#include "toolkit/NumberText.h"
#include "toolkit/Screen.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

// Rows passed between two looks at pending window messages.
constexpr std::size_t MessageStride = 4096;

const QStringList& OutputFieldNames()
{
    static const QStringList names{QStringLiteral("Begin"), QStringLiteral("End"), QStringLiteral("Result")};
    return names;
}

// Shows the hour-glass and puts the remembered cursor back however the run ends.
class HourGlass {
public:
    HourGlass() : m_saved(ScreenCursor()) { SetScreenCursor(crHourGlass); }
    ~HourGlass() { SetScreenCursor(m_saved); }
    HourGlass(const HourGlass&) = delete;
    HourGlass& operator=(const HourGlass&) = delete;

private:
    int m_saved;
};

[[noreturn]] void RaiseListIndex(int64_t index)
{
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

QByteArray TextFileBytes(const QStringList& lines)
{
    QByteArray bytes;
    for (const QString& line : lines) {
        bytes += line.toLocal8Bit();
        bytes += "\r\n";
    }
    return bytes;
}

// A refusal of the shared checks, met by the writer itself.
void RaiseIfProblem(const QString& problem)
{
    if (!problem.isEmpty())
        throw Exception(problem);
}

} // namespace

// The worksheet's range and value columns, read once through the dataset
// (first row to last), with a cursor over them that moves like the dataset's:
// Next from the last row sets Eof and keeps the last row current. Each set
// walks this copy instead of the worksheet, so the start search does not
// fetch every row again for every set. Texts are those of the fields; they
// become numbers when first read as numbers, failing as the field would.
class TclsXLData::TRowCursor {
public:
    TRowCursor(TzupXLDataset& dataSet, int64_t rangeIndex, int64_t valueIndex) : m_dataSet(dataSet)
    {
        for (const int64_t index : {rangeIndex, valueIndex}) {
            if (index >= 0 && index < dataSet.FieldCount() && !FindColumn(index))
                m_columns.push_back(Column{index, {}, {}, {}, {}, false});
        }
    }

    void First()
    {
        Load();
        m_pos = 0;
        m_eof = m_count == 0;
    }

    void Next()
    {
        if (m_count == 0 || m_eof)
            return;
        if (m_pos + 1 < m_count)
            ++m_pos;
        else
            m_eof = true;
    }

    bool Eof() const { return m_eof; }

    QString Text(int64_t field)
    {
        const Column& column = ColumnOf(field);
        if (m_count == 0)
            return QString();
        // A number came without its text; it reads as the field would show it.
        if (column.state[m_pos] == 1 && TextAt(column, m_pos).isNull())
            return FloatToStr(column.number[m_pos]);
        return TextAt(column, m_pos);
    }

    double Float(int64_t field) { return NumberAt(ColumnOf(field), m_pos); }

    // The start search from the first row: moves on while Begin is above the
    // current row's number and the end is not reached; fails where a row on
    // the way is not a number. A running maximum of the column answers it by
    // binary search, with the same stopping row as the walk.
    void FirstAtLeast(int64_t field, double begin)
    {
        First();
        Column& column = ColumnOf(field);
        if (m_count == 0) {
            NumberAt(column, 0);
            return;
        }
        Prepare(column);
        const auto found = std::lower_bound(column.runningMax.begin(), column.runningMax.end(), begin);
        if (found != column.runningMax.end()) {
            m_pos = std::size_t(found - column.runningMax.begin());
            return;
        }
        if (column.runningMax.size() < m_count) {
            m_pos = column.runningMax.size();
            NumberAt(column, m_pos); // not a number: the walk fails here
        }
        m_pos = m_count - 1;
        m_eof = true;
    }

private:
    struct Column {
        int64_t field;
        std::vector<QString> text;
        std::vector<double> number;
        std::vector<uint8_t> state; // 0 not read yet, 1 a number, 2 not a number
        // Maximum of the rows from the first, up to the first row that is no number.
        std::vector<double> runningMax;
        bool prepared = false;
    };

    void Prepare(Column& column)
    {
        if (column.prepared)
            return;
        column.prepared = true;
        column.runningMax.reserve(m_count);
        double highest = -std::numeric_limits<double>::infinity();
        for (std::size_t row = 0; row < m_count; ++row) {
            double value = 0;
            if (column.state[row] == 1) {
                value = column.number[row];
            } else if (column.state[row] == 0 && TryStrToFloat(TextAt(column, row), value)) {
                column.state[row] = 1;
                column.number[row] = value;
            } else {
                column.state[row] = 2;
                break;
            }
            highest = std::max(highest, value);
            column.runningMax.push_back(highest);
            if ((row + 1) % MessageStride == 0)
                ProcessMessages();
        }
    }

    // A column of numbers only has no texts at all.
    static const QString& TextAt(const Column& column, std::size_t row)
    {
        static const QString none;
        return column.text.empty() ? none : column.text[row];
    }

    Column* FindColumn(int64_t field)
    {
        for (Column& column : m_columns) {
            if (column.field == field)
                return &column;
        }
        return nullptr;
    }

    Column& ColumnOf(int64_t field)
    {
        if (Column* column = FindColumn(field)) {
            Load();
            return *column;
        }
        // The dataset's own error for an index it has no field for.
        if (field >= std::numeric_limits<int>::min() && field <= std::numeric_limits<int>::max())
            m_dataSet.Fields(int(field));
        RaiseListIndex(field);
    }

    double NumberAt(Column& column, std::size_t row)
    {
        if (m_count == 0)
            return StrToFloat(QString());
        switch (column.state[row]) {
        case 1:
            return column.number[row];
        case 0: {
            double value = 0;
            if (TryStrToFloat(TextAt(column, row), value)) {
                column.state[row] = 1;
                column.number[row] = value;
                return value;
            }
            column.state[row] = 2;
            break;
        }
        default:
            break;
        }
        return StrToFloat(TextAt(column, row));
    }

    void Load()
    {
        if (m_loaded)
            return;
        // Straight from the worksheet, numbers as numbers, where the dataset can.
        bool direct = true;
        for (Column& column : m_columns) {
            TzupXLDataset::TFieldColumn read;
            direct = direct && m_dataSet.ReadFieldColumn(int(column.field), read, [] { ProcessMessages(); });
            if (!direct)
                break;
            column.text = std::move(read.text);
            column.number = std::move(read.number);
            column.state = std::move(read.state);
            m_count = column.state.size();
        }
        if (direct) {
            m_loaded = true;
            return;
        }
        for (Column& column : m_columns)
            column.text.clear();
        m_dataSet.First();
        std::size_t rows = 0;
        while (!m_dataSet.Eof()) {
            for (Column& column : m_columns)
                column.text.push_back(m_dataSet.Fields(int(column.field)).AsString());
            if (++rows % MessageStride == 0)
                ProcessMessages();
            m_dataSet.Next();
        }
        m_dataSet.First();
        for (Column& column : m_columns) {
            column.number.assign(rows, 0.0);
            column.state.assign(rows, 0);
        }
        m_count = rows;
        m_loaded = true;
    }

    TzupXLDataset& m_dataSet;
    std::vector<Column> m_columns;
    bool m_loaded = false;
    std::size_t m_count = 0;
    std::size_t m_pos = 0;
    bool m_eof = true;
};

TclsXLData::TclsXLData(const QString& FileName)
{
    if (!QFileInfo(FileName).isFile())
        throw Exception(xlmessages::FileDoesNotExist.arg(FileName));
    m_FileName = FileName;
    m_DataSet = std::make_unique<TzupXLDataset>();
    m_DataSet->SetXLFileName(FileName);
}

TclsXLData::~TclsXLData()
{
    m_Rows.reset();
    m_OutputLines.reset();
    m_Output = nullptr;
    // Each dataset closes itself (saving what was written) and never throws.
    m_OwnedOutput.reset();
    m_DataSet.reset();
}

bool TclsXLData::Failed() const
{
    return m_Failed || !IsBlank(m_ErrorMessage);
}

void TclsXLData::RecordFailure()
{
    const QString message = CurrentExceptionMessage();
    if (Failed())
        return;
    m_Failed = true;
    // A failure must never read as success, even without a message of its own.
    m_ErrorMessage = IsBlank(message) ? QStringLiteral("The analysis failed for an unknown reason") : message;
}

void TclsXLData::Report(TclsDataList& report, int phase)
{
    if (!m_OnProgress)
        return;
    report.Item(xlkeys::Phase).SetAsInteger(phase);
    m_OnProgress(report);
    ProcessMessages();
}

bool TclsXLData::Execute(TclsDataList& Parameters, TDataSet& Criteria, TAnalysisProgressEvent OnProgress)
{
    m_Parameters = &Parameters;
    m_Criteria = &Criteria;
    m_OnProgress = std::move(OnProgress);
    HourGlass cursor;
    AnalyzeData();
    FormulateResults();
    CreateOutput();
    {
        TclsDataList report;
        Report(report, phFinished);
    }
    return !Failed();
}

void TclsXLData::AnalyzeData()
{
    TclsDataList report;
    m_SetRowCounts.clear();
    try {
        Report(report, phLoadingData);
        TclsDataList& parameters = *m_Parameters;
        const int64_t rangeIndex = int64_t(parameters.Item(xlkeys::RangeColumn).AsInteger()) - 1;
        const int64_t valueIndex = int64_t(parameters.Item(xlkeys::ValueColumn).AsInteger()) - 1;
        const int32_t headerRow = parameters.Item(xlkeys::FirstDataRow).AsInteger();
        // The dataset keeps the header row in 8 bits; a wrapped number would analyse other rows.
        if (headerRow < 0 || headerRow > 255)
            throw Exception(QStringLiteral("The first data row %1 lies outside 1 to 256").arg(int64_t(headerRow) + 1));
        if (m_TestType > ttCeiling)
            throw Exception(QStringLiteral("Unknown test type %1").arg(m_TestType));
        m_DataSet->SetXLTopOffset(uint8_t(headerRow));
        // The worksheet chosen, blanks and all: " Data" and "Data" are two worksheets.
        m_DataSet->SetXLWorksheet(parameters.Item(xlkeys::ExcelWorksheet).AsExactString());
        m_DataSet->SetXLReadOnly(ReadsOnly(parameters.Item(xlkeys::OutputType).AsInteger()));
        m_DataSet->Open();
        m_Rows = std::make_unique<TRowCursor>(*m_DataSet, rangeIndex, valueIndex);

        TDataSet& criteria = *m_Criteria;
        m_SetRowCounts.assign(std::size_t(std::max(criteria.RecordCount(), 0)), 0);
        criteria.First();
        while (!criteria.Eof()) {
            if (m_OnProgress) {
                report.Item(xlkeys::AdditonalProcessInfo)
                    .SetAsString(xlmessages::AnalyzingSet.arg(criteria.RecNo()).arg(criteria.RecordCount()));
                Report(report, phAnalyzingData);
            }
            AnalyzeSet(rangeIndex, valueIndex);
            criteria.Next();
        }
    } catch (...) {
        // A result we could not post is not left half-edited in the table.
        try {
            if (m_Criteria->State() == dsEdit)
                m_Criteria->Cancel();
        } catch (...) {
        }
        RecordFailure();
    }
    m_Rows.reset();
}

void TclsXLData::AnalyzeSet(int64_t rangeIndex, int64_t valueIndex)
{
    TDataSet& criteria = *m_Criteria;
    TRowCursor& rows = *m_Rows;
    int64_t counter = 0;
    long double accumulator = 0;
    std::vector<double> counted; // median only

    const double begin = criteria.Fields(0).AsFloat();
    if (!FindStartRow(rangeIndex, begin))
        throw Exception(xlmessages::NoStartingCriteria.arg(FormatFixed(begin, 2)));

    // Only blank rows at the start of a run are skipped.
    while ((IsBlank(rows.Text(rangeIndex)) || IsBlank(rows.Text(valueIndex))) && !rows.Eof())
        rows.Next();

    for (;;) {
        const double range = rows.Float(rangeIndex);
        if (criteria.Fields(1).AsFloat() < range)
            break;
        if (rows.Eof())
            break;
        ++counter;
        const double value = rows.Float(valueIndex);
        switch (m_TestType) {
        case ttAverage:
            accumulator += value;
            break;
        case ttMedian:
            counted.push_back(value);
            break;
        case ttFloor:
            if (accumulator > value || counter == 1)
                accumulator = value;
            break;
        case ttCeiling:
            if (accumulator < value || counter == 1)
                accumulator = value;
            break;
        default:
            break;
        }
        rows.Next();
    }

    const int recNo = criteria.RecNo();
    if (recNo >= 1 && std::size_t(recNo) <= m_SetRowCounts.size())
        m_SetRowCounts[std::size_t(recNo - 1)] = counter;
    if (counter > 0) {
        if (m_TestType == ttAverage) {
            accumulator /= counter;
        } else if (m_TestType == ttMedian) {
            std::sort(counted.begin(), counted.end());
            const std::size_t middle = counted.size() / 2;
            accumulator = counted.size() % 2 != 0
                ? (long double)counted[middle]
                : ((long double)counted[middle - 1] + counted[middle]) / 2;
        }
        criteria.Edit();
        criteria.Fields(2).SetAsFloat(double(accumulator));
        criteria.Post();
    }
    rows.First();
}

bool TclsXLData::FindStartRow(int64_t fieldIndex, double begin)
{
    m_Rows->FirstAtLeast(fieldIndex, begin);
    return !m_Rows->Eof();
}

void TclsXLData::FormulateResults()
{
    if (Failed())
        return;
    try {
        TclsDataList report;
        Report(report, phFormulatingResults);
        if (const TDestination* destination = Destination(m_Parameters->Item(xlkeys::OutputType).AsInteger()))
            (this->*destination->Formulate)();
    } catch (...) {
        RecordFailure();
    }
}

void TclsXLData::WriteResultRecords(TDataSet& output)
{
    output.Append();
    for (int i = 0; i < 3; ++i)
        output.Fields(i).SetAsString(OutputFieldNames()[i]);
    output.Post();

    TDataSet& criteria = *m_Criteria;
    criteria.First();
    while (!criteria.Eof()) {
        output.Append();
        output.Fields(0).SetAsFloat(criteria.Fields(0).AsFloat());
        output.Fields(1).SetAsFloat(criteria.Fields(1).AsFloat());
        // A set without a result gets an empty cell, not a result of 0.
        if (!criteria.Fields(2).IsNull())
            output.Fields(2).SetAsFloat(criteria.Fields(2).AsFloat());
        output.Post();
        criteria.Next();
    }
}

void TclsXLData::WriteWorksheetOutput()
{
    TclsDataList report;
    try {
        // The name as it is used; each refusal comes before anything is written.
        const QString worksheet = m_Parameters->Item(xlkeys::OutputWorksheet).AsString();
        if (IsBlank(worksheet))
            throw Exception(checktexts::NoWorksheetName);
        RaiseIfProblem(ResultsWorkbookProblem(m_DataSet->GetXLFileName()));
        RaiseIfProblem(WorkbookLinkProblem(m_DataSet->GetXLFileName()));
        RaiseIfProblem(WorkbookContentProblem(m_DataSet->GetXLFileName()));
        RaiseIfProblem(WorksheetNameProblem(worksheet));
        RaiseIfProblem(ResultRowsProblem(worksheet, 0, m_Criteria->RecordCount(), m_DataSet->GetXLFileName()));
        // The analysis left the workbook loaded: its worksheets, without another load.
        // When the office cannot list them, adding the worksheet still refuses a name that is there.
        if (IsWorksheetListed(m_DataSet->LoadedWorksheetNames(), worksheet))
            throw Exception(checktexts::WorksheetExists);
        m_Output = m_DataSet.get();
        // The worksheet is added to the copy the analysis loaded, and the
        // workbook saved once, with the rows in it (finishing pass). Never
        // into a worksheet that is there: when the file changed since that
        // load (that copy could not be saved), it is loaded again, a worksheet
        // of that name added meanwhile is refused, and nothing is saved.
        if (m_DataSet->LoadedCopyOutOfDate())
            m_DataSet->Close();
        else
            m_DataSet->CloseKeepingWorkbook();
        m_DataSet->SetXLWorksheet(worksheet);
        m_DataSet->SetXLFields(m_DataSet->XLFields() + OutputFieldNames());
        m_DataSet->SetXLNewWorksheet(true);
        try {
            m_DataSet->Open();
        } catch (...) {
            m_DataSet->SetXLNewWorksheet(false);
            throw;
        }
        m_DataSet->SetXLNewWorksheet(false);
        if (!m_DataSet->WorksheetAdded()) {
            m_DataSet->Close();
            throw Exception(checktexts::WorksheetExists);
        }
        Report(report, phFormattingOutput);
        WriteResultRecords(*m_DataSet);
    } catch (...) {
        RecordFailure();
        // Rows written so far never reach the workbook, and a copy kept loaded goes.
        try {
            if (m_DataSet->WorkbookChanged())
                m_DataSet->DiscardChanges();
            else
                m_DataSet->ReleaseWorkbook();
        } catch (...) {
        }
    }
}

void TclsXLData::WriteWorkbookOutput()
{
    TclsDataList report;
    try {
        m_OwnedOutput = std::make_unique<TzupXLDataset>();
        m_Output = m_OwnedOutput.get();
        TzupXLDataset& output = *m_OwnedOutput;
        output.SetXLFileName(m_Parameters->Item(xlkeys::OutputFileName).AsString());
        const QString file = output.GetXLFileName();
        const QString worksheet = m_Parameters->Item(xlkeys::OutputWorksheet).AsString();
        const qint64 sets = m_Criteria->RecordCount();
        RaiseIfProblem(ResultsWorkbookProblem(file));
        RaiseIfProblem(WorkbookLinkProblem(file));
        RaiseIfProblem(WorkbookContentProblem(file));
        // A blank name would open the workbook's first worksheet.
        if (IsBlank(worksheet))
            throw Exception(checktexts::NoOutputWorksheet);
        RaiseIfProblem(WorksheetNameProblem(worksheet));
        RaiseIfProblem(ResultRowsProblem(worksheet, 0, sets, file));
        // A workbook that is not there is made in memory and written, whole,
        // by the finishing pass: a run that ends before leaves no file.
        output.SetXLWorksheet(worksheet);
        output.SetXLFields(output.XLFields() + OutputFieldNames());
        output.SetXLNewWorkbook(true);
        output.SetXLNewWorksheet(true);
        output.Open();
        const bool added = output.WorksheetAdded();
        // An existing worksheet takes the rows below its data; a first row
        // without data below it may still hold something, so it counts.
        if (!added)
            RaiseIfProblem(ResultRowsProblem(worksheet, std::max<qint64>(output.RowsInUse(), 1), sets, file));
        Report(report, phFormattingOutput);
        WriteResultRecords(output);
    } catch (...) {
        RecordFailure();
        // The finishing pass will not run: release the destination now,
        // dropping the rows written so far.
        m_Output = nullptr;
        if (m_OwnedOutput) {
            try {
                m_OwnedOutput->DiscardChanges();
            } catch (...) {
            }
        }
        m_OwnedOutput.reset();
    }
}

void TclsXLData::WriteTextOutput()
{
    TclsDataList report;
    try {
        m_OutputLines = std::make_unique<QStringList>();
        m_Output = nullptr;
        Report(report, phFormattingOutput);
        TDataSet& criteria = *m_Criteria;
        criteria.First();
        while (!criteria.Eof()) {
            const QStringList fields{criteria.Fields(0).AsString(), criteria.Fields(1).AsString(),
                                     criteria.Fields(2).AsString()};
            switch (m_Parameters->Item(xlkeys::OutputFormat).AsInteger()) {
            case ofCommaSeparated:
                m_OutputLines->append(fields.join(QLatin1Char(',')));
                break;
            case ofCrLf:
                m_OutputLines->append(fields.join(QLatin1Char('\t')) + QStringLiteral("\r\n"));
                break;
            default:
                break;
            }
            criteria.Next();
        }
    } catch (...) {
        RecordFailure();
        m_OutputLines.reset();
    }
}

void TclsXLData::CreateOutput()
{
    if (Failed())
        return;
    try {
        TclsDataList report;
        Report(report, phCreatingOutput);
        if (const TDestination* destination = Destination(m_Parameters->Item(xlkeys::OutputType).AsInteger()))
            (this->*destination->Create)();
    } catch (...) {
        RecordFailure();
    }
}

void TclsXLData::CreateWorksheetOutput()
{
    // Saved now rather than when the engine goes, so that a failed
    // save is reported instead of losing the results unseen.
    if (m_Output == m_DataSet.get())
        m_DataSet->Close();
}

void TclsXLData::CreateWorkbookOutput()
{
    std::unique_ptr<TzupXLDataset> output = std::move(m_OwnedOutput);
    m_Output = nullptr;
    if (output)
        output->Close();
}

void TclsXLData::CreateTextOutput()
{
    std::unique_ptr<QStringList> lines = std::move(m_OutputLines);
    if (!lines)
        return;
    const QString file = m_Parameters->Item(xlkeys::OutputFileName).AsString();
    // The workbook as it was named and as the dataset opens it.
    RaiseIfProblem(TextFileProblem(file, m_FileName));
    RaiseIfProblem(TextFileProblem(file, m_DataSet->GetXLFileName()));
    // The old file stays until the new one is complete.
    ReplaceFileWhole(file, TextFileBytes(*lines));
}

bool TclsXLData::ReadsOnly(int32_t outputType)
{
    // Only "This Workbook" writes into the analysed workbook; otherwise it is only read.
    const TDestination* destination = Destination(outputType);
    return !destination || !destination->WritesAnalysedWorkbook;
}

bool TclsXLData::NeedsOffice(int32_t outputType, const QString& workbook)
{
    const TDestination* destination = Destination(outputType);
    if (destination && destination->WritesWorkbook)
        return true;
    return !workbook.isEmpty() && !TzupXLDataset::MayReadWithoutApplication(workbook);
}

bool TclsXLData::WorksheetNames(int32_t outputType, QStringList& names)
{
    names.clear();
    const bool readOnly = ReadsOnly(outputType);
    try {
        m_DataSet->SetXLReadOnly(readOnly);
        m_DataSet->LoadWorkbook();
    } catch (...) {
        // The run meets the failure again and names it. One that only
        // writing meets (a locked or read-only file) still lists them.
        if (readOnly)
            return false;
    }
    return m_DataSet->GetWorksheetNames(names);
}

const TclsXLData::TDestination* TclsXLData::Destination(int32_t outputType)
{
    // In code order: otThisWorkbook, otOtherWorkbook, otTextFile.
    static const TDestination destinations[] = {
        {true, true, &TclsXLData::WriteWorksheetOutput, &TclsXLData::CreateWorksheetOutput},
        {false, true, &TclsXLData::WriteWorkbookOutput, &TclsXLData::CreateWorkbookOutput},
        {false, false, &TclsXLData::WriteTextOutput, &TclsXLData::CreateTextOutput},
    };
    static_assert(otThisWorkbook == 0 && otOtherWorkbook == 1 && otTextFile == 2);
    if (outputType < otThisWorkbook || outputType > otTextFile)
        return nullptr;
    return &destinations[outputType];
}
