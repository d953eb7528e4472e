#pragma once

// One worksheet of a workbook file as a table: a record per worksheet row, a
// text field (at most 255 characters) per column. All cell access goes through
// the spreadsheet automation layer; the connection lives while the dataset is
// open, or for the length of CreateWorkbook and AddWorksheet.

#include "office/Automation.h"
#include "toolkit/DataSet.h"
#include "toolkit/Exceptions.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class EExcelOleError : public Exception {
public:
    using Exception::Exception;
};

constexpr int XLDatasetMessageCount = 14;
// Set at program start; indexes are fixed (see the .cpp for who raises what).
extern const std::array<QString, XLDatasetMessageCount> XLDatasetMessages;

enum TXLDatasetMessage {
    xlmNoXLFile = 0,
    xlmUnableToLaunch = 1,
    xlmUnableToCreateWorkbook = 2,
    xlmUnableToCreateWorksheet = 3,
    xlmUnableToOpenFile = 4,
    xlmNoPredefinedFields = 5,
    xlmNoRecords = 6,
    xlmMustBeActive = 7,
    xlmMustNotBeActive = 8,
    xlmMissingDirectoryOrFile = 9,
    xlmDatasetNotAssigned = 10,
    xlmDatasetNotActive = 11,
    xlmFieldNotFound = 12,
    xlmFileDoesNotExist = 13,
};

// The automation connection: the application object and, while the dataset
// is open, its worksheet (owned by the application's workbook).
struct TCOMHolder {
    std::unique_ptr<office::Application> AppObject;
    office::Worksheet* SheetObject = nullptr;
    // The workbook the dataset opened, once it is open.
    office::Workbook* BookObject = nullptr;
};

class TzupXLDataset : public TDataSet {
public:
    static constexpr int FieldSlotSize = 255;

    TzupXLDataset();
    ~TzupXLDataset() override;

    // Full path of the workbook file: XLDirectory, "/", XLWorkbook, with the
    // extension forced to "xls" unless it is "xls" or "csv" in any letter case.
    QString GetXLFileName() const;
    // Splits a full path into XLDirectory and XLWorkbook.
    void SetXLFileName(const QString& path);
    // Fills the list with every worksheet name of the workbook, whatever its
    // worksheets hold; the workbook is only read. False, with an empty list,
    // when it cannot be loaded. A workbook this dataset holds loaded answers
    // without another load.
    // Without mayUseOffice, only a native reader lists them: false when none
    // reads the file faithfully.
    bool GetWorksheetNames(QStringList& list, bool mayUseOffice = true);
    // Loads the workbook (read-only as XLReadOnly says) and keeps it loaded
    // without opening a worksheet, so that the worksheet list and the next
    // opening use this one load. Nothing when it is loaded already in that
    // way; raises as opening would.
    void LoadWorkbook();
    // Closes the dataset, keeping its workbook loaded for the next opening;
    // a dataset with rows written closes (and saves) as Close does.
    void CloseKeepingWorkbook();
    // Unloads a workbook kept loaded while the dataset is closed.
    void ReleaseWorkbook();
    // True when the workbook file was saved or changed since this dataset's
    // copy was loaded: that copy can no longer be saved.
    bool LoadedCopyOutOfDate() const;
    // An empty workbook file at the path (extension forced to "xls"); false
    // when it cannot be made, or a file is already there (it is never
    // replaced). Raises when the office gave a cause (disk full, no permission).
    bool CreateWorkbook(const QString& path);
    // A new worksheet of that name in the workbook, saved. False, with the
    // workbook untouched, exactly when it already has a worksheet of that
    // name (letter case ignored); every other failure raises, with its cause.
    bool AddWorksheet(const QString& name);

    const QString& XLWorkbook() const { return m_XLWorkbook; }
    void SetXLWorkbook(const QString& value) { m_XLWorkbook = value; }
    const QString& XLWorksheet() const { return m_XLWorksheet; }
    void SetXLWorksheet(const QString& value) { m_XLWorksheet = value; }
    const QString& XLDirectory() const { return m_XLDirectory; }
    void SetXLDirectory(const QString& value) { m_XLDirectory = value; }
    uint8_t XLTopOffset() const { return m_XLTopOffset; }
    void SetXLTopOffset(uint8_t value) { m_XLTopOffset = value; }
    uint8_t XLLeftOffset() const { return m_XLLeftOffset; }
    void SetXLLeftOffset(uint8_t value) { m_XLLeftOffset = value; }
    uint8_t XLMaxNullRecords() const { return m_XLMaxNullRecords; }
    void SetXLMaxNullRecords(uint8_t value) { m_XLMaxNullRecords = value; }
    // A workbook the run only reads is opened read-only: no lock file, no
    // write permission needed, and posts and deletes are refused.
    bool XLReadOnly() const { return m_XLReadOnly; }
    void SetXLReadOnly(bool value) { m_XLReadOnly = value; }
    // Opening adds the worksheet XLWorksheet when the workbook has none of
    // that name (letter case ignored), in the loaded workbook only: it
    // reaches the file with the rows, when the dataset is closed.
    bool XLNewWorksheet() const { return m_XLNewWorksheet; }
    void SetXLNewWorksheet(bool value) { m_XLNewWorksheet = value; }
    // Opening a workbook file that is not there starts a new workbook, which
    // closing writes there, whole, once rows were written; never over a file
    // that appeared meanwhile.
    bool XLNewWorkbook() const { return m_XLNewWorkbook; }
    void SetXLNewWorkbook(bool value) { m_XLNewWorkbook = value; }
    // Whether the last opening added the worksheet.
    bool WorksheetAdded() const { return m_WorksheetAdded; }
    // Closes without saving: what was written since opening is dropped, and
    // the workbook file stays as it was.
    void DiscardChanges();
    const QStringList& XLFields() const { return m_XLFields; }
    // A different list closes the dataset first.
    void SetXLFields(const QStringList& value);

