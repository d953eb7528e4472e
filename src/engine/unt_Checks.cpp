#include "engine/unt_Checks.h"

#include "data/cls_zupXLDataset.h"
#include "engine/unt_StrFuncs.h"

#include <QFile>
#include <QFileInfo>

namespace {

bool FileExists(const QString& fileName)
{
    return !fileName.isEmpty() && QFileInfo::exists(fileName);
}

// The file a workbook name ends up as: the dataset forces the .xls extension.
QString WorkbookFile(const QString& fileName)
{
    TzupXLDataset dataset;
    dataset.SetXLFileName(fileName);
    return dataset.GetXLFileName();
}

// An existing workbook under the name as typed or as it will be saved, so
// that results are never added to a workbook without the question.
QString ExistingWorkbook(const QString& fileName)
{
    if (IsBlank(fileName))
        return QString();
    if (FileExists(fileName))
        return fileName;
    const QString saved = WorkbookFile(fileName);
    return FileExists(saved) ? saved : QString();
}

QString FilePart(const QString& fileName)
{
    return QFileInfo(fileName).fileName();
}

QString FolderPart(const QString& fileName)
{
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : fileName.left(slash + 1);
}

} // namespace

QString PageErrorText(const QString& problem)
{
    return QStringLiteral("There is an error in the current page [%1].  Please correct this before continuing.")
        .arg(problem);
}

bool FilePageComplete(TclsDataList& parameters)
{
    for (const char* key : {"ExcelFileName", "ExcelWorksheet", "RangeColumn", "ValueColumn"}) {
        if (!parameters.Item(QString::fromLatin1(key)).HasValue())
            return false;
    }
    return true;
}

QString FilePageProblem(TclsDataList& parameters)
{
    static const struct {
        const char* key;
        const char* problem;
    } checks[] = {
        {"ExcelFileName", "Problem with Excel File"},
        {"ExcelWorksheet", "Problem with Excel Worksheet"},
        {"FirstDataRow", "Problem with First Dats Row Selection"},
        {"RangeColumn", "Problem with Range Column Selection"},
        {"ValueColumn", "Problem with Value Column Selection"},
    };
    for (const auto& check : checks) {
        if (!parameters.Item(QString::fromLatin1(check.key)).HasValue())
            return QString::fromLatin1(check.problem);
    }
    return QString();
}

bool HasCriteria(int recordCount)
{
    return recordCount > 0;
}

QString CriteriaProblem(int recordCount)
{
    if (HasCriteria(recordCount))
        return QString();
    return QStringLiteral("You must specify at least one set of analysis parameters.");
}

QString EditFileName(const QString& editText)
{
    if (editText.size() >= 2 && editText.startsWith(QLatin1Char('"')) && editText.endsWith(QLatin1Char('"')))
        return editText.mid(1, editText.size() - 2);
    return editText;
}

