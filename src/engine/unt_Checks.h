#pragma once

// The checks a run must pass before the engine is started, shared by the
// wizard's pages and by ranvelo-batch so that both refuse the same things
// with the same texts. Nothing here shows a box or reads a control: callers
// pass what the user chose and present the answer their own way.

#include "engine/cls_DataList.h"

#include <QString>
#include <QStringList>

// The wrapper of every page problem in the wizard's warning box.
QString PageErrorText(const QString& problem);

// The file-properties page: the first missing key's problem text, "" when
// the page is complete. FirstDataRow is named but not part of completeness.
bool FilePageComplete(TclsDataList& parameters);
QString FilePageProblem(TclsDataList& parameters);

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

// The file name of a file-name edit: the edit may show it between double
// quotes, which are never part of the name.
QString EditFileName(const QString& editText);

// Whole name, letter case ignored, nothing trimmed.
bool IsWorksheetListed(const QStringList& worksheetNames, const QString& name);

// True when the destination is fully named and its target does not exist.
bool OutputPageComplete(const TOutputChoice& choice, const QStringList& worksheetNames);

// The output page's first problem and its control; an empty text when none.
struct TOutputProblem {
    QString Text;
    TOutputControl Focus = TOutputControl::None;
};
TOutputProblem OutputPageProblem(const TOutputChoice& choice, const QStringList& worksheetNames);

// What Next on the output page leads to, in the order the page decides it.
enum class TOutputStep {
    Store, // store the choices and go on
    AskAddToWorkbook, // question; Yes: store; No: stay, focus to the workbook
    AskOverwriteTextFile, // question; Yes: DeleteOverwrittenTextFile, store
    Refuse, // stay and name Problem
};
struct TOutputDecision {
    TOutputStep Step = TOutputStep::Refuse;
    QString Question; // the question's text for the Ask steps
    TOutputControl QuestionFocus = TOutputControl::None; // where No leaves the focus
    TOutputProblem Problem; // for Refuse
};
TOutputDecision DecideOutput(const TOutputChoice& choice, const QStringList& worksheetNames);

// "The file %s already exists.  ..." with the name without its folder.
QString AddToWorkbookQuestion(const QString& fileName);
QString OverwriteTextFileQuestion(const QString& fileName);

// After Yes to overwriting: the old file goes before the run; whether the
// deletion worked is not looked at, the text writer meets the file anyway.
void DeleteOverwrittenTextFile(const QString& fileName);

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
