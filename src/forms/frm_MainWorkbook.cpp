#include "forms/frm_Main.h"

#include "engine/unt_StrFuncs.h"
#include "engine/unt_XLDataHeader.h"
#include "forms/frm_Looking.h"
#include "forms/frm_MainLayout.h"
#include "toolkit/Exceptions.h"
#include "toolkit/Messages.h"
#include "toolkit/NumberText.h"
#include "widgets/CalcEdit.h"
#include "widgets/Dialogs.h"
#include "widgets/FilenameEdit.h"
#include "widgets/Label.h"

#include <QComboBox>
#include <QRadioButton>

// The workbook page ("Excel File Properties"): its four steps open one after
// another as each is answered.

using namespace frmmain;

namespace {

const QString AnalysisPathKey = QStringLiteral("AnalysisPath");

} // namespace

void TfrmMain::BuildFilePropertiesPage()
{
    QWidget* page = jvwpFileProperties;
    const int left = 24;
    lblExcelFileName = StepLabel("1. Specify the excel file the analysis will be performed upon.", page, left, 80, 513);
    txtExcelFileName = new TFilenameEdit(page);
    Place(txtExcelFileName, left, 98, 513, 21);
    txtExcelFileName->SetKind(TFilenameEdit::DialogKind::Open);
    txtExcelFileName->SetFilter(WorkbookFilter("Excel files (*.xls)"));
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
    BuildPreview();
}

void TfrmMain::ResetFilePage()
{
    txtExcelFileName->Clear();
    // The worksheet list keeps its entries; the columns' resets come last, so
    // that they end reset and closed whatever the first data row's reset opened.
    OpenFileStep(TFileStep::Worksheet, false, true);
    OpenFileStep(TFileStep::FirstDataRow, false, true);
    OpenFileStep(TFileStep::Columns, false, true);

    txtExcelFileName->SetInitialDir(m_iniSettingsMain->ReadString(AnalysisPathKey, DefaultFolder()));

    // The page shows nothing chosen, so nothing chosen earlier passes its
    // check: the answers are given again, as on the first visit.
    for (const QString* key : {&xlkeys::ExcelFileName, &xlkeys::ExcelWorksheet, &xlkeys::FirstDataRow,
                               &xlkeys::RangeColumn, &xlkeys::ValueColumn})
        Parameters->Item(*key).ClearValue();
}

void TfrmMain::GreyFileStep(TFileStep step, bool greyed)
{
    switch (step) {
    case TFileStep::Worksheet:
        lblAnalysisWorksheet->SetGreyed(greyed);
        break;
    case TFileStep::FirstDataRow:
        lblFirstDataRow->SetGreyed(greyed);
        break;
    case TFileStep::Columns:
        for (TLabel* label : {lblColumnsUsed, lblRange, lblValues})
            label->SetGreyed(greyed);
        break;
    }
}

void TfrmMain::OpenFileStep(TFileStep step, bool open, bool reset)
{
    GreyFileStep(step, !open);
    switch (step) {
    case TFileStep::Worksheet:
        if (reset)
            cbxAnalysisWorksheet->setCurrentIndex(-1);
        cbxAnalysisWorksheet->setEnabled(open);
        break;
    case TFileStep::FirstDataRow:
        if (reset)
            txtFirstDataRow->Reset();
        txtFirstDataRow->setEnabled(open);
        break;
    case TFileStep::Columns:
        for (TCalcEdit* edit : {txtRange, txtValues}) {
            if (reset)
                edit->Reset();
            edit->setEnabled(open);
        }
        break;
    }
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
    StoreWorkbookChoice(*Parameters, {.Workbook = name});
    m_iniSettingsMain->WriteString(AnalysisPathKey, name.left(name.lastIndexOf(QLatin1Char('/')) + 1));
    // The label first: a listing that fails leaves the list closed.
    GreyFileStep(TFileStep::Worksheet, false);
    LoadWorksheetNames();
    OpenFileStep(TFileStep::Worksheet, true, false);
    cbxAnalysisWorksheet->setFocus(Qt::OtherFocusReason);

    // The first data row keeps its text; the column edits are put back but
    // keep their enabled state.
    OpenFileStep(TFileStep::FirstDataRow, false, false);
    GreyFileStep(TFileStep::Columns, true);
    txtRange->Reset();
    txtValues->Reset();
    PreviewWorkbookChanged();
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
    // A workbook a native reader reads lists without the office.
    RunAside([&] {
        if (dataSet->GetWorksheetNames(names, false))
            return;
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
        StoreWorkbookChoice(*Parameters, {.Worksheet = QString()});
        return;
    }
    OpenFileStep(TFileStep::FirstDataRow, true, true);
    StoreWorkbookChoice(*Parameters, {.Worksheet = cbxAnalysisWorksheet->currentText()});
    LoadPreviewCells();
}

void TfrmMain::txtFirstDataRowChange()
{
    StoreWorkbookChoice(*Parameters, {.FirstDataRow = txtFirstDataRow->Value()});
    OpenFileStep(TFileStep::Columns, !IsBlank(txtFirstDataRow->text()), true);
    UpdatePreviewMarks();
}

void TfrmMain::txtRangeChange()
{
    StoreWorkbookChoice(*Parameters, {.RangeColumn = txtRange->text()});
    UpdatePreviewMarks();
}

void TfrmMain::txtValuesChange()
{
    StoreWorkbookChoice(*Parameters, {.ValueColumn = txtValues->text()});
    UpdatePreviewMarks();
}
