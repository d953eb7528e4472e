#include "forms/frm_Main.h"

#include "engine/unt_Checks.h"
#include "engine/unt_Criteria.h"
#include "engine/unt_StrFuncs.h"
#include "engine/unt_XLDataHeader.h"
#include "forms/frm_Looking.h"
#include "toolkit/Exceptions.h"
#include "toolkit/Messages.h"
#include "toolkit/NumberText.h"
#include "widgets/CalcEdit.h"
#include "widgets/Dialogs.h"
#include "widgets/FilenameEdit.h"
#include "widgets/FramedBox.h"
#include "widgets/Label.h"
#include "widgets/PathWrap.h"
#include "widgets/RadioButton.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTextDocument>

#include <algorithm>
#include <optional>

namespace {

const QString AnalysisPathKey = QStringLiteral("AnalysisPath");
const QString OutputPathKey = QStringLiteral("OutputPath");

const char* const WelcomeLines[] = {
    "Welcome to the Ranvelo Wizard.  This application allows you to ",
    "specify an excel workbook to perform analysis on, including analysis of ranges ",
    "by average, median, floor, or ceiling.",
    "",
    "The functionality of this program is presented in the form of a wizard.  When you ",
    "are finished with all of the steps on a page, click the next button to move to the ",
    "next step.  ",
    "",
    "In this step-by-step fashion, you will be walked through the process of entering ",
    "the data needed to analyze your spreadsheet.  Once done, your answers can ",
    "be stored in the spreadsheet on the same worksheet in a specified column, on a ",
    "different worksheet in a specified column, in a separate workbook, or in a text ",
    "file.",
    "",
    "",
    "",
    "",
    "",
    "Click Next to continue.",
};

// The picture on the welcome strip: a worksheet with a chart of ranges under
// a magnifying glass, drawn on a transparent ground.
QPixmap WelcomePicture()
{
    const qreal ratio = 2.0;
    const int w = Scaled(132);
    const int h = Scaled(150);
    QPixmap pm(QSize(w, h) * ratio);
    pm.setDevicePixelRatio(ratio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(w / 132.0, h / 150.0);

    // The sheet, with a shadow.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 60));
    p.drawRoundedRect(QRectF(14, 12, 100, 118), 3, 3);
    p.setBrush(Qt::white);
    p.setPen(QPen(QColor(90, 100, 120), 1));
    p.drawRoundedRect(QRectF(10, 8, 100, 118), 3, 3);
    p.fillRect(QRectF(10.5, 8.5, 99, 12), QColor(60, 130, 80));
    p.setPen(QColor(200, 210, 220));
    for (int r = 1; r <= 8; ++r)
        p.drawLine(QPointF(11, 20 + r * 12.5), QPointF(109, 20 + r * 12.5));
    for (int c = 1; c <= 3; ++c)
        p.drawLine(QPointF(10 + c * 25, 21), QPointF(10 + c * 25, 125));
    // Bars: one result per range.
    const qreal heights[] = {34, 58, 46, 80};
    const QColor colours[] = {QColor(70, 140, 200), QColor(240, 160, 50), QColor(90, 170, 90), QColor(200, 80, 80)};
    for (int i = 0; i < 4; ++i) {
        p.setPen(QPen(colours[i].darker(130), 1));
        p.setBrush(colours[i]);
        p.drawRect(QRectF(16 + i * 24, 120 - heights[i], 16, heights[i]));
    }
    // The glass.
    const QPointF centre(88, 56);
    p.setPen(QPen(QColor(50, 50, 50), 7, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(centre + QPointF(15, 15), centre + QPointF(33, 33));
    p.setPen(QPen(QColor(30, 30, 30), 4));
    p.setBrush(QColor(210, 235, 255, 120));
    p.drawEllipse(centre, 20, 20);
    p.setPen(QPen(QColor(255, 255, 255, 220), 2.5, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(centre.x() - 13, centre.y() - 13, 26, 26), 95 * 16, 70 * 16);
    return pm;
}

// The welcome box's font: the largest size up to its own at which every line
// fits the box's width on one line and, where a size allows it, all lines fit
// its height, so the text reads line for line as written. The box's size and
// the font both scale with the screen, so the choice holds at any resolution.
struct TFittedFont {
    QFont Font;
    bool AllLinesShown = false;
};

TFittedFont WelcomeFont(const QFont& base, const QStringList& lines, const QSize& box, qreal margin)
{
    const qreal minimum = 6;
    std::optional<QFont> widthOnly;
    for (qreal points = base.pointSizeF(); points >= minimum; points -= 0.25) {
        QFont font = base;
        font.setPointSizeF(points);
        const QFontMetricsF fm(font);
        qreal widest = 0;
        for (const QString& line : lines) {
            QString shown = line;
            while (shown.endsWith(QLatin1Char(' ')))
                shown.chop(1);
            widest = std::max(widest, fm.horizontalAdvance(shown));
        }
        // A little room for the caret and for rounding in the layout.
        if (widest + 2 * margin + 4 > box.width())
            continue;
        if (lines.size() * fm.lineSpacing() + 2 * margin <= box.height())
            return {font, true};
        if (!widthOnly)
            widthOnly = font;
    }
    if (widthOnly)
        return {*widthOnly, false};
    QFont font = base;
    font.setPointSizeF(minimum);
    return {font, false};
}

void Place(QWidget* w, int left, int top, int width, int height)
{
    w->setGeometry(Scaled(left), Scaled(top), Scaled(width), Scaled(height));
}

// A step's label, as it stands on the page.
TLabel* StepLabel(const char* caption, QWidget* page, int left, int top, int width)
{
    auto* label = new TLabel(QString::fromUtf8(caption), page);
    Place(label, left, top, width, 16);
    return label;
}

} // namespace

QString SettingsFileName()
{
    const QString program = QCoreApplication::applicationFilePath();
    const qsizetype slash = program.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = program.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > slash ? program.left(dot) : program;
    return stem + QStringLiteral(".INI");
}

QString ProgramFolder()
{
    QString folder = QCoreApplication::applicationDirPath();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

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
    jvwpWorking->SetEnabledButtons(0);
    jvwpFinished->SetTitle(QStringLiteral("Finished"));
    jvwpFinished->SetVisibleButtons(ButtonSet({bkBack, bkNext, bkFinish}));
    jvwpFinished->SetEnabledButtons(ButtonSet({bkFinish}));

    BuildWelcomePage();
    BuildFilePropertiesPage();
    BuildAnalysisParametersPage();
    BuildOutputParametersPage();
    BuildWorkingPage();
    BuildFinishedPage();

    SetCancelButton(jvwMain->Button(bkCancel));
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
    memWelcome->setFocusPolicy(Qt::ClickFocus);
    memWelcome->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memWelcome->setContextMenuPolicy(Qt::NoContextMenu);
    QStringList lines;
    for (const char* line : WelcomeLines)
        lines.append(QString::fromLatin1(line));
    Place(memWelcome, 172, 58, 378, 257);
    const TFittedFont fitted =
        WelcomeFont(SansFont(9), lines, memWelcome->size(), memWelcome->document()->documentMargin());
    memWelcome->setFont(fitted.Font);
    // Where no size shows every line, they wrap and the rest stays reachable.
    memWelcome->setVerticalScrollBarPolicy(fitted.AllLinesShown ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    memWelcome->setPlainText(lines.join(QLatin1Char('\n')));
}

void TfrmMain::BuildFilePropertiesPage()
{
    QWidget* page = jvwpFileProperties;
    const int left = 24;
    lblExcelFileName = StepLabel("1. Specify the excel file the analysis will be performed upon.", page, left, 80, 513);
    txtExcelFileName = new TFilenameEdit(page);
    Place(txtExcelFileName, left, 98, 513, 21);
    txtExcelFileName->SetKind(TFilenameEdit::DialogKind::Open);
    txtExcelFileName->SetFilter(QStringLiteral("Excel files (*.xls)|*.xls"));
    txtExcelFileName->SetTyping(false);

    lblAnalysisWorksheet =
        StepLabel("2. Specify the worksheet the analysis will be performed upon.", page, left, 130, 513);
    cbxAnalysisWorksheet = new QComboBox(page);
    cbxAnalysisWorksheet->setEditable(false);
    Place(cbxAnalysisWorksheet, left, 148, 241, 21);

    lblFirstDataRow = StepLabel("3. Specify the first data row.", page, left, 180, 513);
    txtFirstDataRow = new TCalcEdit(page);
    Place(txtFirstDataRow, left, 198, 41, 21);

    lblColumnsUsed = StepLabel("4. Specify the number of the columns to be used in the analysis (1-99).", page, left,
                               230, 513);
    lblRange = StepLabel("Range:", page, left + 16, 252, 48);
    txtRange = new TCalcEdit(page);
    Place(txtRange, left + 64, 250, 41, 21);
    lblValues = StepLabel("Values:", page, left + 128, 252, 48);
    txtValues = new TCalcEdit(page);
    Place(txtValues, left + 176, 250, 41, 21);

    // Design state: every step after the first closed, its label greyed.
    cbxAnalysisWorksheet->setEnabled(false);
    for (TLabel* label : {lblAnalysisWorksheet, lblFirstDataRow, lblColumnsUsed, lblRange, lblValues})
        label->SetGreyed(true);
    lblFirstDataRow->setBuddy(txtFirstDataRow);
    lblRange->setBuddy(txtRange);
    lblValues->setBuddy(txtValues);

    txtExcelFileName->OnAfterDialog = [this](QString& name, bool& accept) { txtExcelFileNameAfterDialog(name, accept); };
    connect(cbxAnalysisWorksheet, &QComboBox::activated, this,
            [this] { Guarded([this] { cbxAnalysisWorksheetChange(); }); });
    txtFirstDataRow->OnChange = [this] { txtFirstDataRowChange(); };
    txtRange->OnChange = [this] { txtRangeChange(); };
    txtValues->OnChange = [this] { txtValuesChange(); };

    setTabOrder(txtExcelFileName, cbxAnalysisWorksheet);
    setTabOrder(cbxAnalysisWorksheet, txtFirstDataRow);
    setTabOrder(txtFirstDataRow, txtRange);
    setTabOrder(txtRange, txtValues);
}

void TfrmMain::FormCreate()
{
    LastWizardButton = bkStart;
    m_iniSettingsMain->SetFileName(m_settingsFileName.isEmpty() ? SettingsFileName() : m_settingsFileName);
    Parameters = std::make_unique<TclsDataList>();
    XLData.reset();
}

void TfrmMain::FormDestroy()
{
    XLData.reset();
    Parameters.reset();
}

void TfrmMain::showEvent(QShowEvent* event)
{
    TForm::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        memWelcome->setFocus(Qt::OtherFocusReason);
    }
}

// ---- Wizard -----------------------------------------------------------------

void TfrmMain::jvwMainBackButtonClick()
{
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

void TfrmMain::jvwMainActivePageChanging(TWizardPage*& toPage)
{
    if (LastWizardButton != bkNext)
        return;
    switch (jvwMain->ActivePageIndex()) {
    case 1:
        if (!FilePageComplete(*Parameters)) {
            toPage = jvwpFileProperties;
            ReportPageErrors(1);
        }
        break;
    case 2:
        if (!HasCriteria(cdsAnalysisParameters->RecordCount())) {
            toPage = jvwpAnalysisParameters;
            ReportPageErrors(2);
        }
        break;
    case 3: {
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
                if (focus && focus->isEnabled())
                    focus->setFocus(Qt::OtherFocusReason);
            }
            break;
        case TOutputStep::Refuse:
            toPage = jvwpOutputParameters;
            ReportPageErrors(3);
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
    if (LastWizardButton != bkNext)
        return;
    switch (jvwMain->ActivePageIndex()) {
    case 1:
        ResetFilePage();
        break;
    case 2:
        OpenCriteria();
        break;
    case 3:
        ResetOutputPage();
        break;
    case 4:
        RunAnalysis();
        break;
    default:
        break;
    }
}

void TfrmMain::ReportPageErrors(int page)
{
    QString problem;
    QWidget* focus = nullptr;
    if (page == 1) {
        problem = FilePageProblem(*Parameters);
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
    } else if (page == 2) {
        problem = CriteriaProblem(cdsAnalysisParameters->RecordCount());
    } else if (page == 3) {
        const TOutputProblem output = OutputPageProblem(OutputChoice(), OutputContext());
        problem = output.Text;
        focus = OutputControl(output.Focus);
    }
    if (problem.isEmpty())
        return;
    if (focus && focus->isEnabled())
        focus->setFocus(Qt::OtherFocusReason);
    ShowWarningBox(this, PageErrorText(problem));
}


// ---- File properties page ---------------------------------------------------

void TfrmMain::ResetFilePage()
{
    txtExcelFileName->Clear();

    lblAnalysisWorksheet->SetGreyed(true);
    cbxAnalysisWorksheet->setCurrentIndex(-1);
    cbxAnalysisWorksheet->setEnabled(false);

    lblFirstDataRow->SetGreyed(true);
    txtFirstDataRow->Reset();
    txtFirstDataRow->setEnabled(false);

    lblColumnsUsed->SetGreyed(true);
    txtRange->Reset();
    txtRange->setEnabled(false);
    lblRange->SetGreyed(true);
    txtValues->Reset();
    txtValues->setEnabled(false);
    lblValues->SetGreyed(true);

    txtExcelFileName->SetInitialDir(m_iniSettingsMain->ReadString(AnalysisPathKey, ProgramFolder()));

    // The page shows nothing chosen, so nothing chosen earlier passes its
    // check: the answers are given again, as on the first visit.
    for (const QString* key : {&xlkeys::ExcelFileName, &xlkeys::ExcelWorksheet, &xlkeys::FirstDataRow,
                               &xlkeys::RangeColumn, &xlkeys::ValueColumn})
        Parameters->Item(*key).ClearValue();
}

void TfrmMain::txtExcelFileNameAfterDialog(QString& name, bool& accept)
{
    // The engine is not replaced under a running analysis.
    if (m_running)
        accept = false;
    if (!accept)
        return;
    Parameters->Item(xlkeys::ExcelFileName).ClearValue();
    XLData.reset();
    try {
        XLData = std::make_unique<TclsXLData>(name);
    } catch (const std::exception&) {
        ShowErrorBox(this, QStringLiteral("Error Creating Excel Object: %1").arg(CurrentExceptionMessage()));
        accept = false;
        return;
    }
    // A new engine computes averages: the criteria page shows so.
    rbAverage->setChecked(true);
    Parameters->Item(xlkeys::ExcelFileName).SetAsString(name);
    m_iniSettingsMain->WriteString(AnalysisPathKey, name.left(name.lastIndexOf(QLatin1Char('/')) + 1));
    lblAnalysisWorksheet->SetGreyed(false);
    LoadWorksheetNames();
    cbxAnalysisWorksheet->setEnabled(true);
    cbxAnalysisWorksheet->setFocus(Qt::OtherFocusReason);

    lblFirstDataRow->SetGreyed(true);
    txtFirstDataRow->setEnabled(false);

    lblColumnsUsed->SetGreyed(true);
    txtRange->Reset();
    lblRange->SetGreyed(true);
    txtValues->Reset();
    lblValues->SetGreyed(true);
}

void TfrmMain::LoadWorksheetNames()
{
    // Freed also when the listing fails; the failure then goes on to the report.
    std::unique_ptr<TfrmLooking> looking = std::make_unique<TfrmLooking>(this);
    looking->SetMessageText(QStringLiteral("Analyzing contents of Excel workbook."));
    looking->show();
    // Hidden, which gives the window its focus back, however the listing ends.
    struct Hide {
        TfrmLooking& window;
        ~Hide() { window.hide(); }
    } hide{*looking};
    ProcessMessages();

    // The office may keep us waiting (starting, or frozen): the window goes on
    // drawing itself meanwhile, and an office that cannot be had is told.
    QStringList names;
    TzupXLDataset* dataSet = XLData->DataSet();
    RunAside([&] {
        TzupXLDataset::WaitForApplication();
        dataSet->GetWorksheetNames(names);
    });
    const QSignalBlocker block(cbxAnalysisWorksheet);
    cbxAnalysisWorksheet->clear();
    cbxAnalysisWorksheet->addItems(names);
    cbxAnalysisWorksheet->setCurrentIndex(-1);
}

void TfrmMain::cbxAnalysisWorksheetChange()
{
    if (cbxAnalysisWorksheet->currentIndex() < 0) {
        Parameters->Item(xlkeys::ExcelWorksheet).ClearValue();
        return;
    }
    lblFirstDataRow->SetGreyed(false);
    txtFirstDataRow->Reset();
    txtFirstDataRow->setEnabled(true);
    Parameters->Item(xlkeys::ExcelWorksheet).SetAsString(cbxAnalysisWorksheet->currentText());
}

void TfrmMain::txtFirstDataRowChange()
{
    SetFirstDataRow(*Parameters, txtFirstDataRow->Value());
    const bool open = !IsBlank(txtFirstDataRow->text());
    lblColumnsUsed->SetGreyed(!open);
    txtRange->Reset();
    txtRange->setEnabled(open);
    lblRange->SetGreyed(!open);
    txtValues->Reset();
    txtValues->setEnabled(open);
    lblValues->SetGreyed(!open);
}

void TfrmMain::txtRangeChange()
{
    Parameters->Item(xlkeys::RangeColumn).SetAsString(txtRange->text());
}

void TfrmMain::txtValuesChange()
{
    Parameters->Item(xlkeys::ValueColumn).SetAsString(txtValues->text());
}

// ---- Analysis parameters page -------------------------------------------------

void TfrmMain::BuildAnalysisParametersPage()
{
    QWidget* page = jvwpAnalysisParameters;
    cdsAnalysisParameters = NewCriteriaTable();
    cdsAnalysisParameters->BeforePost = [this](TDataSet& dataSet) { cdsAnalysisParametersBeforePost(dataSet); };
    dsAnalysisParameters = std::make_unique<TDataSource>();
    dsAnalysisParameters->SetDataSet(cdsAnalysisParameters.get());

    tabTestType = new TFramedBox(QStringLiteral(" Test Type"), page);
    Place(tabTestType, 16, 78, 529, 50);
    auto radio = [this](const char* name, const char* caption, int left) {
        auto* button = new QRadioButton(QString::fromLatin1(caption), tabTestType);
        button->setObjectName(QString::fromLatin1(name));
        // Below the heading and a 5 pixel spacer.
        Place(button, left, 1 + TFramedBox::HeadingHeight + 5, 110, 20);
        return button;
    };
    rbAverage = radio("rbAverage", "Average", 16);
    rbMedian = radio("rbMedian", "Median", 136);
    rbFloor = radio("rbFloor", "Floor", 256);
    rbCeiling = radio("rbCeiling", "Ceiling", 376);
    rbAverage->setChecked(true);
    rbMedian->setEnabled(false);
    for (QRadioButton* button : {rbAverage, rbMedian, rbFloor, rbCeiling}) {
        // The click event of a radio button: only when it becomes checked.
        connect(button, &QRadioButton::toggled, this, [this, button](bool checked) {
            if (checked)
                Guarded([&] { TestTypeSelect(button); });
        });
    }

    tabCriteria =
        new TFramedBox(QStringLiteral(" Test Criteria - Click on a cell in the grid to start editing."), page);
    Place(tabCriteria, 16, 134, 529, 198);
    dbgAnalysisParameters = new TDBGrid(tabCriteria);
    dbgAnalysisParameters->setGeometry(tabCriteria->frameWidth(), tabCriteria->ContentTop(),
                                       tabCriteria->width() - 2 * tabCriteria->frameWidth(),
                                       tabCriteria->height() - tabCriteria->ContentTop() - tabCriteria->frameWidth());
    dbgAnalysisParameters->SetColumns({{QStringLiteral("Begin"), QStringLiteral("Begin"), 244},
                                       {QStringLiteral("End"), QStringLiteral("End"), 244}});
    dbgAnalysisParameters->SetDataSource(dsAnalysisParameters.get());

    jvwpAnalysisParameters->OnExitPage = [this](TWizardPage* toPage) { jvwpAnalysisParametersExitPage(toPage); };
}

void TfrmMain::OpenCriteria()
{
    try {
        cdsAnalysisParameters->CreateDataSet();
    } catch (...) {
        // Open already: every later entry starts with an empty table.
        cdsAnalysisParameters->EmptyTable();
        return;
    }
    cdsAnalysisParameters->FieldByName(QStringLiteral("Begin")).SetDisplayWidth(28);
    cdsAnalysisParameters->FieldByName(QStringLiteral("End")).SetDisplayWidth(32);
}

void TfrmMain::cdsAnalysisParametersBeforePost(TDataSet& dataSet)
{
    try {
        CheckCriteriaRecord(dataSet);
    } catch (const Exception& e) {
        ShowErrorBox(this, e.Message());
        throw EAbort();
    }
}

void TfrmMain::jvwpAnalysisParametersExitPage(TWizardPage*)
{
    // A cell still being typed in goes into its field first.
    if (!dbgAnalysisParameters->CommitEdit())
        throw EAbort();
    TDataSet* table = dsAnalysisParameters->DataSet();
    if (table->State() == dsInsert || table->State() == dsEdit)
        table->Post();
}

void TfrmMain::TestTypeSelect(QObject* sender)
{
    const std::pair<QRadioButton*, uint8_t> codes[] = {
        {rbAverage, ttAverage},
        {rbMedian, ttMedian},
        {rbCeiling, ttCeiling},
        {rbFloor, ttFloor},
    };
    for (const auto& [button, code] : codes) {
        if (sender->objectName() == button->objectName()) {
            if (XLData)
                XLData->SetTestType(code);
            return;
        }
    }
}

// ---- Output parameters page ----------------------------------------------------

void TfrmMain::BuildOutputParametersPage()
{
    QWidget* page = jvwpOutputParameters;
    auto destination = [page](const char* name, const char* caption, int top) {
        auto* button = new TRadioButton(QString::fromLatin1(caption), page);
        button->setObjectName(QString::fromLatin1(name));
        Place(button, 24, top, 240, 17);
        return button;
    };
    auto label = [](const char* caption, QWidget* parent, int left, int top, int width) {
        auto* l = new TLabel(QString::fromLatin1(caption), parent);
        Place(l, left, top, width, 16);
        return l;
    };
    auto worksheetEdit = [page](int top) {
        auto* edit = new QLineEdit(page);
        edit->setMaxLength(50);
        Place(edit, 128, top, 241, 21);
        return edit;
    };
    auto fileEdit = [page](const char* filter, int top) {
        auto* edit = new TFilenameEdit(page);
        edit->SetKind(TFilenameEdit::DialogKind::Save);
        edit->SetFilter(QString::fromLatin1(filter));
        Place(edit, 128, top, 409, 21);
        return edit;
    };

    rbOutputToNewWorksheet = destination("rbOutputToNewWorksheet", "This Workbook", 80);
    lblNewWorksheetName = label("Worksheet:", page, 48, 104, 76);
    txtNewWorksheetName = worksheetEdit(101);

    rbOutputToNewWorkbook = destination("rbOutputToNewWorkbook", "A Different Workbook", 132);
    lblNewWorkbook = label("Workbook:", page, 48, 156, 76);
    txtNewWorkbook = fileEdit("Excel Workbook (*.xls)|*.xls", 153);
    lblNewWorkbookWorksheetName = label("Worksheet:", page, 48, 182, 76);
    txtNewWorkbookWorksheetName = worksheetEdit(179);

    rbOutputToTextFile = destination("rbOutputToTextFile", "A Text File", 210);
    // A group of its own: its buttons do not uncheck the destinations.
    pnlOutputTextFileFormat = new QWidget(page);
    Place(pnlOutputTextFileFormat, 48, 230, 489, 42);
    lblTextFileFormat = label("Select Text File Format", pnlOutputTextFileFormat, 0, 2, 300);
    auto format = [this](const char* name, int left) {
        auto* button = new TRadioButton(QString(), pnlOutputTextFileFormat);
        button->setObjectName(QString::fromLatin1(name));
        // The circle only; the caption is the label beside it.
        Place(button, left, 22, 16, 17);
        return button;
    };
    rbCSV = format("rbCSV", 8);
    lblCSV = label("Comma Separated", pnlOutputTextFileFormat, 26, 22, 150);
    rbCRLF = format("rbCRLF", 192);
    lblCRLF = label("Carriage Return/Line Feed", pnlOutputTextFileFormat, 210, 22, 250);
    lblTextFile = label("Text File:", page, 48, 281, 76);
    txtTextFile = fileEdit("Comma Separated File (*.csv)|*.csv|Text File (*.txt)|*.txt|All files (*.*)|*.*", 278);

    lblNewWorksheetName->setBuddy(txtNewWorksheetName);
    lblNewWorkbook->setBuddy(txtNewWorkbook);
    lblNewWorkbookWorksheetName->setBuddy(txtNewWorkbookWorksheetName);
    lblCSV->setBuddy(rbCSV);
    lblCRLF->setBuddy(rbCRLF);
    lblTextFile->setBuddy(txtTextFile);

    rbOutputToNewWorksheet->OnClick = [this] { rbOutputToNewWorksheetClick(); };
    rbOutputToNewWorkbook->OnClick = [this] { rbOutputToNewWorkbookClick(); };
    rbOutputToTextFile->OnClick = [this] { rbOutputToTextFileClick(); };

    setTabOrder(rbOutputToNewWorksheet, txtNewWorksheetName);
    setTabOrder(txtNewWorksheetName, rbOutputToNewWorkbook);
    setTabOrder(rbOutputToNewWorkbook, txtNewWorkbook);
    setTabOrder(txtNewWorkbook, txtNewWorkbookWorksheetName);
    setTabOrder(txtNewWorkbookWorksheetName, rbOutputToTextFile);
    setTabOrder(rbOutputToTextFile, rbCSV);
    setTabOrder(rbCSV, rbCRLF);
    setTabOrder(rbCRLF, txtTextFile);

    DisableOutputControls();
}

void TfrmMain::ResetOutputPage()
{
    for (TRadioButton* button : {rbOutputToNewWorksheet, rbOutputToNewWorkbook, rbOutputToTextFile})
        button->SetChecked(false);
    const QString analysed = EditFileName(txtExcelFileName->Text());
    const QString analysedFolder = analysed.left(analysed.lastIndexOf(QLatin1Char('/')) + 1);
    txtNewWorkbook->SetInitialDir(m_iniSettingsMain->ReadString(OutputPathKey, analysedFolder));
    txtTextFile->SetInitialDir(m_iniSettingsMain->ReadString(OutputPathKey, analysedFolder));
    DisableOutputControls();
}

void TfrmMain::DisableOutputControls()
{
    lblNewWorksheetName->SetGreyed(true);
    txtNewWorksheetName->setEnabled(false);
    txtNewWorksheetName->clear();

    lblNewWorkbook->SetGreyed(true);
    lblNewWorkbookWorksheetName->SetGreyed(true);
    txtNewWorkbook->setEnabled(false);
    txtNewWorkbookWorksheetName->setEnabled(false);
    txtNewWorkbook->Clear();
    txtNewWorkbookWorksheetName->clear();

    for (TLabel* label : {lblTextFileFormat, lblCSV, lblCRLF, lblTextFile})
        label->SetGreyed(true);
    rbCSV->setEnabled(false);
    rbCRLF->setEnabled(false);
    txtTextFile->setEnabled(false);
    rbCSV->SetChecked(false);
    rbCRLF->SetChecked(false);
    txtTextFile->Clear();
}

void TfrmMain::rbOutputToNewWorksheetClick()
{
    DisableOutputControls();
    lblNewWorksheetName->SetGreyed(false);
    txtNewWorksheetName->setEnabled(true);
    txtNewWorksheetName->setFocus(Qt::OtherFocusReason);
}

void TfrmMain::rbOutputToNewWorkbookClick()
{
    DisableOutputControls();
    lblNewWorkbook->SetGreyed(false);
    lblNewWorkbookWorksheetName->SetGreyed(false);
    txtNewWorkbook->setEnabled(true);
    txtNewWorkbookWorksheetName->setEnabled(true);
    txtNewWorkbook->setFocus(Qt::OtherFocusReason);
}

void TfrmMain::rbOutputToTextFileClick()
{
    DisableOutputControls();
    for (TLabel* label : {lblTextFileFormat, lblCSV, lblCRLF, lblTextFile})
        label->SetGreyed(false);
    rbCSV->setEnabled(true);
    rbCRLF->setEnabled(true);
    txtTextFile->setEnabled(true);
    rbCSV->SetChecked(true);
    txtTextFile->setFocus(Qt::OtherFocusReason);
}

TOutputChoice TfrmMain::OutputChoice() const
{
    TOutputChoice choice;
    if (rbOutputToNewWorksheet->isChecked())
        choice.Destination = TOutputDestination::ThisWorkbook;
    else if (rbOutputToNewWorkbook->isChecked())
        choice.Destination = TOutputDestination::OtherWorkbook;
    else if (rbOutputToTextFile->isChecked())
        choice.Destination = TOutputDestination::TextFile;
    choice.NewWorksheetName = txtNewWorksheetName->text();
    choice.NewWorkbook = EditFileName(txtNewWorkbook->Text());
    choice.NewWorkbookWorksheetName = txtNewWorkbookWorksheetName->text();
    choice.TextFile = EditFileName(txtTextFile->Text());
    if (rbCSV->isChecked())
        choice.Format = TOutputFormat::CommaSeparated;
    else if (rbCRLF->isChecked())
        choice.Format = TOutputFormat::CrLf;
    return choice;
}

TOutputContext TfrmMain::OutputContext() const
{
    TOutputContext context;
    for (int i = 0; i < cbxAnalysisWorksheet->count(); ++i)
        context.WorksheetNames.append(cbxAnalysisWorksheet->itemText(i));
    context.AnalysedWorkbook = Parameters->Item(xlkeys::ExcelFileName).AsString();
    context.CriteriaCount = cdsAnalysisParameters->RecordCount();
    return context;
}

QWidget* TfrmMain::OutputControl(TOutputControl control) const
{
    switch (control) {
    case TOutputControl::OutputToNewWorksheet:
        return rbOutputToNewWorksheet;
    case TOutputControl::NewWorksheetName:
        return txtNewWorksheetName;
    case TOutputControl::NewWorkbook:
        return txtNewWorkbook;
    case TOutputControl::NewWorkbookWorksheetName:
        return txtNewWorkbookWorksheetName;
    case TOutputControl::CSV:
        return rbCSV;
    case TOutputControl::TextFile:
        return txtTextFile;
    case TOutputControl::None:
        break;
    }
    return nullptr;
}

void TfrmMain::StoreOutputParameters()
{
    const TOutputChoice choice = OutputChoice();
    StoreOutputChoice(*Parameters, choice);
    if (choice.Destination == TOutputDestination::OtherWorkbook || choice.Destination == TOutputDestination::TextFile)
        m_iniSettingsMain->WriteString(OutputPathKey, OutputFolder(choice));
}

// ---- Working and Finished pages ---------------------------------------------

void TfrmMain::BuildWorkingPage()
{
    QWidget* page = jvwpWorking;
    AddChecklistImages(ilMain);
    jvInstallLabel = new TInstallLabel(page);
    QFont checklist = SansFont(8);
    checklist.setPixelSize(Scaled(13));
    jvInstallLabel->setFont(checklist);
    jvInstallLabel->SetImageList(&ilMain);
    jvInstallLabel->SetDefaultImage(0);
    QStringList lines;
    for (const QString& caption : AnalysisPhaseCaptions)
        lines.append(caption);
    jvInstallLabel->SetLines(lines);
    Place(jvInstallLabel, 40, 84, 273, 161);

    lblInstallAdditionalInfo = new QLabel(page);
    lblInstallAdditionalInfo->setTextFormat(Qt::PlainText);
    lblInstallAdditionalInfo->setAlignment(Qt::AlignCenter);
    Place(lblInstallAdditionalInfo, 40, 250, 481, 16);
    lblInstallAdditionalInfo->hide();

    pbrWorking = new QProgressBar(page);
    pbrWorking->setTextVisible(false);
    pbrWorking->setRange(0, 100);
    pbrWorking->setValue(0);
    Place(pbrWorking, 40, 272, 481, 25);
}

void TfrmMain::BuildFinishedPage()
{
    QWidget* page = jvwpFinished;
    // Takes the page's focus, so that the text shows no caret.
    txtFocus = new QLabel(page);
    txtFocus->setFocusPolicy(Qt::StrongFocus);
    Place(txtFocus, 4, 76, 4, 4);

    memResults = new QPlainTextEdit(page);
    memResultsLayout = TPathWrapLayout::Install(memResults);
    memResults->setFrameShape(QFrame::NoFrame);
    memResults->setFocusPolicy(Qt::ClickFocus);
    QPalette pal = memResults->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setColor(group, QPalette::Base, pal.color(QPalette::Active, QPalette::Button));
    memResults->setPalette(pal);
    memResults->setPlainText(QStringLiteral("memResults"));
    Place(memResults, 24, 82, 513, 240);
    setTabOrder(txtFocus, memResults);
}

void TfrmMain::RunAnalysis()
{
    // One run at a time, on the engine there was when it started: nothing
    // handled while it runs can start another or replace the engine.
    if (m_running || !XLData)
        return;
    // The office is had first, off this thread, so that the window is not
    // frozen should it have to be started again or not answer; the user's
    // input waits meanwhile. Without it the run does not begin.
    QString unavailable;
    try {
        RunAside([] { TzupXLDataset::WaitForApplication(); });
    } catch (const Exception& e) {
        unavailable = e.Message();
    }
    m_running = true;
    struct Finish {
        bool& running;
        ~Finish() { running = false; }
    } finish{m_running};

    pbrWorking->setMinimum(0);
    pbrWorking->setMaximum(AnalysisPhaseCount - 1);
    TclsXLData& engine = *XLData;
    const bool ok = unavailable.isEmpty()
        && engine.Execute(*Parameters, *cdsAnalysisParameters,
                          [this](TclsDataList& report) { AnalysisProgress(report); });
    const QString error = unavailable.isEmpty() ? engine.ErrorMessage() : unavailable;
    QStringList lines;
    if (ok) {
        jvwpFinished->SetSubtitle(QStringLiteral("The analysis was successfully completed"));
        lines << QStringLiteral("Your analysis was successfully completed.") << SavedToLine(*Parameters);
    } else {
        jvwpFinished->SetSubtitle(QStringLiteral("The analysis was not successfully completed"));
        lines << QStringLiteral("Your analysis was not successfully completed.")
              << QStringLiteral("The following error was encountered:") << error;
    }
    for (int i = 0; i < 5; ++i)
        lines << QString();
    lines << QStringLiteral("Click Finish below to exit the Ranvelo.");
    memResultsLayout->SetPaths({Parameters->Item(xlkeys::OutputFileName).AsString(),
                                Parameters->Item(xlkeys::ExcelFileName).AsString()});
    memResults->setPlainText(lines.join(QLatin1Char('\n')));
    jvwMain->SelectNextPage();
}

void TfrmMain::AnalysisProgress(TclsDataList& report)
{
    const int phase = report.Item(xlkeys::Phase).AsInteger();
    jvInstallLabel->SetImage(phase, 1);
    lblInstallAdditionalInfo->setVisible(report.Item(xlkeys::AdditonalProcessInfo).HasValue());
    lblInstallAdditionalInfo->setText(report.Item(xlkeys::AdditonalProcessInfo).AsString());
    pbrWorking->setValue(phase);
    ProcessMessages();
}