bool IsWorksheetListed(const QStringList& worksheetNames, const QString& name)
{
    for (const QString& listed : worksheetNames) {
        if (listed.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool OutputPageComplete(const TOutputChoice& choice, const QStringList& worksheetNames)
{
    switch (choice.Destination) {
    case TOutputDestination::ThisWorkbook:
        return !IsBlank(choice.NewWorksheetName) && !IsWorksheetListed(worksheetNames, choice.NewWorksheetName);
    case TOutputDestination::OtherWorkbook:
        return !IsBlank(choice.NewWorkbook) && !IsBlank(choice.NewWorkbookWorksheetName)
            && ExistingWorkbook(choice.NewWorkbook).isEmpty();
    case TOutputDestination::TextFile:
        return choice.Format != TOutputFormat::None && !IsBlank(choice.TextFile) && !FileExists(choice.TextFile);
    case TOutputDestination::None:
        break;
    }
    return false;
}

TOutputProblem OutputPageProblem(const TOutputChoice& choice, const QStringList& worksheetNames)
{
    auto problem = [](const char* text, TOutputControl focus) {
        return TOutputProblem{QString::fromLatin1(text), focus};
    };
    switch (choice.Destination) {
    case TOutputDestination::ThisWorkbook:
        if (IsBlank(choice.NewWorksheetName))
            return problem("You must enter a worksheet name.", TOutputControl::NewWorksheetName);
        if (IsWorksheetListed(worksheetNames, choice.NewWorksheetName))
            return problem("This worksheet already exists.", TOutputControl::NewWorksheetName);
        break;
    case TOutputDestination::OtherWorkbook:
        if (IsBlank(choice.NewWorkbook))
            return problem("You must specify the name of the workbook in which to store your results.",
                           TOutputControl::NewWorkbook);
        if (IsBlank(choice.NewWorkbookWorksheetName))
            return problem("You must specify the name of the worksheet in which to store your results.",
                           TOutputControl::NewWorkbookWorksheetName);
        break;
    case TOutputDestination::TextFile:
        if (choice.Format == TOutputFormat::None)
            return problem("You must specify the file format that you would like to use.", TOutputControl::CSV);
        if (IsBlank(choice.TextFile))
            return problem("You must specify the name of the text file in which to store your results.",
                           TOutputControl::TextFile);
        break;
    case TOutputDestination::None:
        return problem("You must select one of the output options.", TOutputControl::OutputToNewWorksheet);
    }
    return TOutputProblem{};
}

TOutputDecision DecideOutput(const TOutputChoice& choice, const QStringList& worksheetNames)
{
    TOutputDecision decision;
    if (OutputPageComplete(choice, worksheetNames)) {
        decision.Step = TOutputStep::Store;
        return decision;
    }
    // Like the page, these look at the edits, not at the destination: only
    // the chosen destination's edits can hold a name.
    const QString workbook = ExistingWorkbook(choice.NewWorkbook);
    if (!workbook.isEmpty()) {
        decision.Step = TOutputStep::AskAddToWorkbook;
        decision.Question = AddToWorkbookQuestion(workbook);
        decision.QuestionFocus = TOutputControl::NewWorkbook;
        return decision;
    }
    if (!IsBlank(choice.TextFile) && FileExists(choice.TextFile)) {
        decision.Step = TOutputStep::AskOverwriteTextFile;
        decision.Question = OverwriteTextFileQuestion(choice.TextFile);
        decision.QuestionFocus = TOutputControl::TextFile;
        return decision;
    }
    decision.Step = TOutputStep::Refuse;
    decision.Problem = OutputPageProblem(choice, worksheetNames);
    return decision;
}

QString AddToWorkbookQuestion(const QString& fileName)
{
    return QStringLiteral("The file %1 already exists.  Do you wish to add the results to it?").arg(FilePart(fileName));
}

QString OverwriteTextFileQuestion(const QString& fileName)
{
    return QStringLiteral("The file %1 already exists.  Do you wish to overwrite it?").arg(FilePart(fileName));
}

void DeleteOverwrittenTextFile(const QString& fileName)
{
    QFile::remove(fileName);
}

void StoreOutputChoice(TclsDataList& parameters, const TOutputChoice& choice)
{
    switch (choice.Destination) {
    case TOutputDestination::ThisWorkbook:
        parameters.Item(QStringLiteral("OutputType")).SetAsInteger(0);
        parameters.Item(QStringLiteral("OutputWorksheet")).SetAsString(choice.NewWorksheetName);
        break;
    case TOutputDestination::OtherWorkbook:
        parameters.Item(QStringLiteral("OutputType")).SetAsInteger(1);
        parameters.Item(QStringLiteral("OutputFileName")).SetAsString(choice.NewWorkbook);
        parameters.Item(QStringLiteral("OutputWorksheet")).SetAsString(choice.NewWorkbookWorksheetName);
        break;
    case TOutputDestination::TextFile:
        parameters.Item(QStringLiteral("OutputType")).SetAsInteger(2);
        parameters.Item(QStringLiteral("OutputFileName")).SetAsString(choice.TextFile);
        if (choice.Format == TOutputFormat::CommaSeparated)
            parameters.Item(QStringLiteral("OutputFormat")).SetAsInteger(0);
        else if (choice.Format == TOutputFormat::CrLf)
            parameters.Item(QStringLiteral("OutputFormat")).SetAsInteger(1);
        break;
    case TOutputDestination::None:
        break;
    }
}

QString OutputFolder(const TOutputChoice& choice)
{
    switch (choice.Destination) {
    case TOutputDestination::OtherWorkbook:
        return FolderPart(choice.NewWorkbook);
    case TOutputDestination::TextFile:
        return FolderPart(choice.TextFile);
    default:
        return QString();
    }
}

QString SavedToText(TclsDataList& parameters)
{
    const QString worksheet = parameters.Item(QStringLiteral("OutputWorksheet")).AsString();
    switch (parameters.Item(QStringLiteral("OutputType")).AsInteger()) {
    case 0:
        return QStringLiteral("new worksheet \"%1\" of the workbook %2")
            .arg(worksheet, parameters.Item(QStringLiteral("ExcelFileName")).AsString());
    case 1:
        return QStringLiteral("worksheet \"%1\" of the workbook %2")
            .arg(worksheet, WorkbookFile(parameters.Item(QStringLiteral("OutputFileName")).AsString()));
    case 2:
        return QStringLiteral("text file %1").arg(parameters.Item(QStringLiteral("OutputFileName")).AsString());
    default:
        return QStringLiteral("destination chosen");
    }
}

QString SavedToLine(TclsDataList& parameters)
{
    return QStringLiteral("The results of your analysis have been saved to the %1.").arg(SavedToText(parameters));
}
