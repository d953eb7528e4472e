/*
 * Lets the user choose one of three destinations and turns the page into an output choice. A click
 * on a destination closes and empties the controls of all three, then opens its own, so text left
 * from another destination cannot reach the checks. The page handlers in the main window read the
 * page through OutputChoice and OutputContext, and call StoreOutputParameters once the choice is
 * accepted. That call also remembers the folder of an output file, which ResetOutputPage offers
 * the next time the page is entered with Next.
 */
#include "forms/frm_Main.h"

#include "engine/unt_XLDataHeader.h"
#include "forms/frm_MainLayout.h"
#include "widgets/FilenameEdit.h"
#include "widgets/Label.h"
#include "widgets/RadioButton.h"

#include <QComboBox>
#include <QLineEdit>

// The output page ("Output Parameters"): one of three destinations, and for
// it only its own controls open.

using namespace frmmain;

namespace {

// Both file destinations share this one key, so a folder used for a text file is also offered for
// a new workbook, and the other way round.
const QString OutputPathKey = QStringLiteral("OutputPath");

} // namespace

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
    auto fileEdit = [page](const QString& filter, int top) {
        auto* edit = new TFilenameEdit(page);
        edit->SetKind(TFilenameEdit::DialogKind::Save);
        edit->SetFilter(filter);
        Place(edit, 128, top, 409, 21);
        return edit;
    };

    rbOutputToNewWorksheet = destination("rbOutputToNewWorksheet", "This Workbook", 80);
    lblNewWorksheetName = label("Worksheet:", page, 48, 104, 76);
    txtNewWorksheetName = worksheetEdit(101);

    rbOutputToNewWorkbook = destination("rbOutputToNewWorkbook", "A Different Workbook", 132);
    lblNewWorkbook = label("Workbook:", page, 48, 156, 76);
    // The text given here becomes the .xls entry of the list, after the entry that shows the three
    // workbook formats together.
    txtNewWorkbook = fileEdit(WorkbookFilter("Excel Workbook (*.xls)"), 153);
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
    txtTextFile = fileEdit(QStringLiteral("Comma Separated File (*.csv)|*.csv|Text File (*.txt)|*.txt|All files (*.*)|*.*"),
                           278);

    lblNewWorksheetName->setBuddy(txtNewWorksheetName);
    lblNewWorkbook->setBuddy(txtNewWorkbook);
    lblNewWorkbookWorksheetName->setBuddy(txtNewWorkbookWorksheetName);
    lblCSV->setBuddy(rbCSV);
    lblCRLF->setBuddy(rbCRLF);
    lblTextFile->setBuddy(txtTextFile);

    rbOutputToNewWorksheet->OnClick = [this] { OpenDestination(TOutputDestination::ThisWorkbook); };
    rbOutputToNewWorkbook->OnClick = [this] { OpenDestination(TOutputDestination::OtherWorkbook); };
    rbOutputToTextFile->OnClick = [this] { OpenDestination(TOutputDestination::TextFile); };

    // Each call places its second control right after its first, so the calls form a chain and
    // have to stay in this order. A new control needs both of its neighbours' calls changed.
    setTabOrder(rbOutputToNewWorksheet, txtNewWorksheetName);
    setTabOrder(txtNewWorksheetName, rbOutputToNewWorkbook);
    setTabOrder(rbOutputToNewWorkbook, txtNewWorkbook);
    setTabOrder(txtNewWorkbook, txtNewWorkbookWorksheetName);
    setTabOrder(txtNewWorkbookWorksheetName, rbOutputToTextFile);
    setTabOrder(rbOutputToTextFile, rbCSV);
    setTabOrder(rbCSV, rbCRLF);
    setTabOrder(rbCRLF, txtTextFile);

    // No destination is checked at first, so the page starts with the controls of all three
    // closed.
    DisableOutputControls();
}

void TfrmMain::ResetOutputPage()
{
    // DisableOutputControls leaves the destination buttons alone, so they are unchecked here.
    for (TRadioButton* button : {rbOutputToNewWorksheet, rbOutputToNewWorkbook, rbOutputToTextFile})
        button->SetChecked(false);
    const QString analysed = EditFileName(txtExcelFileName->Text());
    // The added 1 keeps the slash: in "/data/in/book.xls" the last slash is at index 8, and the
    // first 9 characters are "/data/in/". A name without a slash gives -1 + 1 = 0 characters, an
    // empty folder.
    const QString analysedFolder = analysed.left(analysed.lastIndexOf(QLatin1Char('/')) + 1);
    // The analysed workbook's folder is the fallback for when no output folder has been
    // remembered.
    txtNewWorkbook->SetInitialDir(m_iniSettingsMain->ReadString(OutputPathKey, analysedFolder));
    txtTextFile->SetInitialDir(m_iniSettingsMain->ReadString(OutputPathKey, analysedFolder));
    DisableOutputControls();
}

