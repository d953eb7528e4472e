/*
 * Checks the choices for a run, words what is wrong with them and stores them in the parameter
 * list. A problem is passed on as a text, and the empty text means there is none. For the output,
 * DecideOutput joins the parts: refusals that protect files come first, then the page's own
 * problems and the look for an existing target, and the result is to store, to ask or to refuse.
 * StoreOutputChoice writes the entries that SavedToText reads back. No state is kept here, but
 * answers about files hold only for the moment they are asked.
 */
#include "office/FileKinds.h"
#include "engine/unt_Checks.h"

#include "data/cls_zupXLDataset.h"
#include "engine/unt_SafeFile.h"
#include "engine/unt_StrFuncs.h"
#include "engine/unt_XLDataHeader.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <sys/stat.h>

namespace {

bool FileExists(const QString& fileName)
{
    // A folder counts as existing too, and a link counts only when its target exists.
    return !fileName.isEmpty() && QFileInfo::exists(fileName);
}

// The file a workbook name ends up as: the dataset forces the .xls extension.
QString WorkbookFile(const QString& fileName)
{
    TzupXLDataset dataset;
    dataset.SetXLFileName(fileName);
    return dataset.GetXLFileName();
}

// An existing workbook under the name the run uses or as it will be saved,
// so that results are never added to a workbook without the question.
QString ExistingWorkbook(const QString& typed)
{
    if (IsBlank(typed))
        return QString();
    const QString fileName = OutputFileName(typed);
    // The name as typed goes before the saved one: with both "book" and "book.xls" on disk, typing
    // "book" finds "book".
    if (FileExists(fileName))
        return fileName;
    const QString saved = WorkbookFile(fileName);
    return FileExists(saved) ? saved : QString();
}

QString FilePart(const QString& fileName)
{
    return QFileInfo(fileName).fileName();
}

// The text after the last full stop of the last path component; "" when none.
QString Extension(const QString& fileName)
{
    // A full stop in a folder's name does not count: in "/data.d/book" a slash follows the last
    // one, so the result is "". "a.tar.gz" gives "gz", and "book." gives "" because nothing
    // follows.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || fileName.indexOf(QLatin1Char('/'), dot) >= 0)
        return QString();
    return fileName.mid(dot + 1);
}

QString FolderPart(const QString& fileName)
{
    // The slash stays on the folder: "/book.xls" gives "/", while a bare "book.xls" gives "".
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : fileName.left(slash + 1);
}

} // namespace

QString PageErrorText(const QString& problem)
{
    return QStringLiteral("There is an error in the current page [%1].  Please correct this before continuing.")
        .arg(problem);
}

// The list cannot be const even for a check that only reads, because Item re-binds its shared item
// on each call.
bool FilePageComplete(TclsDataList& parameters)
{
    for (const char* key : {"ExcelFileName", "ExcelWorksheet", "RangeColumn", "ValueColumn"}) {
        if (!parameters.Item(QString::fromLatin1(key)).HasValue())
            return false;
    }
    return true;
}

namespace {

QString FirstMissingKey(TclsDataList& parameters, bool worksheetListedLater)
{
    // The order of the table is the order of reporting. The search ends at the first key without a
    // value, so with both workbook and worksheet missing only the Excel file is named.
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
        const QString key = QString::fromLatin1(check.key);
        // A missing worksheet is passed over here, and the first data row and the columns after it
        // are still checked.
        if (worksheetListedLater && key == xlkeys::ExcelWorksheet)
            continue;
        if (!parameters.Item(key).HasValue())
            return QString::fromLatin1(check.problem);
    }
    return QString();
}

} // namespace

QString FilePageProblem(TclsDataList& parameters)
{
    return FirstMissingKey(parameters, false);
}

QString FilePageProblemBeforeListing(TclsDataList& parameters)
{
    return FirstMissingKey(parameters, true);
}

void SetFirstDataRow(TclsDataList& parameters, int firstDataRow)
{
    // What is stored is the row above the first data row: 5 is kept as 4. Row 1 becomes "0", which
    // is still a text and so still counts as a value in HasValue.
    parameters.Item(xlkeys::FirstDataRow).SetAsInteger(firstDataRow - 1);
}

