/*
 * Builds the six-page wizard window and steers the moves between its pages. A Back, Next or Cancel
 * click just records its kind in LastWizardButton; on Next, the page-changing handler checks the
 * page being left, stores the output choices or turns the move back by rewriting the target page.
 * After a move, the page-changed handler prepares the page arrived at or starts the run. The page
 * checks read the answers from Parameters, which FormCreate makes. A click must be reported before
 * the page change it causes, or the handlers would act on the previous button.
 */
#include "forms/frm_Main.h"

#include "engine/unt_Checks.h"
#include "engine/unt_XLDataHeader.h"
#include "forms/frm_MainLayout.h"
#include "forms/unt_Welcome.h"
#include "office/Automation.h"
#include "toolkit/Messages.h"
#include "toolkit/SettingsPlace.h"
#include "widgets/CalcEdit.h"
#include "widgets/DBGrid.h"
#include "widgets/Dialogs.h"
#include "widgets/FilenameEdit.h"
#include "widgets/FramedBox.h"
#include "widgets/InstallLabel.h"
#include "widgets/Label.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTextDocument>

// The window's shell: its pages made, the moves between them, and the welcome
// page. Each other page has its own file.

using namespace frmmain;

QString SettingsFileName()
{
    return ProgramSettingsPlace().File;
}

QString DefaultFolder()
{
    return ProgramSettingsPlace().Folder;
}

