#pragma once

// What the programs that drive the real wizard window offscreen (the window's
// tests, the screenshots and the window benchmarks) share: the application set
// up as the program sets it up, a workbook made through the office, and the
// page driver, which finds the window's controls by their names.

#include "engine/cls_DataList.h"
#include "forms/frm_Main.h"
#include "office/Automation.h"
#include "office/LibreOffice.h"
#include "widgets/Application.h"
#include "widgets/CalcEdit.h"
#include "widgets/Dialogs.h"
#include "widgets/FilenameEdit.h"
#include "widgets/RadioButton.h"

#include <QAbstractButton>
#include <QByteArray>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QFile>
#include <QLabel>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

namespace windowdriver {

// Qt's offscreen platform, and a runtime folder of our own so that Qt leaves
// none in /tmp; both before the application exists.
struct OffscreenPlatform {
    OffscreenPlatform()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    }
    QTemporaryDir runtime;
};

// The application with boxes and file dialogs answered, never shown; the
// office is shut down when it ends.
class WindowSession {
public:
    WindowSession(int& argc, char** argv)
        : app_(argc, argv)
    {
        QApplication::setApplicationName(QStringLiteral("Ranvelo"));
        RegisterDataListClasses();
        dialogs::SetAnswering(true);
    }
    ~WindowSession()
    {
        office::ShutdownOffice();
        UnRegisterDataListClasses();
    }
    WindowSession(const WindowSession&) = delete;
    WindowSession& operator=(const WindowSession&) = delete;

private:
    OffscreenPlatform platform_;
    TApplication app_;
};

// The text written to csv and converted by the office itself into xls: far
// faster than a cell at a time.
inline void MakeWorkbookFromCsv(const QByteArray& text, const QString& csv, const QString& xls)
{
    QFile f(csv);
    if (!f.open(QIODevice::WriteOnly))
        return;
    f.write(text);
    f.close();
    auto app = office::CreateApplication();
    office::Workbook* book = app->Open(csv);
    book->SaveAs(xls);
    app->Quit();
}

// The main window's pages as whatever drives it sees them: its controls found
// by the names the window gives them, the page by its position, and the
// steps that go through the window's own buttons and events.
class MainPages {
public:
    explicit MainPages(TfrmMain& form)
        : form_(form)
    {
    }

    TfrmMain& Form() const { return form_; }
    // The control of that name; a name the window does not have ends the program.
    template <class T = QWidget>
    T* Control(const char* name) const
    {
        T* control = dynamic_cast<T*>(form_.findChild<QWidget*>(QString::fromLatin1(name)));
        if (!control) {
            std::fprintf(stderr, "the window has no control %s of that kind\n", name);
            std::abort();
        }
        return control;
    }

    TMainPage Page() const { return form_.ActivePage(); }
    TWizard* Wizard() const { return Control<TWizard>("jvwMain"); }
    QAbstractButton* Button(TJvWizardButtonKind kind) const { return Wizard()->Button(kind); }
    void Press(TJvWizardButtonKind kind) const { Button(kind)->click(); }

    // The workbook page.
    TFilenameEdit* WorkbookEdit() const { return Control<TFilenameEdit>("txtExcelFileName"); }
    QComboBox* WorksheetList() const { return Control<QComboBox>("cbxAnalysisWorksheet"); }
    TCalcEdit* FirstDataRowEdit() const { return Control<TCalcEdit>("txtFirstDataRow"); }
    TCalcEdit* RangeEdit() const { return Control<TCalcEdit>("txtRange"); }
    TCalcEdit* ValuesEdit() const { return Control<TCalcEdit>("txtValues"); }
    // The name chosen in a file-name edit's dialog (nullopt cancels it).
    static void Browse(TFilenameEdit* edit, std::optional<QString> name)
    {
        dialogs::SetNextFileName(std::move(name));
        edit->BrowseButton()->click();
    }
    // The edit's browse button opens its real dialog, shown instead of
    // answered; use gets it once it is on screen and ends it (accept or
    // reject); a dialog use leaves open is rejected.
    static void BrowseInDialog(TFilenameEdit* edit, const std::function<void(QFileDialog&)>& use)
    {
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&poll, &use] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            poll.stop();
            use(*dialog);
            if (dialog->isVisible())
                dialog->reject();
        });
        poll.start();
        dialogs::SetAnswering(false);
        edit->BrowseButton()->click();
        dialogs::SetAnswering(true);
    }
    // The worksheet of that name picked in the list, its event as for a user's pick.
    void PickWorksheet(const QString& name) const
    {
        QComboBox* list = WorksheetList();
        list->setCurrentIndex(list->findText(name));
        emit list->activated(list->currentIndex());
    }
    // The three answers of the page's last steps; each a change, as typed.
    void SetRows(const QString& firstDataRow, const QString& range, const QString& values) const
    {
        FirstDataRowEdit()->setText(firstDataRow);
        // The edit shows "1" already: a change is what writes the key.
        RangeEdit()->setText(QStringLiteral("9"));
        RangeEdit()->setText(range);
        ValuesEdit()->setText(values);
    }

    // The criteria page.
    QWidget* CriteriaGrid() const { return Control("dbgAnalysisParameters"); }

    // The output page.
    TRadioButton* Destination(TOutputDestination destination) const
    {
        switch (destination) {
        case TOutputDestination::ThisWorkbook:
            return Control<TRadioButton>("rbOutputToNewWorksheet");
        case TOutputDestination::OtherWorkbook:
            return Control<TRadioButton>("rbOutputToNewWorkbook");
        case TOutputDestination::TextFile:
        case TOutputDestination::None:
            break;
        }
        return Control<TRadioButton>("rbOutputToTextFile");
    }
    QLineEdit* NewWorksheetNameEdit() const { return Control<QLineEdit>("txtNewWorksheetName"); }
    TFilenameEdit* TextFileEdit() const { return Control<TFilenameEdit>("txtTextFile"); }

    // The Working and Finished pages.
    QLabel* PhaseInfo() const { return Control<QLabel>("lblInstallAdditionalInfo"); }
    QString Results() const { return Control<QPlainTextEdit>("memResults")->toPlainText(); }

private:
    TfrmMain& form_;
};

} // namespace windowdriver
