#pragma once

// The application object and the form class of the window layer: the report
// of an exception that escapes an event handler, the modal loop with its
// modal result, and sizes given at 96 dpi scaled to the screen.

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QPointer>
#include <QString>


// The silent abort: leaves a handler without any report.
class EAbort : public std::exception {
public:
    const char* what() const noexcept override { return "Operation aborted"; }
};

// Modal results.
constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;

// The report's text: the message with a full stop added when it has none.
QString ExceptionReportText(const QString& message);

// Call inside a catch block: shows the report of the exception being
// handled (titled with the application's name), nothing for EAbort.
void HandleException();

// Runs an event handler. The outermost one reports what escapes it and the
// window stays as the handler left it; a handler run from inside another
// (a program-made change firing an event) lets it go on to its caller.
class THandlerScope {
public:
    THandlerScope() { ++Depth(); }
    ~THandlerScope() { --Depth(); }
    THandlerScope(const THandlerScope&) = delete;
    THandlerScope& operator=(const THandlerScope&) = delete;
    static bool Outermost() { return Depth() == 1; }

private:
    static int& Depth();
};

template <class F>
void Guarded(F&& handler)
{
    THandlerScope scope;
    if (!THandlerScope::Outermost()) {
        handler();
        return;
    }
    try {
        handler();
    } catch (...) {
        HandleException();
    }
}

class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    // Every event handler runs inside this: what escapes it is reported.
    bool notify(QObject* receiver, QEvent* event) override;
};

// The system's beep, for a keystroke that is refused.
void Beep();
// The beeps so far in this program run (tests).
int BeepCount();

// A size given for 96 dpi, scaled to the screen's logical resolution.
int Scaled(int pixels);
// The system's sans-serif font at a size in points.
QFont SansFont(int pointSize, bool bold = false);

// A dialog window whose modal loop ends once its modal result is set and the
// event being handled has returned. Escape clicks the cancel button while it
// is visible and enabled; Enter clicks the default push button. The close box
// sets the modal result cancel.
class TForm : public QDialog {
public:
    explicit TForm(QWidget* owner = nullptr);

    int ShowModal();
    int ModalResult() const { return m_modalResult; }
    void SetModalResult(int result) { m_modalResult = result; }

    QAbstractButton* CancelButton() const { return m_cancelButton; }
    void SetCancelButton(QAbstractButton* button) { m_cancelButton = button; }

    // The client area, given at 96 dpi.
    void SetClientSize(int width, int height);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    int m_modalResult = mrNone;
    QPointer<QAbstractButton> m_cancelButton;
};