// Only the members that are set get written; an unset one leaves the stored entry as it was, so a
// caller can change a single choice.
void StoreWorkbookChoice(TclsDataList& parameters, const TWorkbookChoice& choice)
{
    if (choice.Workbook)
        parameters.Item(xlkeys::ExcelFileName).SetAsString(*choice.Workbook);
    if (choice.Worksheet) {
        // A blank worksheet takes its entry out of the list, whereas an empty text given to
        // SetAsString would leave the line there holding a space.
        if (IsBlank(*choice.Worksheet))
            parameters.Item(xlkeys::ExcelWorksheet).ClearValue();
        else
            parameters.Item(xlkeys::ExcelWorksheet).SetAsString(*choice.Worksheet);
    }
    if (choice.FirstDataRow)
        SetFirstDataRow(parameters, *choice.FirstDataRow);
    if (choice.RangeColumn)
        parameters.Item(xlkeys::RangeColumn).SetAsString(*choice.RangeColumn);
    if (choice.ValueColumn)
        parameters.Item(xlkeys::ValueColumn).SetAsString(*choice.ValueColumn);
}

namespace {

// The name as a JSON string shows it: characters a message cannot show as
// they are (controls, half a surrogate pair) as \uXXXX.
QString ShownName(const QString& name)
{
    QString shown;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        // Two matching halves in a row form one character and are shown as they are; a half
        // without its partner falls through to the escape.
        const bool pair = c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate();
        if (pair) {
            shown += c;
            // This steps onto the second half, and the loop's own step then moves past it.
            shown += name.at(++i);
        } else if (c.isSurrogate() || c.unicode() < 0x20) {
            shown += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        } else {
            shown += c;
        }
    }
    return shown;
}

} // namespace