    // One field of every record, first to last, as a walk with Next would read
    // it: the field's text, or, where the cell holds a number, that number as
    // its text reads back (state 1) and no text; `text` stays empty when no
    // record has one. `every` runs between blocks of rows. False when the
    // dataset is not browsing its worksheet.
    struct TFieldColumn {
        std::vector<QString> text;
        std::vector<double> number;
        std::vector<uint8_t> state; // 1 a number, 0 a text
    };
    bool ReadFieldColumn(int field, TFieldColumn& column, const std::function<void()>& every = {}) const;

    bool FieldsFromHeader() const { return m_FieldsFromHeader; }
    bool WorkbookChanged() const { return m_WorkbookChanged; }
    int32_t LastDataRow() const { return m_LastDataRow; }
    // The rows of the open worksheet that anything occupies: its data, and
    // whatever lies below it, which inserted rows push down.
    int RowsInUse() const;
    // The rows a worksheet of the workbook format the name says holds.
    static int WorksheetRows(const QString& path);
    // The same in words, as the row-limit messages give it.
    static QString WorksheetRowsText(const QString& path);
    // The refusal to write into an existing workbook whose content is another
    // format than its name says; "" when it may be written.
    static QString FormatProblem(const QString& path);
    // The rules of the scan, for whoever looks at a worksheet's rows before a
    // run: the field names of a header row (its texts from column 1 up to the
    // first empty cell; cell reads the row), and whether a row ends the data
    // (every field's cell empty; isEmpty tells of field n of the row).
    static QStringList HeaderFields(const std::function<QString(int column)>& cell);
    static bool IsEmptyRow(int fieldCount, const std::function<bool(int field)>& isEmpty);
    int32_t CurrentRow() const { return m_CurrentRow; }
    int32_t RecordDataSize() const { return m_RecordDataSize; }
    int32_t RecordBufferSize() const { return m_RecordBufferSize; }
    const TCOMHolder* Connection() const { return m_Connection.get(); }
    // The worksheets of the workbook this open dataset loaded, as they are in
    // that copy; empty when it has none loaded or the office cannot list them.
    QStringList LoadedWorksheetNames() const;
    // Returns once the spreadsheet application takes calls, started when none
    // runs: "Unable to launch Excel", with the cause, when it cannot be had.
    static void WaitForApplication();
    // Launches the application in the background ahead of a load that will
    // write, and returns at once; call it on the thread that stays (the
    // office ends with the thread that started it).
    static void PrestartApplication();
    // Whether a load that only reads the file may go without the application.
    static bool MayReadWithoutApplication(const QString& path);

protected:
    void InternalOpen() override;
    void InternalClose() override;
    bool IsCursorOpen() const override;
    void InternalInitFieldDefs() override;
    void InternalFirst() override;
    void InternalLast() override;
    TGetResult GetRecord(TRecordBuffer& buffer, TGetMode mode, bool doCheck) override;
    void InternalGotoBookmark(int32_t bookmark) override;
    int GetRecordSize() const override;
    void InternalInitRecord(TRecordBuffer& buffer) override;
    bool GetFieldData(const TField& field, QVariant& value) const override;
    void SetFieldData(const TField& field, const QVariant& value) override;
    void InternalPost() override;
    void InternalDelete() override;

private:
    // The table's text, followed by the cause when one is known.
    [[noreturn]] static void Raise(TXLDatasetMessage message, const QString& reason = QString());
    // A new connection; "Unable to launch Excel" when none can be had.
    void Connect();
    // Refuses a workbook name whose file exists but is not the one the
    // file-name rule leads to (report.xlsx would silently become report.xls).
    void CheckNameLeadsToFile() const;
    QString GivenPath() const;
    void Disconnect();
    office::Workbook* LoadedWorkbook() const;
    QString SlotText(const TRecordBuffer& buffer, int index) const;
    void Scan();
    void AddMissingWorksheet();
    // The workbook this dataset holds loaded, when it is the dataset's file loaded in the dataset's way.
    bool HoldsWorkbook() const;
    // Connects and loads the dataset's file; with mayStartNew, a new
    // workbook when no file is there.
    void Load(bool mayStartNew);
    // The same through the office, whatever the file.
    void LoadInOffice(bool mayStartNew);

    bool m_FieldsFromHeader = false;
    bool m_WorkbookChanged = false;
    bool m_XLReadOnly = false;
    bool m_XLNewWorksheet = false;
    bool m_XLNewWorkbook = false;
    bool m_WorksheetAdded = false;
    bool m_NewFile = false;    // the open workbook has no file yet
    bool m_Discarding = false; // closing drops the changes
    bool m_KeepLoaded = false; // closing keeps the workbook loaded
    // The file and way of the workbook the connection holds loaded.
    QString m_LoadedPath;
    bool m_LoadedReadOnly = false;
    QString m_XLWorkbook;
    QString m_XLWorksheet;
    QString m_XLDirectory;
    int32_t m_LastDataRow = 0;
    uint8_t m_XLTopOffset = 1;
    uint8_t m_XLLeftOffset = 0;
    int32_t m_CurrentRow = 0;
    uint8_t m_XLMaxNullRecords = 1;
    int32_t m_RecordBufferSize = 0;
    int32_t m_RecordDataSize = 0;
    QStringList m_XLFields;
    std::unique_ptr<TCOMHolder> m_Connection;
};