// Does not touch the three destination buttons: OpenDestination calls this from a button's click,
// and that button has to stay checked.
void TfrmMain::DisableOutputControls()
{
    for (TOutputDestination destination :
         {TOutputDestination::ThisWorkbook, TOutputDestination::OtherWorkbook, TOutputDestination::TextFile})
        SetDestinationOpen(destination, false);
    txtNewWorksheetName->clear();
    txtNewWorkbook->Clear();
    txtNewWorkbookWorksheetName->clear();
    rbCSV->SetChecked(false);
    rbCRLF->SetChecked(false);
    txtTextFile->Clear();
}

// Changes the look and the enabled state but no content; emptying is left to
// DisableOutputControls. For None both lists stay empty and nothing happens.
void TfrmMain::SetDestinationOpen(TOutputDestination destination, bool open)
{
    QList<TLabel*> labels;
    QList<QWidget*> controls;
    switch (destination) {
    case TOutputDestination::ThisWorkbook:
        labels = {lblNewWorksheetName};
        controls = {txtNewWorksheetName};
        break;
    case TOutputDestination::OtherWorkbook:
        labels = {lblNewWorkbook, lblNewWorkbookWorksheetName};
        controls = {txtNewWorkbook, txtNewWorkbookWorksheetName};
        break;
    case TOutputDestination::TextFile:
        labels = {lblTextFileFormat, lblCSV, lblCRLF, lblTextFile};
        // The format buttons are switched one by one, while the panel that holds them stays
        // enabled. Disabling the panel would keep them disabled whatever is set here.
        controls = {rbCSV, rbCRLF, txtTextFile};
        break;
    case TOutputDestination::None:
        break;
    }
    for (TLabel* label : labels)
        label->SetGreyed(!open);
    for (QWidget* control : controls)
        control->setEnabled(open);
}

void TfrmMain::OpenDestination(TOutputDestination destination)
{
    // Closing everything first means this method need not know which destination was open before.
    // It also means that text typed for one destination is gone after a click on another.
    DisableOutputControls();
    // Has to come before the focus is set below, since Qt does not give the focus to a disabled
    // widget.
    SetDestinationOpen(destination, true);
    // The office a workbook destination writes with starts now, in the
    // background, so that Next does not wait for it.
    if (TclsXLData::NeedsOffice(static_cast<int32_t>(destination)))
        TzupXLDataset::PrestartApplication();
    switch (destination) {
    case TOutputDestination::ThisWorkbook:
        txtNewWorksheetName->setFocus(Qt::OtherFocusReason);
        break;
    case TOutputDestination::OtherWorkbook:
        txtNewWorkbook->setFocus(Qt::OtherFocusReason);
        break;
    case TOutputDestination::TextFile:
        // The format buttons were just cleared, so comma separated is set again at each opening,
        // and OutputChoice finds a format even if the user picks none.
        rbCSV->SetChecked(true);
        txtTextFile->setFocus(Qt::OtherFocusReason);
        break;
    case TOutputDestination::None:
        break;
    }
}

TOutputChoice TfrmMain::OutputChoice() const
{
    TOutputChoice choice;
    // With no button checked, Destination keeps the value a new TOutputChoice starts with; the
    // same goes for Format further down.
    if (rbOutputToNewWorksheet->isChecked())
        choice.Destination = TOutputDestination::ThisWorkbook;
    else if (rbOutputToNewWorkbook->isChecked())
        choice.Destination = TOutputDestination::OtherWorkbook;
    else if (rbOutputToTextFile->isChecked())
        choice.Destination = TOutputDestination::TextFile;
    // The edits are read whatever the destination is. Those of the closed destinations were
    // emptied by DisableOutputControls and so add no text.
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
    // The worksheet names come from the list on the file page, so the workbook is not opened again
    // for the checks.
    for (int i = 0; i < cbxAnalysisWorksheet->count(); ++i)
        context.WorksheetNames.append(cbxAnalysisWorksheet->itemText(i));
    // This is the name stored in Parameters, not the text now in the edit.
    context.AnalysedWorkbook = Parameters->Item(xlkeys::ExcelFileName).AsString();
    context.CriteriaCount = cdsAnalysisParameters->RecordCount();
    return context;
}

// Translates the control named by an output check into the widget to focus. None gives null, so
// callers must test the result.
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
    // The choice is read from the page once, so the stored parameters and the remembered folder
    // below come from the same answers.
    StoreOutputChoice(*Parameters, choice);
    // Output into the analysed workbook has no file name of its own, so in that case the folder
    // remembered earlier is kept.
    if (choice.Destination == TOutputDestination::OtherWorkbook || choice.Destination == TOutputDestination::TextFile)
        m_iniSettingsMain->WriteString(OutputPathKey, OutputFolder(choice));
}
