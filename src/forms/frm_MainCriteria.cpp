/*
 * Collects the test type and the ranges to analyse. The grid edits an in-memory table through a
 * data source, and a row is checked on its way into the table: leaving the page commits the open
 * cell, then posts the row, which runs the check. A failed check ends in EAbort, which breaks off
 * the post and the steps that led to it. The table must be opened by OpenCriteria before rows can
 * be typed.
 */
#include "forms/frm_Main.h"

#include "engine/unt_Criteria.h"
#include "forms/frm_MainLayout.h"
#include "toolkit/Messages.h"
#include "widgets/Dialogs.h"
#include "widgets/FramedBox.h"

#include <QRadioButton>

// The criteria page ("Analysis Parameters"): the test type and the table of
// ranges typed into the grid.

using namespace frmmain;

void TfrmMain::BuildAnalysisParametersPage()
{
    QWidget* page = jvwpAnalysisParameters;
    cdsAnalysisParameters = NewCriteriaTable();
    cdsAnalysisParameters->BeforePost = [this](TDataSet& dataSet) { cdsAnalysisParametersBeforePost(dataSet); };
    dsAnalysisParameters = std::make_unique<TDataSource>();
    // The source and the grid hold plain pointers, so the table is made first, then the source,
    // then the grid that shows it.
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
    // Checked before the signals are connected, so this starting choice does not call
    // TestTypeSelect.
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
    // The box was already scaled by Place, so these sizes are used as they are; scaling them again
    // would push the grid past the frame.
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
    // Open already: every later entry starts with an empty table.
    if (cdsAnalysisParameters->Active()) {
        cdsAnalysisParameters->EmptyTable();
        return;
    }
    // Reached when the table is not open yet. While it stays open, later entries return above and
    // keep the display widths set here.
    cdsAnalysisParameters->CreateDataSet();
    cdsAnalysisParameters->FieldByName(QStringLiteral("Begin")).SetDisplayWidth(28);
    cdsAnalysisParameters->FieldByName(QStringLiteral("End")).SetDisplayWidth(32);
}

void TfrmMain::cdsAnalysisParametersBeforePost(TDataSet& dataSet)
{
    // The user sees the reason in the box, and the EAbort that follows carries no text of its own.
    // It replaces the first exception and still keeps the row from being posted.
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
    // Posting a row that is still being edited runs the BeforePost check, and its EAbort passes on
    // through this method. LastWizardButton plays no part, so the row is posted whichever button
    // was clicked.
    TDataSet* table = dsAnalysisParameters->DataSet();
    if (table->State() == dsInsert || table->State() == dsEdit)
        table->Post();
}

void TfrmMain::TestTypeSelect(const QRadioButton* checked)
{
    const std::pair<QRadioButton*, uint8_t> codes[] = {
        {rbAverage, ttAverage},
        {rbMedian, ttMedian},
        {rbCeiling, ttCeiling},
        {rbFloor, ttFloor},
    };
    for (const auto& [button, code] : codes) {
        if (button == checked) {
            // Without an engine object the choice is kept by the radio button alone.
            if (XLData)
                XLData->SetTestType(code);
            return;
        }
    }
}