// The order of the steps matters. The control pointers have no starting value, so the pages and
// their builders come before anything that uses them. Parameters is made by FormCreate at the very
// end, so code that runs while the pages are built must not touch it.
TfrmMain::TfrmMain(QWidget* owner, const QString& settingsFileName)
    : TForm(owner),
      m_iniSettingsMain(std::make_unique<TAppIniFileStorage>(QStringLiteral("Main"))),
      m_settingsFileName(settingsFileName)
{
    // A fixed dialog border with the close box only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Ranvelo"));
    setFont(SansFont(8));
    SetClientSize(561, 382);

    jvwMain = new TWizard(this);
    jvwMain->setGeometry(rect());
    // ActivePage casts the wizard's page index straight to TMainPage, so the pages must be made in
    // the order of that enum. The third one made has index 2 and is therefore read as
    // mpAnalysisParameters.
    jvwpWelcome = new TWizardPage(jvwMain, TWizardPage::Style::Welcome);
    jvwpFileProperties = new TWizardPage(jvwMain, TWizardPage::Style::Interior);
    jvwpAnalysisParameters = new TWizardPage(jvwMain, TWizardPage::Style::Interior);
    jvwpOutputParameters = new TWizardPage(jvwMain, TWizardPage::Style::Interior);
    jvwpWorking = new TWizardPage(jvwMain, TWizardPage::Style::Interior);
    jvwpFinished = new TWizardPage(jvwMain, TWizardPage::Style::Interior);

    jvwpWelcome->SetTitle(QStringLiteral("Welcome"));
    jvwpWelcome->SetSubtitleVisible(false);
    jvwpWelcome->SetEnabledButtons(ButtonSet({bkNext, bkCancel}));
    jvwpFileProperties->SetTitle(QStringLiteral("Excel File Properties"));
    jvwpFileProperties->SetSubtitle(
        QStringLiteral("Follow the steps below to locate the file you wish to use, and specify the worksheet that "
                       "the analysis will be performed on."));
    jvwpAnalysisParameters->SetTitle(QStringLiteral("Analysis Parameters"));
    jvwpAnalysisParameters->SetSubtitle(QStringLiteral("Specify the parameters for your analysis below."));
    jvwpOutputParameters->SetTitle(QStringLiteral("Output Parameters"));
    jvwpOutputParameters->SetSubtitle(
        QStringLiteral("Specify how you want the output of your analysis to be formatted."));
    jvwpWorking->SetTitle(QStringLiteral("Working"));
    jvwpWorking->SetSubtitle(QStringLiteral("Please wait while your data is analyzed."));
    // The page starts with no button enabled, Cancel included, so the wizard's buttons offer no
    // way off it.
    jvwpWorking->SetEnabledButtons(0);
    jvwpFinished->SetTitle(QStringLiteral("Finished"));
    // Back and Next stay in view but greyed, since the next line enables Finish alone.
    jvwpFinished->SetVisibleButtons(ButtonSet({bkBack, bkNext, bkFinish}));
    jvwpFinished->SetEnabledButtons(ButtonSet({bkFinish}));

    // The builders assign the control pointers that the table below copies. A control added to the
    // table must be made by one of them, because the naming loop uses the pointers without a null
    // test.
    BuildWelcomePage();
    BuildFilePropertiesPage();
    BuildAnalysisParametersPage();
    BuildOutputParametersPage();
    BuildWorkingPage();
    BuildFinishedPage();
    // Each control goes by its own name, by which whatever drives the window
    // (the window's tests, the screenshots, the benchmarks) finds it; the
    // radio buttons are named where they are made.
    const std::pair<QObject*, const char*> names[] = {
        {jvwMain, "jvwMain"},
        {jvwpWelcome, "jvwpWelcome"},
        {jvwpFileProperties, "jvwpFileProperties"},
        {jvwpAnalysisParameters, "jvwpAnalysisParameters"},
        {jvwpOutputParameters, "jvwpOutputParameters"},
        {jvwpWorking, "jvwpWorking"},
        {jvwpFinished, "jvwpFinished"},
        {memWelcome, "memWelcome"},
        {lblExcelFileName, "lblExcelFileName"},
        {txtExcelFileName, "txtExcelFileName"},
        {lblAnalysisWorksheet, "lblAnalysisWorksheet"},
        {cbxAnalysisWorksheet, "cbxAnalysisWorksheet"},
        {lblFirstDataRow, "lblFirstDataRow"},
        {txtFirstDataRow, "txtFirstDataRow"},
        {lblColumnsUsed, "lblColumnsUsed"},
        {lblRange, "lblRange"},
        {txtRange, "txtRange"},
        {lblValues, "lblValues"},
        {txtValues, "txtValues"},
        {tabTestType, "tabTestType"},
        {tabCriteria, "tabCriteria"},
        {dbgAnalysisParameters, "dbgAnalysisParameters"},
        {lblNewWorksheetName, "lblNewWorksheetName"},
        {txtNewWorksheetName, "txtNewWorksheetName"},
        {lblNewWorkbook, "lblNewWorkbook"},
        {txtNewWorkbook, "txtNewWorkbook"},
        {lblNewWorkbookWorksheetName, "lblNewWorkbookWorksheetName"},
        {txtNewWorkbookWorksheetName, "txtNewWorkbookWorksheetName"},
        {pnlOutputTextFileFormat, "pnlOutputTextFileFormat"},
        {lblTextFileFormat, "lblTextFileFormat"},
        {lblCSV, "lblCSV"},
        {lblCRLF, "lblCRLF"},
        {lblTextFile, "lblTextFile"},
        {txtTextFile, "txtTextFile"},
        {jvInstallLabel, "jvInstallLabel"},
        {lblInstallAdditionalInfo, "lblInstallAdditionalInfo"},
        {pbrWorking, "pbrWorking"},
        {txtFocus, "txtFocus"},
        {memResults, "memResults"},
    };
    for (const auto& [control, name] : names)
        control->setObjectName(QString::fromLatin1(name));

    SetCancelButton(jvwMain->Button(bkCancel));
    // Attached before SelectFirstPage, so a page event raised by that call finds its handler.
    // LastWizardButton is still bkStart then, which keeps the handlers' work for Next from
    // running.
    jvwMain->OnBackButtonClick = [this] { jvwMainBackButtonClick(); };
    jvwMain->OnNextButtonClick = [this] { jvwMainNextButtonClick(); };
    jvwMain->OnCancelButtonClick = [this] { jvwMainCancelButtonClick(); };
    jvwMain->OnFinishButtonClick = [this] { jvwMainFinishButtonClick(); };
    jvwMain->OnActivePageChanging = [this](TWizardPage*& toPage) { jvwMainActivePageChanging(toPage); };
    jvwMain->OnActivePageChanged = [this] { jvwMainActivePageChanged(); };

    // The wizard selects its first page before the creation handler runs.
    jvwMain->SelectFirstPage();
    FormCreate();
}

TfrmMain::~TfrmMain()
{
    // Qt deletes the child widgets in the base class destructor, after this class's own members
    // are gone. The grid therefore has to let go of its data source here, while the source still
    // exists.
    FormDestroy();
    // The grid outlives the table it shows.
    dbgAnalysisParameters->SetDataSource(nullptr);
}

