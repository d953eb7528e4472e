#pragma once

// The checks a run must pass before the engine is started, shared by the
// wizard's pages and by ranvelo-batch so that both refuse the same things
// with the same texts. Nothing here shows a box or reads a control: callers
// pass what the user chose and present the answer their own way.

#include "engine/cls_DataList.h"

#include <QString>
#include <QStringList>
#include <optional>

// Problem texts that the engine's writers raise as well, when a run meets
// what the checks refuse.
namespace checktexts {
inline const QString NoWorksheetName = QStringLiteral("You must enter a worksheet name.");
inline const QString WorksheetExists = QStringLiteral("This worksheet already exists.");
inline const QString NoOutputWorksheet =
    QStringLiteral("You must specify the name of the worksheet in which to store your results.");
} // namespace checktexts

// The wrapper of every page problem in the wizard's warning box.
QString PageErrorText(const QString& problem);

// The file-properties page: the first missing key's problem text, "" when
// the page is complete. FirstDataRow is named but not part of completeness.
bool FilePageComplete(TclsDataList& parameters);
QString FilePageProblem(TclsDataList& parameters);
// The first data row as the user counts it (1 for the worksheet's first row),
// written as the list carries it: the field names' row above it, from 0.
void SetFirstDataRow(TclsDataList& parameters, int firstDataRow);

// What the file-properties page holds, as its keys are written: each answer
// given, or none where the page (or the batch) leaves its key as it is. The
// worksheet is its name exactly (" Data" is not "Data"); the first data row
// counts as the user counts it; the columns are the edits' texts.
struct TWorkbookChoice {
    std::optional<QString> Workbook = std::nullopt;
    std::optional<QString> Worksheet = std::nullopt;
    std::optional<int> FirstDataRow = std::nullopt;
    std::optional<QString> RangeColumn = std::nullopt;
    std::optional<QString> ValueColumn = std::nullopt;
};

// Writes the answers given. A blank worksheet is no worksheet: its key is
// removed, so that the page's check refuses it as missing (the dataset would
// otherwise take the first worksheet for it).
void StoreWorkbookChoice(TclsDataList& parameters, const TWorkbookChoice& choice);
// As FilePageProblem, for a worksheet still to be picked from the workbook's
// own list (ranvelo-batch without --worksheet): its absence is no problem yet.
QString FilePageProblemBeforeListing(TclsDataList& parameters);

// Why a name cannot be kept exactly on disk or in the office: a NUL (where
// the system ends a name) or half a surrogate pair (written as another
// character), with the name shown as JSON shows it; "" when it survives the
// file system's bytes and back unchanged.
QString NameKeepingProblem(const QString& name);

// The criteria page: at least one posted criteria record.
bool HasCriteria(int recordCount);
QString CriteriaProblem(int recordCount);

enum class TOutputDestination { None = -1, ThisWorkbook = 0, OtherWorkbook = 1, TextFile = 2 };
enum class TOutputFormat { None = -1, CommaSeparated = 0, CrLf = 1 };

// What the output page holds: the destination checked, the texts of its
// edits (file names already without the edit's quotes) and the format.
// The edits of a destination that is not checked are empty.
struct TOutputChoice {
    TOutputDestination Destination = TOutputDestination::None;
    QString NewWorksheetName;
    QString NewWorkbook;
    QString NewWorkbookWorksheetName;
    QString TextFile;
    TOutputFormat Format = TOutputFormat::None;
};

// The control the focus goes to with a problem or after a refused question.
enum class TOutputControl {
    None,
    OutputToNewWorksheet,
    NewWorksheetName,
    NewWorkbook,
    NewWorkbookWorksheetName,
    CSV,
    TextFile,
};

// The output file that a name given for a results workbook or text file
// stands for: the engine reads the name from the parameter list, which trims
// it, so "old.txt " is old.txt. Every check of an output file judges this.
QString OutputFileName(const QString& name);

// The file name of a file-name edit: the edit may show it between double
// quotes, which are never part of the name.
QString EditFileName(const QString& editText);

// Rows of a worksheet in the workbook the name gives as the run saves it:
// 65,536 in an .xls (a name without a workbook extension becomes one),
// 1,048,576 in an .xlsx or .ods.
qint64 WorksheetRows(const QString& workbook);

// Whether a worksheet of that name is already there: the name as the engine
// uses it (TrimControl) against the listed names, letter case ignored.
bool IsWorksheetListed(const QStringList& worksheetNames, const QString& name);

