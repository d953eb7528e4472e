#pragma once

// The main window: a six-page wizard that collects the analysis choices into
// the parameter list and drives the analysis engine.

#include "engine/cls_DataList.h"
#include "engine/unt_Checks.h"
#include "engine/unt_XLData.h"
#include "toolkit/IniFileStorage.h"
#include "toolkit/MemTable.h"
#include "widgets/Application.h"
#include "widgets/DBGrid.h"
#include "widgets/InstallLabel.h"
#include "widgets/Wizard.h"

#include <QString>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TfrmPreview;
class TfrmResults;
struct TResultRow;
namespace office {
class Application;
class Workbook;
} // namespace office
class QProgressBar;
class QRadioButton;
class TCalcEdit;
class TFramedBox;
class TFilenameEdit;
class TLabel;
class TPathWrapLayout;
class TRadioButton;

// The program's settings file (toolkit/SettingsPlace: beside the program, or
// the user's own for an installed program).
QString SettingsFileName();
// Where the workbook dialog first opens: the program's own folder, or the
// user's home for an installed program; ends with the path separator.
QString DefaultFolder();

// The wizard's pages by their position.
enum TMainPage { mpWelcome, mpFileProperties, mpAnalysisParameters, mpOutputParameters, mpWorking, mpFinished };

class TfrmMain : public TForm {
public:
    // An empty settings file name means the program's own (SettingsFileName).
    explicit TfrmMain(QWidget* owner = nullptr, const QString& settingsFileName = QString());
    ~TfrmMain() override;

    // Fields of the window.
    TJvWizardButtonKind LastWizardButton = bkStart;
    std::unique_ptr<TclsDataList> Parameters;
    std::unique_ptr<TclsXLData> XLData;
    // The criteria table and the source that binds it to the grid; the
    // source goes first, while the table still exists.
    std::unique_ptr<TMemTable> cdsAnalysisParameters;
    std::unique_ptr<TDataSource> dsAnalysisParameters;
    // The checklist's markers.
    TImageList ilMain{16, 16};

private:
    // Controls: the window's own; whatever drives it finds them by their object names.
    TWizard* jvwMain;
    TWizardPage* jvwpWelcome;
    TWizardPage* jvwpFileProperties;
    TWizardPage* jvwpAnalysisParameters;
    TWizardPage* jvwpOutputParameters;
    TWizardPage* jvwpWorking;
    TWizardPage* jvwpFinished;
    QPlainTextEdit* memWelcome;

    TLabel* lblExcelFileName;
    TFilenameEdit* txtExcelFileName;
    TLabel* lblAnalysisWorksheet;
    QComboBox* cbxAnalysisWorksheet;
    TLabel* lblFirstDataRow;
    TCalcEdit* txtFirstDataRow;
    TLabel* lblColumnsUsed;
    TLabel* lblRange;
    TCalcEdit* txtRange;
    TLabel* lblValues;
    TCalcEdit* txtValues;
    // Opens and closes the worksheet preview beside the window.
    QPushButton* btnPreview;
    // Beside the column edits: their field names, while the preview shows rows.
    QLabel* lblColumnFields;

    TFramedBox* tabTestType;
    QRadioButton* rbAverage;
    QRadioButton* rbMedian;
    QRadioButton* rbFloor;
    QRadioButton* rbCeiling;
    TFramedBox* tabCriteria;
    TDBGrid* dbgAnalysisParameters;

    TRadioButton* rbOutputToNewWorksheet;
    TLabel* lblNewWorksheetName;
    QLineEdit* txtNewWorksheetName;
    TRadioButton* rbOutputToNewWorkbook;
    TLabel* lblNewWorkbook;
    TFilenameEdit* txtNewWorkbook;
    TLabel* lblNewWorkbookWorksheetName;
    QLineEdit* txtNewWorkbookWorksheetName;
    TRadioButton* rbOutputToTextFile;
    QWidget* pnlOutputTextFileFormat;
    TLabel* lblTextFileFormat;
    TRadioButton* rbCSV;
    TLabel* lblCSV;
    TRadioButton* rbCRLF;
    TLabel* lblCRLF;
    TLabel* lblTextFile;
    TFilenameEdit* txtTextFile;

    TInstallLabel* jvInstallLabel;
    QLabel* lblInstallAdditionalInfo;
    QProgressBar* pbrWorking;