void TfrmMain::BuildWelcomePage()
{
    jvwpWelcome->SetWatermark(WelcomePicture());
    memWelcome = new QPlainTextEdit(jvwpWelcome);
    memWelcome->setFrameShape(QFrame::NoFrame);
    memWelcome->setReadOnly(true);
    // Tab passes over the text, while a mouse click or the setFocus call in showEvent can still
    // put the focus in it.
    memWelcome->setFocusPolicy(Qt::ClickFocus);
    memWelcome->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memWelcome->setContextMenuPolicy(Qt::NoContextMenu);
    const QStringList lines = WelcomeLines();
    Place(memWelcome, 172, 58, 378, 257);
    // Place has to come first, because the font is fitted to the size the edit has at this moment,
    // less the document's margin.
    const TFittedFont fitted =
        WelcomeFont(SansFont(9), lines, memWelcome->size(), memWelcome->document()->documentMargin());
    memWelcome->setFont(fitted.Font);
    // Where no size shows every line, they wrap and the rest stays reachable.
    memWelcome->setVerticalScrollBarPolicy(fitted.AllLinesShown ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    memWelcome->setPlainText(lines.join(QLatin1Char('\n')));
}

void TfrmMain::FormCreate()
{
    LastWizardButton = bkStart;
    // A file name given to the constructor wins, and then no folder is looked for or made. An
    // empty name leads to the program's own settings place.
    QString settings = m_settingsFileName;
    if (settings.isEmpty()) {
        const SettingsPlace place = ProgramSettingsPlace();
        settings = place.File;
        // A user's own settings folder, private as the user's configuration is.
        if (place.PerUser) {
            // Cuts the name at its last slash: "/a/b/c.ini" gives "/a/b".
            const QString folder = settings.left(settings.lastIndexOf(QLatin1Char('/')));
            // The owner-only permissions are set just when the folder was made here, so a folder
            // that already exists keeps the ones it has. If mkpath fails, the permissions are
            // skipped and the file name is used all the same.
            if (!QFileInfo::exists(folder) && QDir().mkpath(folder))
                QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    }
    m_iniSettingsMain->SetFileName(settings);
    Parameters = std::make_unique<TclsDataList>();
    // There is no engine object yet, which is why TestTypeSelect tests XLData before using it.
    XLData.reset();
}

void TfrmMain::FormDestroy()
{
    // A plain pointer that is not deleted here. It is cleared before the application object is
    // released, so that it cannot be left pointing into something already gone.
    m_previewBook = nullptr;
    m_previewApp.reset();
    XLData.reset();
    Parameters.reset();
}

void TfrmMain::showEvent(QShowEvent* event)
{
    TForm::showEvent(event);
    // Qt sends a show event again when a hidden window comes back. The flag keeps a later one from
    // pulling the focus to the welcome text while another page is in use.
    if (!m_shown) {
        m_shown = true;
        memWelcome->setFocus(Qt::OtherFocusReason);
    }
}

// ---- Wizard -----------------------------------------------------------------

void TfrmMain::jvwMainBackButtonClick()
{
    // The value stays until another click replaces it. As both page handlers stop early on
    // anything but bkNext, going back checks nothing and leaves the answers on the earlier page as
    // they were.
    LastWizardButton = bkBack;
}

void TfrmMain::jvwMainNextButtonClick()
{
    LastWizardButton = bkNext;
}

void TfrmMain::jvwMainCancelButtonClick()
{
    LastWizardButton = bkCancel;
}

void TfrmMain::jvwMainFinishButtonClick()
{
    SetModalResult(mrOk);
}

// The target page is passed by reference: writing the page being left into it keeps the wizard
// where it is. Leaving it alone lets the move go on.
void TfrmMain::jvwMainActivePageChanging(TWizardPage*& toPage)
{
    if (LastWizardButton != bkNext)
        return;
    // During this event the active page is still the one being left; in jvwMainActivePageChanged
    // the same call gives the page arrived at.
    switch (ActivePage()) {
    case mpFileProperties:
        // The check reads Parameters and not the controls, so an answer counts once it has been
        // stored there.
        if (!FilePageComplete(*Parameters)) {
            toPage = jvwpFileProperties;
            ReportPageErrors(mpFileProperties);
        }
        break;
    case mpAnalysisParameters:
        // The number of rows is enough here, because the content of a row is checked when it is
        // posted, in cdsAnalysisParametersBeforePost.
        if (!HasCriteria(cdsAnalysisParameters->RecordCount())) {
            toPage = jvwpAnalysisParameters;
            ReportPageErrors(mpAnalysisParameters);
        }
        break;
    case mpOutputParameters: {
        // Store goes on at once, the two Ask steps store after a yes, and Refuse stays on the
        // page. Parameters and the remembered output folder change only through
        // StoreOutputParameters, so a refused or declined choice leaves both as they were.
        const TOutputDecision decision = DecideOutput(OutputChoice(), OutputContext());
        switch (decision.Step) {
        case TOutputStep::Store:
            StoreOutputParameters();
            break;
        case TOutputStep::AskAddToWorkbook:
        case TOutputStep::AskOverwriteTextFile:
            // An existing text file is not touched here: the run replaces it
            // only once the new one is complete, so a failed run loses nothing.
            if (AskQuestion(this, decision.Question)) {
                StoreOutputParameters();
            } else {
                toPage = jvwpOutputParameters;
                QWidget* focus = OutputControl(decision.QuestionFocus);
                // OutputControl gives null where the decision names no control, and a disabled
                // control cannot take the focus.
                if (focus && focus->isEnabled())
                    focus->setFocus(Qt::OtherFocusReason);
            }
            break;
        case TOutputStep::Refuse:
            toPage = jvwpOutputParameters;
            ReportPageErrors(mpOutputParameters);
            break;
        }
        break;
    }
    default:
        break;
    }
}

void TfrmMain::jvwMainActivePageChanged()
{
    // Done before the button is looked at, because the preview has to follow a move back as well
    // as a move forward.
    ShowPreviewForPage();
    if (LastWizardButton != bkNext)
        return;
    switch (ActivePage()) {
    case mpFileProperties:
        ResetFilePage();
        break;
    case mpAnalysisParameters:
        // Coming forward to this page empties the table, so going back to the file page and then
        // Next again discards the ranges typed before. Coming back from the output page keeps
        // them.
        OpenCriteria();
        break;
    case mpOutputParameters:
        ResetOutputPage();
        break;
    case mpWorking:
        // The run is started from inside the page change, so this handler does not return until
        // RunAnalysis does.
        RunAnalysis();
        break;
    default:
        break;
    }
}

void TfrmMain::ReportPageErrors(TMainPage page)
{
    QString problem;
    QWidget* focus = nullptr;
    if (page == mpFileProperties) {
        problem = FilePageProblem(*Parameters);
        // Listed in the order of the page's steps, because the first key without a value gets the
        // focus. With the file name and worksheet stored but the first data row and range column
        // missing, the focus goes to txtFirstDataRow. The text comes from FilePageProblem, so the
        // two must keep the same order to speak of the same field.
        const std::pair<const QString*, QWidget*> controls[] = {
            {&xlkeys::ExcelFileName, txtExcelFileName},
            {&xlkeys::ExcelWorksheet, cbxAnalysisWorksheet},
            {&xlkeys::FirstDataRow, txtFirstDataRow},
            {&xlkeys::RangeColumn, txtRange},
            {&xlkeys::ValueColumn, txtValues},
        };
        for (const auto& [key, control] : controls) {
            if (!Parameters->Item(*key).HasValue()) {
                focus = control;
                break;
            }
        }
    } else if (page == mpAnalysisParameters) {
        // No control is chosen for this page, so the focus stays where it is.
        problem = CriteriaProblem(cdsAnalysisParameters->RecordCount());
    } else if (page == mpOutputParameters) {
        const TOutputProblem output = OutputPageProblem(OutputChoice(), OutputContext());
        problem = output.Text;
        focus = OutputControl(output.Focus);
    }
    // With no problem text there is neither a box nor a change of focus.
    if (problem.isEmpty())
        return;
    // The focus moves before the box opens, so the user is back in the field concerned once the
    // box is closed.
    if (focus && focus->isEnabled())
        focus->setFocus(Qt::OtherFocusReason);
    ShowWarningBox(this, PageErrorText(problem));
}