// The rule of Excel's that a (non-blank) worksheet name breaks, as a message;
// "" when Excel takes it. Looked at trimmed, as the engine uses it: 1 to 31
// characters, none of [ ] : * ? / \, no apostrophe first or last, no control
// character, and not "History" in any letter case.
QString WorksheetNameProblem(const QString& name);

// A worksheet holds 65,536 rows in an .xls workbook, 1,048,576 in an .xlsx
// or .ods one (`workbook` names it; none is .xls): the rows already in use (0
// for a new worksheet) plus a header row and one row per criteria set must
// fit. The message gives the numbers; "" when they fit.
QString ResultRowsProblem(const QString& worksheet, qint64 rowsInUse, qint64 criteriaCount,
                          const QString& workbook = QString());

// Results are never written into an existing workbook whose content is
// another format than its name says: the save would convert it. The message
// names the file and what it is; "" for any other file or none.
QString WorkbookContentProblem(const QString& fileName);

// A workbook the results are written into (the analysed one or another,
// under the name it is saved as) must not be reached through a link that
// another user put in a folder everyone can write to: the rule of text files
// (ForeignLinkProblem), for every file a run writes. "" when there is none.
QString WorkbookLinkProblem(const QString& fileName);

// True when the file name ends in ".csv", in any letter case.
bool IsCSVFileName(const QString& fileName);
// Results are never added to a CSV file: saving one through the office
// rewrites the user's values (007, dates, 1e3). "" for any other name.
QString ResultsWorkbookProblem(const QString& fileName);
// A workbook named on a command line must say what it is: "" for .xls,
// .xlsx, .ods and .csv (any letter case), else a message naming the formats read.
QString WorkbookExtensionProblem(const QString& fileName);

// A text destination must be a regular file (a symbolic link is followed,
// unless another user put it in a folder everyone can write to) and not the
// analysed workbook under any name (same device and inode, so links of either
// kind count), and its name must fit the file system. "" when the file is
// fine or does not exist yet.
QString TextFileProblem(const QString& textFile, const QString& analysedWorkbook);

// What the checks need to know besides the page.
struct TOutputContext {
    QStringList WorksheetNames; // of the analysed workbook
    QString AnalysedWorkbook; // its file
    qint64 CriteriaCount = 0; // posted criteria records
};

// True when the destination is fully named, breaks no rule and its target
// does not exist.
bool OutputPageComplete(const TOutputChoice& choice, const TOutputContext& context);

// The output page's first problem and its control, in the order of the
// decision's refusals (those protecting a file or worksheet first); an empty
// text when none.
struct TOutputProblem {
    QString Text;
    TOutputControl Focus = TOutputControl::None;
};
TOutputProblem OutputPageProblem(const TOutputChoice& choice, const TOutputContext& context);

// What Next on the output page leads to. Every refusal that protects a file
// or a worksheet comes before the questions; then the page's own order.
enum class TOutputStep {
    Store, // store the choices and go on
    AskAddToWorkbook, // question; Yes: store; No: stay, focus to the workbook
    AskOverwriteTextFile, // question; Yes: store (the run replaces the file whole, once it is complete)
    Refuse, // stay and name Problem
};
struct TOutputDecision {
    TOutputStep Step = TOutputStep::Refuse;
    QString Question; // the question's text for the Ask steps
    TOutputControl QuestionFocus = TOutputControl::None; // where No leaves the focus
    TOutputProblem Problem; // for Refuse
};
TOutputDecision DecideOutput(const TOutputChoice& choice, const TOutputContext& context);

// "The file %s already exists.  ..." with the name without its folder.
QString AddToWorkbookQuestion(const QString& fileName);
QString OverwriteTextFileQuestion(const QString& fileName);

// Writes the output keys as the output page stores them; nothing when no
// destination is chosen. Keys of other destinations stay as they are.
void StoreOutputChoice(TclsDataList& parameters, const TOutputChoice& choice);

// The folder remembered as OutputPath for the choice, "" when none is.
QString OutputFolder(const TOutputChoice& choice);

// The destination named by the stored output keys, for the saved-to line:
// "the new worksheet ... of ...", "... text file ...".
QString SavedToText(TclsDataList& parameters);
// "The results of your analysis have been saved to the %s."
QString SavedToLine(TclsDataList& parameters);
