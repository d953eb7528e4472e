#pragma once

// Every message box and file dialog of the window goes through here, so that
// tests can answer them without a box on screen (the "next answer").

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

enum class TMsgDlgType { Error, Warning, Question, Exception, Confirmation };

// Answers as a box reports them.
enum class TModalAnswer { Ok, Yes, No, Closed };

// One box as it was asked for.
struct TShownMessage {
    TMsgDlgType Type;
    QString Title;
    QString Text;
};

// Title "Error", error icon, OK.
void ShowErrorBox(QWidget* parent, const QString& text);
// Title "Warning", warning icon, OK.
void ShowWarningBox(QWidget* parent, const QString& text);
// Title "Warning", warning icon, Yes and No; true only for Yes.
bool AskQuestion(QWidget* parent, const QString& text);
// Title "Confirm", question icon, Yes and No; true only for Yes.
bool AskConfirmation(QWidget* parent, const QString& text);
// The application's report of an escaped exception: titled with the
// application's name, error icon, OK.
void ShowExceptionBox(QWidget* parent, const QString& text);

// Filter in the "description|pattern|description|pattern" form; an empty
// result means the dialog was cancelled.
QString GetOpenFileName(QWidget* parent, const QString& initialDir, const QString& filter);
QString GetSaveFileName(QWidget* parent, const QString& initialDir, const QString& filter);

// The file opened in the desktop's own program for its kind (the desktop
// service); false when the desktop could not start one.
bool OpenWithDesktop(const QString& path);

// The same filter in Qt's form, one "description (patterns)" per line.
QStringList QtFileFilters(const QString& filter);

// For tests: while answering is on, no box or dialog is shown; each is
// recorded and answered by the next queued answer, or when none is queued by
// Closed (boxes) and a cancelled dialog.
namespace dialogs {
void SetAnswering(bool on);
void SetNextAnswer(TModalAnswer answer);
// A file dialog's next choice; nullopt cancels it.
void SetNextFileName(std::optional<QString> path);
const QList<TShownMessage>& ShownMessages();
// The folder and filter of every file dialog asked for since the last clear.
struct TShownFileDialog {
    bool Save;
    QString InitialDir;
    QStringList Filters;
};
const QList<TShownFileDialog>& ShownFileDialogs();
// The files handed to the desktop while answering, and whether it takes them.
const QStringList& OpenedFiles();
void SetOpeningSucceeds(bool succeeds);
void ClearShown();
} // namespace dialogs
