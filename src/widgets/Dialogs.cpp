/*
 * Shows message boxes and file dialogs and opens files on the desktop or, while answering is on,
 * records the request and returns a prepared result. Box and FileDialog make that choice for the
 * public functions, which add only the title and kind. The records, the queues and the switch live
 * in one AnswerState, so answers have to be queued before the call that uses them, and they are
 * used up in the order they were queued.
 */
#include "widgets/Dialogs.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>
#include <QFileDialog>
#include <QMessageBox>
#include <QRegularExpression>

#include <deque>

namespace {

// Boxes and file dialogs have separate queues, so the order in which the two kinds appear need not
// be known when queuing. In fileNames an empty optional is a queued cancel.
struct AnswerState {
    bool answering = false;
    std::deque<TModalAnswer> answers;
    std::deque<std::optional<QString>> fileNames;
    QList<TShownMessage> shown;
    QList<dialogs::TShownFileDialog> shownFiles;
    QStringList opened;
    bool openSucceeds = true;
};

AnswerState& State()
{
    // Created on first use and kept until the program ends, so the references that ShownMessages
    // and its like return stay valid; what they refer to changes with later boxes and with
    // ClearShown.
    static AnswerState state;
    return state;
}

TModalAnswer NextAnswer()
{
    AnswerState& s = State();
    if (s.answers.empty())
        return TModalAnswer::Closed;
    const TModalAnswer answer = s.answers.front();
    s.answers.pop_front();
    return answer;
}

TModalAnswer Box(QWidget* parent, TMsgDlgType type, const QString& title, const QString& text)
{
    AnswerState& s = State();
    if (s.answering) {
        // Recorded before an answer is looked for, so a box that nobody queued an answer for can
        // be seen too.
        s.shown.append({type, title, text});
        return NextAnswer();
    }
    QMessageBox box(parent);
    box.setWindowTitle(title);
    box.setText(text);
    switch (type) {
    case TMsgDlgType::Error:
    case TMsgDlgType::Exception:
        box.setIcon(QMessageBox::Critical);
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case TMsgDlgType::Warning:
        box.setIcon(QMessageBox::Warning);
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case TMsgDlgType::Question:
        box.setIcon(QMessageBox::Warning);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case TMsgDlgType::Confirmation:
        box.setIcon(QMessageBox::Question);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    }
    // Qt reports Escape or a closed window as the button it takes for the escape button: the lone
    // OK, or No beside Yes.
    switch (box.exec()) {
    case QMessageBox::Ok:
        return TModalAnswer::Ok;
    case QMessageBox::Yes:
        return TModalAnswer::Yes;
    case QMessageBox::No:
        return TModalAnswer::No;
    default:
        return TModalAnswer::Closed;
    }
}

QString FileDialog(QWidget* parent, bool save, const QString& initialDir, const QString& filter)
{
    AnswerState& s = State();
    // Converted ahead of the answering check, so that the recorded filters are the ones a real
    // dialog would get.
    const QStringList filters = QtFileFilters(filter);
    if (s.answering) {
        s.shownFiles.append({save, initialDir, filters});
        if (s.fileNames.empty())
            return QString();
        const std::optional<QString> name = s.fileNames.front();
        s.fileNames.pop_front();
        // A queued cancel becomes the empty name that Qt's own dialogs return when cancelled.
        return name.value_or(QString());
    }
    // Qt expects two semicolons between the entries of a filter.
    const QString joined = filters.join(QStringLiteral(";;"));
    // The dialog does not ask about replacing an existing file; that question is left to the
    // caller.
    if (save)
        return QFileDialog::getSaveFileName(parent, QStringLiteral("Save As"), initialDir, joined, nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    return QFileDialog::getOpenFileName(parent, QStringLiteral("Open"), initialDir, joined);
}

} // namespace

void ShowErrorBox(QWidget* parent, const QString& text)
{
    Box(parent, TMsgDlgType::Error, QStringLiteral("Error"), text);
}

void ShowWarningBox(QWidget* parent, const QString& text)
{
    Box(parent, TMsgDlgType::Warning, QStringLiteral("Warning"), text);
}

bool AskQuestion(QWidget* parent, const QString& text)
{
    // No and Closed both come out as false, so a box that was dismissed never counts as consent.
    return Box(parent, TMsgDlgType::Question, QStringLiteral("Warning"), text) == TModalAnswer::Yes;
}

bool AskConfirmation(QWidget* parent, const QString& text)
{
    return Box(parent, TMsgDlgType::Confirmation, QStringLiteral("Confirm"), text) == TModalAnswer::Yes;
}

void ShowExceptionBox(QWidget* parent, const QString& text)
{
    Box(parent, TMsgDlgType::Exception, QCoreApplication::applicationName(), text);
}

QString GetOpenFileName(QWidget* parent, const QString& initialDir, const QString& filter)
{
    return FileDialog(parent, false, initialDir, filter);
}

QString GetSaveFileName(QWidget* parent, const QString& initialDir, const QString& filter)
{
    return FileDialog(parent, true, initialDir, filter);
}

QStringList QtFileFilters(const QString& filter)
{
    // Qt reads the patterns from the parentheses at the end of each entry, so
    // a description's own "(*.xls)" is replaced by the entry's pattern list.
    static const QRegularExpression trailingPatterns(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
    QStringList result;
    const QStringList parts = filter.split(QLatin1Char('|'));
    // Goes through the parts in pairs. A last description without a pattern is left out, and an
    // empty filter, which splits into one empty part, gives an empty list.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        description.remove(trailingPatterns);
        QStringList patterns;
        for (QString pattern : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            pattern = pattern.trimmed();
            // "*.*" means every file there; to Qt it means names with a dot.
            patterns.append(pattern == QLatin1String("*.*") ? QStringLiteral("*") : pattern);
        }
        // Both texts go into one arg call, which replaces the markers in a single pass; with two
        // chained calls, a "%2" inside a description would be filled in as well.
        result.append(QStringLiteral("%1 (%2)").arg(description.trimmed(), patterns.join(QLatin1Char(' '))));
    }
    return result;
}

bool OpenWithDesktop(const QString& path)
{
    AnswerState& s = State();
    if (s.answering) {
        // Recorded even when the opening is set to fail.
        s.opened.append(path);
        return s.openSucceeds;
    }
    // fromLocalFile builds a file URL from the plain path, so a "#" or "%" in a name is not read
    // as URL syntax.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

namespace dialogs {

void SetAnswering(bool on)
{
    State().answering = on;
}

void SetNextAnswer(TModalAnswer answer)
{
    State().answers.push_back(answer);
}

void SetNextFileName(std::optional<QString> path)
{
    State().fileNames.push_back(std::move(path));
}

const QList<TShownMessage>& ShownMessages()
{
    return State().shown;
}

const QList<TShownFileDialog>& ShownFileDialogs()
{
    return State().shownFiles;
}

const QStringList& OpenedFiles()
{
    return State().opened;
}

void SetOpeningSucceeds(bool succeeds)
{
    State().openSucceeds = succeeds;
}

// Unused answers go too, so they cannot reach the boxes of a later test, and opening succeeds
// again. Whether answering is on stays as it was.
void ClearShown()
{
    State().opened.clear();
    State().openSucceeds = true;
    State().shown.clear();
    State().shownFiles.clear();
    State().answers.clear();
    State().fileNames.clear();
}

} // namespace dialogs