QString NameKeepingProblem(const QString& name)
{
    const QString shown = QStringLiteral("\"%1\"").arg(ShownName(name));
    if (name.contains(QChar(0)))
        return QStringLiteral("%1 holds a NUL character (\\u0000), where the system ends a name: it cannot be kept")
            .arg(shown);
    // The test is a round trip: the name is turned into the bytes the system would store and back
    // again, and it can be kept only if it returns unchanged. The code below no longer decides
    // anything, it only looks for the reason to name.
    if (QFile::decodeName(QFile::encodeName(name)) == name)
        return QString();
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        // Whole pairs are skipped, so a surrogate met after this test is a lone half.
        if (c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        // Both at once: a "%2" in the name is no place for the second.
        if (c.isSurrogate())
            return QStringLiteral("%1 holds \\u%2, half of a character, which would be written as another one: it "
                                  "cannot be kept")
                .arg(shown, QStringLiteral("%1").arg(c.unicode(), 4, 16, QLatin1Char('0')));
    }
    return QStringLiteral("%1 would be written as another name: it cannot be kept").arg(shown);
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

// Turns a typed name into the one that is used: "  out.csv " becomes "out.csv". Checks that look
// at the disk have to go through here, or they would look at a different file from the one
// written.
QString OutputFileName(const QString& name)
{
    return TrimControl(name);
}

QString EditFileName(const QString& editText)
{
    // The length test is for a text of one quotation mark, which both starts and ends with it and
    // must stay as it is. Two marks alone give the empty text. Only one pair is taken off.
    if (editText.size() >= 2 && editText.startsWith(QLatin1Char('"')) && editText.endsWith(QLatin1Char('"')))
        return editText.mid(1, editText.size() - 2);
    return editText;
}

bool IsWorksheetListed(const QStringList& worksheetNames, const QString& name)
{
    // Only the name asked for is trimmed, not the listed ones: "data " finds a worksheet "Data",
    // but "Data" does not find one listed as " Data".
    const QString used = TrimControl(name);
    for (const QString& listed : worksheetNames) {
        if (listed.compare(used, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString WorksheetNameProblem(const QString& name)
{
    const QString used = TrimControl(name);
    // A blank name is no problem here; ProtectingProblem and PageProblem test for it themselves
    // and have their own text for it.
    if (used.isEmpty())
        return QString();
    const QString quoted = QStringLiteral("\"%1\"").arg(used);
    // The length is taken after trimming, so blanks around the name do not count: 31 passes and 32
    // is refused.
    if (used.size() > 31)
        return QStringLiteral("The worksheet name %1 has %2 characters: a worksheet name has at most 31.")
            .arg(quoted)
            .arg(used.size());
    static const QString forbidden = QStringLiteral("[]:*?/\\");
    for (const QChar c : used) {
        if (forbidden.contains(c))
            return QStringLiteral("The worksheet name %1 contains %2: a worksheet name cannot contain any of [ ] : * ? / \\.")
                .arg(quoted, c);
        // Besides the characters below 0x20, this covers DEL (0x7F) and the control characters
        // from 0x80 to 0x9F.
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F))
            return QStringLiteral("The worksheet name %1 contains a control character, which a worksheet name cannot contain.")
                .arg(quoted);
    }
    // Only the two ends matter: "Bob's" passes, "'Bob" does not.
    if (used.startsWith(QLatin1Char('\'')) || used.endsWith(QLatin1Char('\'')))
        return QStringLiteral("The worksheet name %1 begins or ends with an apostrophe, which a worksheet name cannot.")
            .arg(quoted);
    // The whole name is compared without regard to case, so "HISTORY" is refused and "History 2"
    // passes.
    if (used.compare(QLatin1String("History"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("The worksheet name %1 is reserved by Excel.").arg(quoted);
    return QString();
}

qint64 WorksheetRows(const QString& workbook)
{
    // The limit is asked for the name the workbook is saved under, since the forced extension and
    // not the typed one decides the format written.
    return TzupXLDataset::WorksheetRows(WorkbookFile(workbook));
}

QString ResultRowsProblem(const QString& worksheet, qint64 rowsInUse, qint64 criteriaCount, const QString& workbook)
{
    // One row for the header and one for each set of criteria.
    const qint64 needed = 1 + criteriaCount;
    // Without a workbook, a made-up .xls name stands in, so the limit is that of the .xls format.
    const QString file = workbook.isEmpty() ? QStringLiteral("book.xls") : WorkbookFile(workbook);
    const qint64 limit = WorksheetRows(file);
    // Filling the worksheet to its last row is allowed. With a limit of 100 and 60 rows in use, 39
    // sets need 40 rows and just fit; 40 sets need 41 and are refused.
    if (rowsInUse + needed <= limit)
        return QString();
    const QString quoted = QStringLiteral("\"%1\"").arg(TrimControl(worksheet));
    const QString kind = TzupXLDataset::WorksheetRowsText(file);
    // With no rows in use, the wording leaves out the part about rows already taken.
    if (rowsInUse <= 0)
        return QStringLiteral("The worksheet %1 cannot hold the results: they need %2 rows (a header and %3 result "
                              "rows), and a worksheet of %4.")
            .arg(quoted)
            .arg(needed)
            .arg(criteriaCount)
            .arg(kind);
    return QStringLiteral("The worksheet %1 cannot hold the results: it already uses %2 rows, the results need %3 "
                          "more (a header and %4 result rows), and a worksheet of %5.")
        .arg(quoted)
        .arg(rowsInUse)
        .arg(needed)
        .arg(criteriaCount)
        .arg(kind);
}

QString WorkbookContentProblem(const QString& typed)
{
    // ProtectingProblem passes on what ExistingWorkbook returns, so a workbook that is yet to be
    // created arrives as "" and has no content to object to.
    if (IsBlank(typed))
        return QString();
    return TzupXLDataset::FormatProblem(OutputFileName(typed));
}

QString WorkbookLinkProblem(const QString& typed)
{
    if (IsBlank(typed))
        return QString();
    // The link is looked for at the name the workbook is saved under: for "book" that is
    // "book.xls", the file that would be written.
    return ForeignLinkProblem(WorkbookFile(OutputFileName(typed)));
}

bool IsCSVFileName(const QString& fileName)
{
    // A name without an extension is never taken for a CSV file, whatever IsCsv would make of it.
    return !Extension(fileName).isEmpty() && office::IsCsv(fileName);
}

QString ResultsWorkbookProblem(const QString& typed)
{
    const QString fileName = OutputFileName(typed);
    if (!IsCSVFileName(fileName))
        return QString();
    return QStringLiteral("The file %1 is a CSV file: results are added only to Excel workbooks (.xls), because "
                          "saving a CSV file would rewrite its values.")
        .arg(fileName);
}

QString WorkbookExtensionProblem(const QString& fileName)
{
    if (!Extension(fileName).isEmpty() && (office::IsWorkbookName(fileName) || office::IsCsv(fileName)))
        return QString();
    return QStringLiteral("The file %1 is neither a workbook (.xls, .xlsx, .ods) nor a CSV file (.csv), the formats "
                          "Ranvelo works with.")
        .arg(fileName);
}

QString TextFileProblem(const QString& typed, const QString& analysedWorkbook)
{
    if (IsBlank(typed))
        return QString();
    const QString textFile = OutputFileName(typed);
    // These two are asked before the look at the disk, because that look returns early with no
    // problem when the file does not exist yet.
    QString problem = ForeignLinkProblem(textFile);
    if (problem.isEmpty())
        problem = NameLengthProblem(textFile);
    if (!problem.isEmpty())
        return problem;
    struct stat file {};
    // stat follows links: what counts is the file that would be replaced.
    if (::stat(QFile::encodeName(textFile).constData(), &file) != 0)
        return QString();
    // The same device and inode mean the same file, by whatever path or link the two names reach
    // it; comparing the names would miss a hard link. With no workbook name, or one that cannot be
    // looked up, this test is left out.
    struct stat workbook {};
    if (!analysedWorkbook.isEmpty() && ::stat(QFile::encodeName(analysedWorkbook).constData(), &workbook) == 0
        && workbook.st_dev == file.st_dev && workbook.st_ino == file.st_ino)
        return QStringLiteral("The file %1 is the workbook being analysed: the results cannot replace it.").arg(textFile);
    // An existing regular file is no problem here; DecideOutput asks whether to overwrite it.
    if (S_ISREG(file.st_mode))
        return QString();
    // This general wording stays for a type that none of the tests below recognises.
    const char* kind = "not a regular file";
    if (S_ISDIR(file.st_mode))
        kind = "a folder";
    else if (S_ISFIFO(file.st_mode))
        kind = "a named pipe";
    else if (S_ISCHR(file.st_mode) || S_ISBLK(file.st_mode))
        kind = "a device";
    else if (S_ISSOCK(file.st_mode))
        kind = "a socket";
    return QStringLiteral("The file %1 is %2: the results can only replace a regular file.")
        .arg(textFile, QLatin1String(kind));
}

namespace {

TOutputProblem Problem(const QString& text, TOutputControl focus)
{
    return TOutputProblem{text, focus};
}

// The refusals that keep a file or a worksheet from harm. They are looked at
// before any question, so that nobody is asked about a destination that will
// be refused anyway.
TOutputProblem ProtectingProblem(const TOutputChoice& choice, const TOutputContext& context)
{
    QString text;
    switch (choice.Destination) {
    case TOutputDestination::ThisWorkbook:
        // With no name there is nothing to protect yet; PageProblem reports the blank.
        if (IsBlank(choice.NewWorksheetName))
            break;
        if (IsWorksheetListed(context.WorksheetNames, choice.NewWorksheetName))
            return Problem(checktexts::WorksheetExists, TOutputControl::NewWorksheetName);
        // Each step puts its answer into `text`, and the chain stops at the first one that is not
        // empty, so inside the branch `text` holds that refusal. The order of the steps is
        // therefore the order in which problems are named. The worksheet is new, so its rows in
        // use are 0.
        if (!(text = ResultsWorkbookProblem(context.AnalysedWorkbook)).isEmpty()
            || !(text = WorkbookLinkProblem(context.AnalysedWorkbook)).isEmpty()
            || !(text = WorkbookContentProblem(context.AnalysedWorkbook)).isEmpty()
            || !(text = WorksheetNameProblem(choice.NewWorksheetName)).isEmpty()
            || !(text = ResultRowsProblem(choice.NewWorksheetName, 0, context.CriteriaCount, context.AnalysedWorkbook))
                    .isEmpty())
            return Problem(text, TOutputControl::NewWorksheetName);
        break;
    case TOutputDestination::OtherWorkbook:
        if (IsBlank(choice.NewWorkbook))
            break;
        // These three concern the workbook, so the focus goes to its edit; the checks of the
        // worksheet's name follow separately because they point to another control.
        if (!(text = ResultsWorkbookProblem(choice.NewWorkbook)).isEmpty()
            || !(text = WorkbookLinkProblem(choice.NewWorkbook)).isEmpty()
            || !(text = WorkbookContentProblem(ExistingWorkbook(choice.NewWorkbook))).isEmpty())
            return Problem(text, TOutputControl::NewWorkbook);
        // A blank name would otherwise resolve to the workbook's first worksheet.
        if (IsBlank(choice.NewWorkbookWorksheetName))
            return Problem(checktexts::NoOutputWorksheet, TOutputControl::NewWorkbookWorksheetName);
        // The rows in use go in as 0, so this refuses only results that would not fit into an
        // empty worksheet.
        if (!(text = WorksheetNameProblem(choice.NewWorkbookWorksheetName)).isEmpty()
            || !(text = ResultRowsProblem(choice.NewWorkbookWorksheetName, 0, context.CriteriaCount,
                                          OutputFileName(choice.NewWorkbook)))
                    .isEmpty())
            return Problem(text, TOutputControl::NewWorkbookWorksheetName);
        break;
    case TOutputDestination::TextFile:
        // No test for a blank name is needed, as TextFileProblem returns no problem for one.
        if (!(text = TextFileProblem(choice.TextFile, context.AnalysedWorkbook)).isEmpty())
            return Problem(text, TOutputControl::TextFile);
        break;
    case TOutputDestination::None:
        break;
    }
    return TOutputProblem{};
}

// The page's own problems, in the page's order.
TOutputProblem PageProblem(const TOutputChoice& choice, const TOutputContext& context)
{
    switch (choice.Destination) {
    case TOutputDestination::ThisWorkbook:
        if (IsBlank(choice.NewWorksheetName))
            return Problem(checktexts::NoWorksheetName, TOutputControl::NewWorksheetName);
        if (IsWorksheetListed(context.WorksheetNames, choice.NewWorksheetName))
            return Problem(checktexts::WorksheetExists, TOutputControl::NewWorksheetName);
        break;
    case TOutputDestination::OtherWorkbook:
        if (IsBlank(choice.NewWorkbook))
            return Problem(QStringLiteral("You must specify the name of the workbook in which to store your results."),
                           TOutputControl::NewWorkbook);
        if (IsBlank(choice.NewWorkbookWorksheetName))
            return Problem(checktexts::NoOutputWorksheet, TOutputControl::NewWorkbookWorksheetName);
        break;
    case TOutputDestination::TextFile:
        // The format is asked for before the file name, so with both missing the format is
        // reported.
        if (choice.Format == TOutputFormat::None)
            return Problem(QStringLiteral("You must specify the file format that you would like to use."),
                           TOutputControl::CSV);
        if (IsBlank(choice.TextFile))
            return Problem(QStringLiteral("You must specify the name of the text file in which to store your results."),
                           TOutputControl::TextFile);
        break;
    case TOutputDestination::None:
        // Having chosen nothing is itself a problem here, while ProtectingProblem lets it pass.
        return Problem(QStringLiteral("You must select one of the output options."),
                       TOutputControl::OutputToNewWorksheet);
    }
    return TOutputProblem{};
}

bool TargetExists(const TOutputChoice& choice)
{
    switch (choice.Destination) {
    case TOutputDestination::OtherWorkbook:
        return !ExistingWorkbook(choice.NewWorkbook).isEmpty();
    case TOutputDestination::TextFile:
        return FileExists(OutputFileName(choice.TextFile));
    // This includes ThisWorkbook, although its workbook exists: a new worksheet is added to it
    // without a question.
    default:
        return false;
    }
}

} // namespace

bool OutputPageComplete(const TOutputChoice& choice, const TOutputContext& context)
{
    // A choice that still needs an answer to a question does not count as complete.
    return DecideOutput(choice, context).Step == TOutputStep::Store;
}

TOutputProblem OutputPageProblem(const TOutputChoice& choice, const TOutputContext& context)
{
    // In the order the decision refuses, so that a page's report names what
    // ranvelo-batch names for the same choice.
    const TOutputProblem protecting = ProtectingProblem(choice, context);
    return protecting.Text.isEmpty() ? PageProblem(choice, context) : protecting;
}

TOutputDecision DecideOutput(const TOutputChoice& choice, const TOutputContext& context)
{
    TOutputDecision decision;
    decision.Problem = ProtectingProblem(choice, context);
    if (!decision.Problem.Text.isEmpty()) {
        decision.Step = TOutputStep::Refuse;
        return decision;
    }
    // Storing at once takes both: a page without problems and a target that does not exist yet. If
    // either fails, the code below finds out whether to ask or to refuse.
    if (PageProblem(choice, context).Text.isEmpty() && !TargetExists(choice)) {
        decision.Step = TOutputStep::Store;
        return decision;
    }
    // Like the page, these look at the edits, not at the destination: only
    // the chosen destination's edits can hold a name.
    const QString workbook = ExistingWorkbook(choice.NewWorkbook);
    // The workbook is looked at before the text file, so if both edits name existing files the
    // question is about the workbook.
    if (!workbook.isEmpty()) {
        decision.Step = TOutputStep::AskAddToWorkbook;
        decision.Question = AddToWorkbookQuestion(workbook);
        decision.QuestionFocus = TOutputControl::NewWorkbook;
        return decision;
    }
    const QString textFile = OutputFileName(choice.TextFile);
    if (!IsBlank(textFile) && FileExists(textFile)) {
        decision.Step = TOutputStep::AskOverwriteTextFile;
        decision.Question = OverwriteTextFileQuestion(textFile);
        decision.QuestionFocus = TOutputControl::TextFile;
        return decision;
    }
    // A page without problems whose target exists has already left through one of the two
    // questions, so what arrives here has a page problem, and the refusal carries its text.
    decision.Step = TOutputStep::Refuse;
    decision.Problem = PageProblem(choice, context);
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

void StoreOutputChoice(TclsDataList& parameters, const TOutputChoice& choice)
{
    // Only the entries of the chosen destination are written and the others keep what they held,
    // so a reader must go by OutputType first. Its numbers 0, 1 and 2 have to match the cases in
    // SavedToText. Names are stored as typed; AsString trims them on reading just as
    // OutputFileName does for the checks.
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
        // Without a format the entry is left as it was; PageProblem is what reports that none is
        // chosen.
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
        // The folder keeps its closing slash. A name typed without a folder gives "", the same as
        // a destination that has no file of its own.
        return FolderPart(OutputFileName(choice.NewWorkbook));
    case TOutputDestination::TextFile:
        return FolderPart(OutputFileName(choice.TextFile));
    default:
        return QString();
    }
}

QString SavedToText(TclsDataList& parameters)
{
    // This is a copy, taken before the next Item call binds the shared item to another key.
    const QString worksheet = parameters.Item(QStringLiteral("OutputWorksheet")).AsString();
    // An absent or unreadable OutputType reads as 0 and so is described as a new worksheet of the
    // analysed workbook.
    switch (parameters.Item(QStringLiteral("OutputType")).AsInteger()) {
    case 0:
        // Both texts go in with one call, so a "%2" in the worksheet's name is not taken for the
        // place of the workbook.
        return QStringLiteral("new worksheet \"%1\" of the workbook %2")
            .arg(worksheet, parameters.Item(QStringLiteral("ExcelFileName")).AsString());
    case 1:
        // The name shown is the one the dataset saves under, so "out" is reported as "out.xls".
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
