#pragma once

// The main window: a six-page wizard that collects the analysis choices into
// the parameter list and drives the analysis engine.

#include "engine/cls_DataList.h"
#include "engine/unt_XLData.h"
#include "toolkit/IniFileStorage.h"
#include "toolkit/widgets/Application.h"
#include "toolkit/widgets/Wizard.h"

#include <QString>
#include <memory>

class QComboBox;
class QPlainTextEdit;
class TCalcEdit;
class TFilenameEdit;
class TLabel;

// The program file's path with ".INI" as its extension.
QString SettingsFileName();
// The program's own folder, ending with the path separator.
QString ProgramFolder();

class TfrmMain : public TForm {
public:
    // An empty settings file name means the program's own (SettingsFileName).
    explicit TfrmMain(QWidget* owner = nullptr, const QString& settingsFileName = QString());
    ~TfrmMain() override;

    // Fields of the window.
    TJvWizardButtonKind LastWizardButton = bkStart;
    std::unique_ptr<TclsDataList> Parameters;
    std::unique_ptr<TclsXLData> XLData;

    // Controls.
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

    TAppIniFileStorage& iniSettingsMain() { return *m_iniSettingsMain; }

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
    // The page's first problem, focus to its control, then the warning box.
    void ReportPageErrors(int page);

    // Entry actions of the later pages.
    void OpenCriteria();
    void ResetOutputPage();
    void RunAnalysis();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildWelcomePage();
    void BuildFilePropertiesPage();
    void FormCreate();
    void FormDestroy();

    // Destroyed after the window's destruction handler has run; it then
    // writes the settings file.
    std::unique_ptr<TAppIniFileStorage> m_iniSettingsMain;
    QString m_settingsFileName;
    bool m_shown = false;
};