    QLabel* txtFocus;
    QPlainTextEdit* memResults;
    // After a successful run: opens the results window.
    QPushButton* btnResults;
    // Keeps the paths of the result text whole where it can.
    TPathWrapLayout* memResultsLayout;

public:
    TfrmPreview* Preview() const { return frmPreview; }
    TAppIniFileStorage& iniSettingsMain() { return *m_iniSettingsMain; }
    TMainPage ActivePage() const { return static_cast<TMainPage>(jvwMain->ActivePageIndex()); }

    // Working and Finished pages.
    void RunAnalysis();
    void AnalysisProgress(TclsDataList& report);
    // The results window, once opened.
    TfrmResults* Results() const { return frmResults; }
    // True while RunAnalysis is inside the engine.
    bool Running() const { return m_running; }

private:
    // Wizard events.
    void jvwMainBackButtonClick();
    void jvwMainNextButtonClick();
    void jvwMainCancelButtonClick();
    void jvwMainFinishButtonClick();
    void jvwMainActivePageChanging(TWizardPage*& toPage);
    void jvwMainActivePageChanged();

    // File properties page.
    void ResetFilePage();
    void txtExcelFileNameAfterDialog(QString& name, bool& accept);
    void LoadWorksheetNames();
    void cbxAnalysisWorksheetChange();
    void txtFirstDataRowChange();
    void txtRangeChange();
    void txtValuesChange();
    // The page's steps after the first, in the order they open.
    enum class TFileStep { Worksheet, FirstDataRow, Columns };
    // A step's labels greyed or normal.
    void GreyFileStep(TFileStep step, bool greyed);
    // A step opened (labels normal, controls enabled) or closed (greyed and
    // disabled); with reset, each control first goes back to its starting
    // answer, its change event firing as for a user's change.
    void OpenFileStep(TFileStep step, bool open, bool reset);
    // The worksheet preview (frm_MainPreview.cpp): its button, its window
    // shown while the page is, and its rows read from a read-only copy of
    // the workbook of its own.
    void BuildPreview();
    void btnPreviewClick(bool shown);
    void ShowPreviewForPage();
    // The confirmed workbook's copy dropped, and loaded again once the
    // confirm is over, so that a pick finds it loaded.
    void PreviewWorkbookChanged();
    void LoadPreviewCells();
    void UpdatePreviewMarks();
    void PreviewFirstDataRow(int row);
    void PreviewColumn(TCalcEdit* edit, int column);
    // The page's first problem, focus to its control, then the warning box.
    void ReportPageErrors(TMainPage page);

    // Criteria page.
    void OpenCriteria();
    void cdsAnalysisParametersBeforePost(TDataSet& dataSet);
    void jvwpAnalysisParametersExitPage(TWizardPage* toPage);
    void TestTypeSelect(const QRadioButton* checked);

    // Output page.
    void ResetOutputPage();
    // Every control but the destination buttons greyed, disabled and emptied.
    void DisableOutputControls();
    // A destination's labels and controls, normal and enabled or greyed and disabled.
    void SetDestinationOpen(TOutputDestination destination, bool open);
    // The destination's click: its own controls open, the others closed and
    // emptied; the text file starts comma separated.
    void OpenDestination(TOutputDestination destination);
    void StoreOutputParameters();
    // The page's choices, file names without the quotes their edits show.
    TOutputChoice OutputChoice() const;
    // What the output checks need besides the page.
    TOutputContext OutputContext() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildWelcomePage();
    void BuildFilePropertiesPage();
    void BuildAnalysisParametersPage();
    void BuildOutputParametersPage();
    void BuildWorkingPage();
    void BuildFinishedPage();
    void FormCreate();
    void FormDestroy();
    QWidget* OutputControl(TOutputControl control) const;

    // Destroyed after the window's destruction handler has run; it then
    // writes the settings file.
    std::unique_ptr<TAppIniFileStorage> m_iniSettingsMain;
    TfrmPreview* frmPreview = nullptr;
    TfrmResults* frmResults = nullptr;
    void btnResultsClick();
    std::unique_ptr<office::Application> m_previewApp;
    office::Workbook* m_previewBook = nullptr;
    QString m_previewPath;
    QString m_settingsFileName;
    bool m_shown = false;
    bool m_running = false;
};
