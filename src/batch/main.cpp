// ranvelo-batch: the wizard's analysis from a command line, on the same engine.

#include "batch/BatchOptions.h"
#include "batch/BatchProgress.h"
#include "data/cls_zupXLDataset.h"
#include "engine/SignalShutdown.h"
#include "engine/cls_DataList.h"
#include "engine/unt_Checks.h"
#include "engine/unt_Criteria.h"
#include "engine/unt_StrFuncs.h"
#include "engine/unt_XLData.h"
#include "engine/unt_XLDataHeader.h"
#include "office/LibreOffice.h"
#include "toolkit/Exceptions.h"
#include "toolkit/NumberText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#ifndef RANVELO_VERSION
#define RANVELO_VERSION "0"
#endif

namespace {

enum ExitCode { ExitSuccess = 0, ExitRunFailed = 1, ExitRefused = 2 };

void Print(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
}

void PrintLine(FILE* stream, const QString& text)
{
    Print(stream, text + QLatin1Char('\n'));
}

int UsageError(const QString& message)
{
    PrintLine(stderr, QStringLiteral("ranvelo-batch: %1").arg(message));
    Print(stderr, BatchUsage());
    return ExitRefused;
}

// A check of the wizard's refused the job: its text alone.
int Refused(const QString& message)
{
    PrintLine(stderr, message);
    return ExitRefused;
}

// The engine's message as the last line, whatever came before it.
int RunFailed(BatchProgress& progress, const QString& message)
{
    WaitIfEndingBySignal();
    progress.Finish();
    PrintLine(stderr, message);
    return ExitRunFailed;
}

QString Absolute(const QString& path)
{
    return QFileInfo(path).absoluteFilePath();
}

// Fills the criteria table through its own Begin < End rule; a refused set
// ends the job before anything is written.
bool FillCriteria(TMemTable& criteria, const std::vector<TBatchSet>& sets)
{
    criteria.BeforePost = CheckCriteriaRecord;
    criteria.CreateDataSet();
    int number = 0;
    for (const TBatchSet& set : sets) {
        ++number;
        criteria.Append();
        if (set.Begin)
            criteria.Fields(CriteriaBeginField).SetAsInteger(*set.Begin);
        if (set.End)
            criteria.Fields(CriteriaEndField).SetAsInteger(*set.End);
        try {
            criteria.Post();
        } catch (const Exception& e) {
            criteria.Cancel();
            PrintLine(stderr, e.Message());
            PrintLine(stderr, QStringLiteral("Set %1 (%2): Begin %3, End %4")
                                  .arg(number)
                                  .arg(set.Origin,
                                       set.Begin ? IntToStr(*set.Begin) : QStringLiteral("(none)"),
                                       set.End ? IntToStr(*set.End) : QStringLiteral("(none)")));
            return false;
        }
    }
    return true;
}

QString FieldText(const TField& field, bool isFloat)
{
    if (field.IsNull())
        return QString();
    return isFloat ? FloatToStr(field.AsFloat()) : IntToStr(field.AsInteger());
}

void PrintResults(TMemTable& criteria)
{
    QString out = QStringLiteral("Begin\tEnd\tResult\n");
    criteria.First();
    while (!criteria.Eof()) {
        out += FieldText(criteria.Fields(CriteriaBeginField), false) + QLatin1Char('\t')
            + FieldText(criteria.Fields(CriteriaEndField), false) + QLatin1Char('\t')
            + FieldText(criteria.Fields(CriteriaResultsField), true) + QLatin1Char('\n');
        criteria.Next();
    }
    Print(stdout, out);
}

// An output file's name as the run will use it (trimmed), made absolute; a
// blank one stays as given, for the page's own problem text.
QString OutputPath(const QString& name)
{
    return IsBlank(name) ? name : Absolute(OutputFileName(name));
}

TOutputChoice OutputChoice(const TBatchOptions& options)
{
    TOutputChoice choice;
    switch (options.Destination) {
    case TBatchDestination::Worksheet:
        choice.Destination = TOutputDestination::ThisWorkbook;
        choice.NewWorksheetName = options.OutputWorksheet;
        break;
    case TBatchDestination::Workbook:
        choice.Destination = TOutputDestination::OtherWorkbook;
        choice.NewWorkbook = OutputPath(options.OutputFile);
        choice.NewWorkbookWorksheetName = options.OutputWorksheet;
        break;
    case TBatchDestination::Text:
        choice.Destination = TOutputDestination::TextFile;
        choice.TextFile = OutputPath(options.OutputFile);
        choice.Format = options.Format == 1 ? TOutputFormat::CrLf : TOutputFormat::CommaSeparated;
        break;
    case TBatchDestination::None:
        break;
    }
    return choice;
}

// The worksheet names as a message lists them: "Data", "Other".
QString QuotedNames(const QStringList& names)
{
    QStringList quoted;
    for (const QString& name : names)
        quoted << QStringLiteral("\"%1\"").arg(name);
    return quoted.join(QStringLiteral(", "));
}

int Run(const TBatchOptions& options)
{
    // A name whose extension says nothing Ranvelo reads is refused before
    // anything starts: the dataset would open another file beside it.
    QString problem = WorkbookExtensionProblem(options.Workbook);
    if (problem.isEmpty() && options.Destination == TBatchDestination::Workbook && !IsBlank(options.OutputFile))
        problem = WorkbookExtensionProblem(OutputFileName(options.OutputFile));
    if (!problem.isEmpty())
        return Refused(problem);

    std::vector<TBatchSet> sets;
    try {
        sets = ReadBatchSets(options);
    } catch (const TUsageError& e) {
        return UsageError(e.Message);
    }

    auto criteria = NewCriteriaTable();
    if (!FillCriteria(*criteria, sets))
        return ExitRefused;
    const QString noCriteria = CriteriaProblem(criteria->RecordCount());
    if (!noCriteria.isEmpty())
        return Refused(noCriteria);

    // The keys the file page writes, in its order.
    TclsDataList parameters;
    const QString workbook = Absolute(options.Workbook);
    SetFirstDataRow(parameters, options.FirstDataRow);
    parameters.Item(xlkeys::RangeColumn).SetAsString(options.RangeColumn);
    parameters.Item(xlkeys::ValueColumn).SetAsString(options.ValueColumn);
    for (const QString& key : {xlkeys::RangeColumn, xlkeys::ValueColumn}) {
        if (!parameters.Item(key).HasValue()) {
            // The page's own text for the first missing column, before any office starts.
            TclsDataList filled;
            filled.Strings() = parameters.Strings();
            filled.Item(xlkeys::ExcelFileName).SetAsString(workbook);
            filled.Item(xlkeys::ExcelWorksheet).SetAsString(QStringLiteral("-"));
            return Refused(FilePageProblem(filled));
        }
    }

    BatchProgress progress(options.Quiet);
    std::unique_ptr<TclsXLData> engine;
    try {
        engine = std::make_unique<TclsXLData>(workbook);
    } catch (const Exception& e) {
        return RunFailed(progress, e.Message());
    }
    parameters.Item(xlkeys::ExcelFileName).SetAsString(workbook);

    const TOutputChoice choice = OutputChoice(options);
    StoreOutputChoice(parameters, choice);
    QStringList worksheetNames;
    // Only when the names are needed: to pick the worksheet, and for "already
    // exists". They come from the load the run then analyses.
    bool listed = false;
    if (!options.WorksheetGiven || choice.Destination == TOutputDestination::ThisWorkbook)
        listed = engine->WorksheetNames(parameters.Item(xlkeys::OutputType).AsInteger(), worksheetNames);
    if (options.WorksheetGiven) {
        parameters.Item(xlkeys::ExcelWorksheet).SetAsString(options.Worksheet);
    } else if (listed) {
        // Never a guess: the first worksheet may be the results of an earlier run.
        if (worksheetNames.size() > 1)
            return Refused(QStringLiteral("The workbook %1 has %2 worksheets: choose one with --worksheet (%3).")
                               .arg(workbook)
                               .arg(worksheetNames.size())
                               .arg(QuotedNames(worksheetNames)));
        if (!worksheetNames.isEmpty())
            parameters.Item(xlkeys::ExcelWorksheet).SetAsString(worksheetNames.first());
    }
    // An unreadable workbook lists nothing; the run then meets it and names it.

    const TOutputContext context{worksheetNames, workbook, criteria->RecordCount()};
    const TOutputDecision decision = DecideOutput(choice, context);
    switch (decision.Step) {
    case TOutputStep::Store:
        break;
    case TOutputStep::AskAddToWorkbook:
    case TOutputStep::AskOverwriteTextFile:
        // An existing text file stays until the run has its replacement complete.
        if (!options.Yes)
            return Refused(decision.Question);
        break;
    case TOutputStep::Refuse:
        return Refused(decision.Problem.Text);
    }

    engine->SetTestType(uint8_t(options.TestType));
    TclsXLData& run = *engine;
    const bool ok = engine->Execute(parameters, *criteria, [&progress, &run](TclsDataList& report) {
        // Phase 5 of a run without failure comes after the last save.
        if (report.Item(xlkeys::Phase).AsInteger() == phFinished && IsBlank(run.ErrorMessage()))
            CommitRun();
        progress.Report(report);
    });
    if (!ok)
        return RunFailed(progress, engine->ErrorMessage());

    // The new worksheet of the analysed workbook is saved by the finishing
    // pass; a dataset still holding rows would save them here.
    if (choice.Destination == TOutputDestination::ThisWorkbook) {
        try {
            engine->DataSet()->Close();
        } catch (const Exception& e) {
            return RunFailed(progress, e.Message());
        }
    }
    progress.Finish();
    PrintResults(*criteria);
    PrintLine(stdout, SavedToLine(parameters));
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        PrintLine(stderr, QStringLiteral("ranvelo-batch: the results were saved, but writing them to standard output "
                                         "failed: %1")
                              .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return ExitRunFailed;
    }
    // Everything is on disk; closing the analysed workbook in the office would
    // only cost time before the office is ended anyway.
    TzupXLDataset* data = engine->DataSet();
    if (!(data->Active() && data->WorkbookChanged()))
        office::EmergencyShutdownOffice();
    return ExitSuccess;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ranvelo-batch"));
    QCoreApplication::setApplicationVersion(QStringLiteral(RANVELO_VERSION));

    // Before Qt decodes them: an argument that is not text would become another name.
    const QString undecodable = UndecodableArgumentProblem(std::vector<QByteArray>(argv + 1, argv + argc));
    if (!undecodable.isEmpty())
        return Refused(undecodable);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    TBatchOptions options;
    try {
        options = ParseBatchOptions(arguments);
    } catch (const TUsageError& e) {
        return UsageError(e.Message);
    }
    if (options.Help) {
        Print(stdout, BatchHelp());
        return ExitSuccess;
    }
    if (options.Version) {
        PrintLine(stdout, QStringLiteral("ranvelo-batch %1").arg(QStringLiteral(RANVELO_VERSION)));
        return ExitSuccess;
    }

    // A progress line left open is ended before the program goes.
    EndOfficeOnSignal([] { std::fputc('\n', stderr); });
    RegisterDataListClasses();
    int rc = ExitRunFailed;
    try {
        rc = Run(options);
    } catch (const std::exception&) {
        PrintLine(stderr, CurrentExceptionMessage());
        rc = ExitRunFailed;
    }
    WaitIfEndingBySignal();
    office::ShutdownOffice();
    UnRegisterDataListClasses();
    std::fflush(stdout);
    return rc;
}
