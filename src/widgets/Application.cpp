/*
 * Catches what event handlers throw before it reaches Qt's event loop, and runs modal forms on a
 * loop of their own. HandleException sorts the exception by type, silent for EAbort and a message
 * box for the rest. ShowModal spins until m_modalResult is no longer mrNone, then hides the form.
 */
#include "widgets/Application.h"

#include "toolkit/Exceptions.h"
#include "widgets/Dialogs.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QScreen>

QString ExceptionReportText(const QString& message)
{
    if (message.isEmpty() || message.endsWith(QLatin1Char('.')))
        return message;
    return message + QLatin1Char('.');
}

int& THandlerScope::Depth()
{
    static int depth = 0;
    return depth;
}

void HandleException()
{
    QString message;
    try {
        // Rethrows the exception being handled; with none in flight this would end the program
        // through std::terminate.
        throw;
    } catch (const EAbort&) {
        return;
    } catch (...) {
        message = CurrentExceptionMessage(QStringLiteral("Unknown error"));
    }
    ShowExceptionBox(QApplication::activeWindow(), ExceptionReportText(message));
}

TApplication::TApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        HandleException();
        return false;
    }
}

namespace {
int g_beeps = 0;
} // namespace

void Beep()
{
    ++g_beeps;
    QApplication::beep();
}

int BeepCount()
{
    return g_beeps;
}

int Scaled(int pixels)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    // At 120 dpi 18 pixels become 22.5, rounded to 23.
    return qRound(pixels * dpi / 96.0);
}

QFont SansFont(int pointSize, bool bold)
{
    QFont font;
    font.setFamilies({QStringLiteral("Sans Serif")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(pointSize);
    font.setBold(bold);
    return font;
}

TForm::TForm(QWidget* owner)
    : QDialog(owner)
{
}

int TForm::ShowModal()
{
    // A result left from an earlier showing would end the loop at once.
    m_modalResult = mrNone;
    setWindowModality(Qt::ApplicationModal);
    show();
    QEventLoop loop;
    while (m_modalResult == mrNone)
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    hide();
    return m_modalResult;
}

void TForm::SetClientSize(int width, int height)
{
    setFixedSize(Scaled(width), Scaled(height));
}

void TForm::keyPressEvent(QKeyEvent* event)
{
    // Escape must not reach QDialog, which would hide the window without setting m_modalResult and
    // leave ShowModal's loop running.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (m_cancelButton && m_cancelButton->isVisible() && m_cancelButton->isEnabled())
            m_cancelButton->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TForm::closeEvent(QCloseEvent* event)
{
    // The window goes when the modal loop sees the result, not here.
    m_modalResult = mrCancel;
    event->ignore();
}
