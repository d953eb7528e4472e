#include "batch/JobRunner.h"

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

#include <QFileInfo>

#include <memory>

namespace {

TJobOutcome UsageError(const QString& message)
{
    TJobOutcome outcome;
    outcome.ExitCode = ExitRefused;
    outcome.Usage = true;
    outcome.Message = message;
    return outcome;
}

// A check of the wizard's refused the job: its text alone.
TJobOutcome Refused(const QString& message)
{
    TJobOutcome outcome;
    outcome.ExitCode = ExitRefused;
    outcome.Message = message;
    return outcome;
}

// The engine's message as the last line, whatever came before it.
TJobOutcome RunFailed(BatchProgress& progress, const QString& message)
{
    WaitIfEndingBySignal();
    progress.Finish();
    TJobOutcome outcome;
    outcome.ExitCode = ExitRunFailed;
    outcome.Message = message;
    return outcome;
}

QString Absolute(const QString& path)
{
    return QFileInfo(path).absoluteFilePath();
}

// Fills the criteria table through its own Begin < End rule; a refused set
// ends the job before anything is written (its message, else empty).
QString FillCriteria(TMemTable& criteria, const std::vector<TBatchSet>& sets)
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
            return e.Message() + QLatin1Char('\n')
                + QStringLiteral("Set %1 (%2): Begin %3, End %4")
                      .arg(number)
                      .arg(set.Origin, set.Begin ? IntToStr(*set.Begin) : QStringLiteral("(none)"),
                           set.End ? IntToStr(*set.End) : QStringLiteral("(none)"));
        }
    }
    return QString();
}

QString FieldText(const TField& field, bool isFloat)
{
    if (field.IsNull())
        return QString();
    return isFloat ? FloatToStr(field.AsFloat()) : IntToStr(field.AsInteger());
}

QString ResultsTable(TMemTable& criteria)
{
    QString out = QStringLiteral("Begin\tEnd\tResult\n");
    criteria.First();
    while (!criteria.Eof()) {
        out += FieldText(criteria.Fields(CriteriaBeginField), false) + QLatin1Char('\t')
            + FieldText(criteria.Fields(CriteriaEndField), false) + QLatin1Char('\t')
            + FieldText(criteria.Fields(CriteriaResultsField), true) + QLatin1Char('\n');
        criteria.Next();
    }
    return out;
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

// Everything decided before an office is needed, in the order the single run
// has always met it; fills the criteria table and the columns.
std::optional<TJobOutcome> Prepare(const TBatchOptions& options, const std::vector<TBatchSet>* given, TMemTable& criteria,
                                   TclsDataList& parameters)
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
        sets = given ? *given : ReadBatchSets(options);
    } catch (const TUsageError& e) {
        return UsageError(e.Message);
    }

    const QString refusedSet = FillCriteria(criteria, sets);
    if (!refusedSet.isEmpty())
        return Refused(refusedSet);
    const QString noCriteria = CriteriaProblem(criteria.RecordCount());
    if (!noCriteria.isEmpty())
        return Refused(noCriteria);

    // The file page's answers, checked as the page checks them: a blank
    // worksheet is none. One left out is picked from the workbook's list later.
    TWorkbookChoice page{Absolute(options.Workbook), std::nullopt, options.FirstDataRow, options.RangeColumn,
                         options.ValueColumn};
    if (options.WorksheetGiven)
        page.Worksheet = options.Worksheet;
    StoreWorkbookChoice(parameters, page);
    const QString pageProblem =
        options.WorksheetGiven ? FilePageProblem(parameters) : FilePageProblemBeforeListing(parameters);
    if (!pageProblem.isEmpty())
        return Refused(pageProblem);
    return std::nullopt;
}

} // namespace

std::optional<TJobOutcome> CheckJobBeforeOffice(const TBatchOptions& options, const std::vector<TBatchSet>& sets)
{
    auto criteria = NewCriteriaTable();
    TclsDataList parameters;
    return Prepare(options, &sets, *criteria, parameters);
}

QString JobWrites(const TBatchOptions& options)
{
    switch (options.Destination) {
    case TBatchDestination::Worksheet:
        return Absolute(options.Workbook);
    case TBatchDestination::Workbook:
    case TBatchDestination::Text:
        return OutputPath(options.OutputFile);
    case TBatchDestination::None:
        break;
    }
    return QString();
}

QString JobReads(const TBatchOptions& options)
{
    return Absolute(options.Workbook);
}

TJobOutcome RunJob(const TBatchOptions& options, BatchProgress& progress, const TJobDelivery& deliver, bool lastJob)
{
    auto criteria = NewCriteriaTable();
    TclsDataList parameters;
    if (auto refused = Prepare(options, nullptr, *criteria, parameters))
        return *refused;
    const QString workbook = Absolute(options.Workbook);

    std::unique_ptr<TclsXLData> engine;
    try {
        engine = std::make_unique<TclsXLData>(workbook);
    } catch (const Exception& e) {
        return RunFailed(progress, e.Message());
    }
    const TOutputChoice choice = OutputChoice(options);
    StoreOutputChoice(parameters, choice);
    QStringList worksheetNames;
    // Only when the names are needed: to pick the worksheet, and for "already
    // exists". They come from the load the run then analyses.
    bool listed = false;
    if (!options.WorksheetGiven || choice.Destination == TOutputDestination::ThisWorkbook)
        listed = engine->WorksheetNames(parameters.Item(xlkeys::OutputType).AsInteger(), worksheetNames);
    if (!options.WorksheetGiven && listed) {
        // Never a guess: the first worksheet may be the results of an earlier run.
        if (worksheetNames.size() > 1)
            return Refused(QStringLiteral("The workbook %1 has %2 worksheets: choose one with --worksheet (%3).")
                               .arg(workbook)
                               .arg(worksheetNames.size())
                               .arg(QuotedNames(worksheetNames)));
        if (!worksheetNames.isEmpty())
            StoreWorkbookChoice(parameters, {.Worksheet = worksheetNames.first()});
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
    TJobOutcome outcome;
    outcome.ExitCode = ExitSuccess;
    outcome.Results = ResultsTable(*criteria);
    outcome.Message = SavedToLine(parameters);
    if (deliver && !deliver(outcome))
        return outcome;
    TzupXLDataset* data = engine->DataSet();
    if (lastJob) {
        // Everything is on disk; closing the analysed workbook in the office
        // would only cost time before the office is ended anyway.
        if (!(data->Active() && data->WorkbookChanged()))
            office::EmergencyShutdownOffice();
        return outcome;
    }
    // The office serves the next job: nothing of this one stays loaded in it.
    engine.reset();
    return outcome;
}
