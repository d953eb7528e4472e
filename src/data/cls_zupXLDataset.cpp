// Longer than most units: one worksheet as a dataset, from connecting and
// opening through reading, writing and the single save.

#include "data/cls_zupXLDataset.h"

#include "office/FileKinds.h"
#include "office/LibreOffice.h"
#include "readers/NativeReaders.h"
#include "toolkit/NumberText.h"
#include "toolkit/Screen.h"
#include "toolkit/TextTrim.h"

#include <QFileInfo>

const std::array<QString, XLDatasetMessageCount> XLDatasetMessages = {
    QStringLiteral("No XLFile Value"),
    QStringLiteral("Unable to launch Excel"),
    QStringLiteral("Unable to create workbook"), // not raised
    QStringLiteral("Unable to create worksheet"), // not raised
    QStringLiteral("Unable to open file"),
    QStringLiteral("No predefined fields available"),
    QStringLiteral("No Records"), // raised as the framework's database error
    QStringLiteral("TzupXLDataset must be active"), // not raised
    QStringLiteral("TzupXLDataset must not be active"),
    QStringLiteral("Missing XLDirectory or XLFile values"),
    QStringLiteral("Dataset not assigned"), // not raised
    QStringLiteral("Dataset not active"), // not raised
    QStringLiteral("Field not found"), // not raised
    QStringLiteral("File does not exist"),
};

namespace {

// Position of the extension's full stop in the last path component, or -1.
qsizetype ExtensionDot(const QString& path)
{
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || path.indexOf(QLatin1Char('/'), dot) >= 0)
        return -1;
    return dot;
}

QString ForceExtension(const QString& path, const QString& extension)
{
    const qsizetype dot = ExtensionDot(path);
    return (dot < 0 ? path : path.left(dot)) + QLatin1Char('.') + extension;
}

// .xls, .xlsx and .ods in any letter case: the workbook formats written.
bool HasWorkbookExtension(const QString& path)
{
    return ExtensionDot(path) >= 0 && office::IsWorkbookName(path);
}

// Restores the default cursor however the scan ends.
class ScanCursor {
public:
    ScanCursor() { SetScreenCursor(crSQLWait); }
    ~ScanCursor() { SetScreenCursor(crDefault); }
    ScanCursor(const ScanCursor&) = delete;
    ScanCursor& operator=(const ScanCursor&) = delete;
};

} // namespace

TzupXLDataset::TzupXLDataset() = default;

TzupXLDataset::~TzupXLDataset()
{
    try {
        Close();
    } catch (...) {
        // A destructor cannot report; the connection is released below all the same.
    }
    Disconnect();
}

void TzupXLDataset::Raise(TXLDatasetMessage message, const QString& reason)
{
    if (reason.isEmpty())
        throw EExcelOleError(XLDatasetMessages[message]);
    throw EExcelOleError(QStringLiteral("%1: %2").arg(XLDatasetMessages[message], reason));
}

QString TzupXLDataset::GetXLFileName() const
{
    QString path = m_XLDirectory;
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    path += m_XLWorkbook;
    const qsizetype dot = ExtensionDot(path);
    if (HasWorkbookExtension(path)
        || (dot >= 0 && path.mid(dot + 1).compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0))
        return path;
    return ForceExtension(path, QStringLiteral("xls"));
}

// The workbook path as given, before the file-name rule.
QString TzupXLDataset::GivenPath() const
{
    QString path = m_XLDirectory;
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path + m_XLWorkbook;
}

void TzupXLDataset::CheckNameLeadsToFile() const
{
    const QString given = GivenPath();
    if (given != GetXLFileName() && QFileInfo::exists(given))
        throw EExcelOleError(
            QStringLiteral("The file %1 is neither a workbook (.xls, .xlsx, .ods) nor a .csv file; %2 is not used in its place")
                .arg(given, GetXLFileName()));
}

void TzupXLDataset::SetXLFileName(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) {
        m_XLDirectory.clear();
        m_XLWorkbook = path;
        return;
    }
    // The root keeps its separator.
    m_XLDirectory = slash == 0 ? QStringLiteral("/") : path.left(slash);
    m_XLWorkbook = path.mid(slash + 1);
}

void TzupXLDataset::SetXLFields(const QStringList& value)
{
    if (value.join(QLatin1Char('\n')) == m_XLFields.join(QLatin1Char('\n')))
        return;
    Close();
    m_XLFields = value;
}

void TzupXLDataset::Connect()
{
    Disconnect();
    try {
        m_Connection = std::make_unique<TCOMHolder>();
        m_Connection->AppObject = office::CreateApplication();
        m_Connection->AppObject->SetDisplayAlerts(false);
    } catch (const office::EOleError& e) {
        // The cause, when known, goes with it: the user can act on it.
        Disconnect();
        Raise(xlmUnableToLaunch, e.Reason());
    } catch (...) {
        Disconnect();
        Raise(xlmUnableToLaunch);
    }
}

void TzupXLDataset::WaitForApplication()
{
    try {
        // A connection is had once the application answers; nothing is kept.
        office::CreateApplication();
    } catch (const office::EOleError& e) {
        // The window has only this box to tell why: the whole text when no cause was singled out.
        Raise(xlmUnableToLaunch, e.Reason().isEmpty() ? e.Message() : e.Reason());
    } catch (...) {
        Raise(xlmUnableToLaunch);
    }
}

void TzupXLDataset::PrestartApplication()
{
    try {
        office::PrestartOffice();
    } catch (...) {
        // Whoever needs the office meets the failure and tells it.
    }
}

bool TzupXLDataset::MayReadWithoutApplication(const QString& path)
{
    return readers::MayReadNatively(path);
}

void TzupXLDataset::Disconnect()
{
    if (!m_Connection)
        return;
    if (m_Connection->AppObject) {
        try {
            m_Connection->AppObject->Quit();
        } catch (...) {
            // A dead office has nothing left to drop.
        }
    }
    m_Connection.reset();
    m_LoadedPath.clear();
}

// The workbook this connection loaded, by its file name.
office::Workbook* TzupXLDataset::LoadedWorkbook() const
{
    if (m_Connection->BookObject)
        return m_Connection->BookObject;
    return m_Connection->AppObject->WorkbookByName(QFileInfo(GetXLFileName()).fileName());
}

QStringList TzupXLDataset::LoadedWorksheetNames() const
{
    QStringList names;
    if (!IsCursorOpen())
        return names;
    try {
        office::Workbook* workbook = m_Connection->AppObject->WorkbookByName(QFileInfo(GetXLFileName()).fileName());
        const int count = workbook->WorksheetCount();
        for (int n = 1; n <= count; ++n)
            names << workbook->WorksheetName(n);
    } catch (const office::EOleError&) {
        names.clear();
    }
    return names;
}

int TzupXLDataset::RowsInUse() const
{
    int rows = m_LastDataRow;
    if (IsCursorOpen() && m_Connection->SheetObject)
        rows = std::max(rows, m_Connection->SheetObject->UsedRows());
    return rows;
}

int TzupXLDataset::WorksheetRows(const QString& path)
{
    return office::WorksheetRowsOf(path);
}

QString TzupXLDataset::WorksheetRowsText(const QString& path)
{
    return office::WorksheetRowsText(path);
}

QString TzupXLDataset::FormatProblem(const QString& path)
{
    return office::FormatMismatchProblem(path);
}

bool TzupXLDataset::IsCursorOpen() const
{
    return m_Connection && m_Connection->AppObject;
}

bool TzupXLDataset::HoldsWorkbook() const
{
    return IsCursorOpen() && m_Connection->BookObject && !m_NewFile && !m_LoadedPath.isEmpty()
        && m_LoadedPath == GetXLFileName() && m_LoadedReadOnly == m_XLReadOnly;
}

void TzupXLDataset::LoadWorkbook()
{
    if (Active())
        Raise(xlmMustNotBeActive);
    if (HoldsWorkbook())
        return;
    if (m_XLWorkbook.isEmpty())
        Raise(xlmNoXLFile);
    CheckNameLeadsToFile();
    Load(false);
}

void TzupXLDataset::CloseKeepingWorkbook()
{
    m_KeepLoaded = true;
    try {
        Close();
    } catch (...) {
        m_KeepLoaded = false;
        throw;
    }
    m_KeepLoaded = false;
}

void TzupXLDataset::ReleaseWorkbook()
{
    if (!Active())
        Disconnect();
}

bool TzupXLDataset::LoadedCopyOutOfDate() const
{
    if (!IsCursorOpen() || !m_Connection->BookObject)
        return false;
    try {
        return m_Connection->BookObject->OutOfDate();
    } catch (...) {
        return true;
    }
}

void TzupXLDataset::InternalOpen()
{
    m_FieldsFromHeader = false;
    m_WorksheetAdded = false;
    // The workbook kept loaded since the last closing (or LoadWorkbook) is used as it is.
    if (!HoldsWorkbook()) {
        m_NewFile = false;
        if (m_XLWorkbook.isEmpty())
            Raise(xlmNoXLFile);
        CheckNameLeadsToFile();
        Load(m_XLNewWorkbook);
    }
    if (m_XLNewWorksheet && !m_XLWorksheet.isEmpty())
        AddMissingWorksheet();
    try {
        Scan();
    } catch (const readers::ENotNative&) {
        // The native reader gave the worksheet up (drawings, formatting it
        // cannot place): the office reads the workbook instead.
        m_Connection->SheetObject = nullptr;
        LoadInOffice(false);
        Scan();
    }
    m_CurrentRow = m_XLTopOffset;
    m_RecordDataSize = int32_t(m_XLFields.size()) * FieldSlotSize;
    m_RecordBufferSize = m_RecordDataSize + 5;
    InternalInitFieldDefs();
    CreateFields();
    if (m_FieldsFromHeader) {
        for (int i = 0; i < FieldCount(); ++i)
            Fields(i).SetDisplayWidth(20);
    }
}

void TzupXLDataset::Load(bool mayStartNew)
{
    const QString path = GetXLFileName();
    // A load that only reads takes the file's native reader, and needs no
    // office; one that will be written, and every file that reader does not
    // read faithfully, take the office.
    if (m_XLReadOnly && !m_XLNewWorksheet && QFileInfo(path).isFile()) {
        if (std::unique_ptr<office::Application> native = readers::OpenNatively(path)) {
            Disconnect();
            m_Connection = std::make_unique<TCOMHolder>();
            m_Connection->BookObject = native->Open(path, office::OpenMode::ReadOnly);
            m_Connection->AppObject = std::move(native);
            m_NewFile = false;
            m_LoadedPath = path;
            m_LoadedReadOnly = true;
            return;
        }
    }
    LoadInOffice(mayStartNew);
}

void TzupXLDataset::LoadInOffice(bool mayStartNew)
{
    Connect();
    const QString path = GetXLFileName();
    // Nothing at all there (not even a dangling link) for a new workbook.
    m_NewFile = mayStartNew && !QFileInfo::exists(path) && !QFileInfo(path).isSymLink();
    if (!m_NewFile && !QFileInfo(path).isFile()) {
        Disconnect();
        Raise(xlmFileDoesNotExist);
    }
    try {
        m_Connection->BookObject = m_NewFile
            ? m_Connection->AppObject->Add()
            : m_Connection->AppObject->Open(path, m_XLReadOnly ? office::OpenMode::ReadOnly : office::OpenMode::ReadWrite);
    } catch (const office::EOleError& e) {
        Disconnect();
        // The load that adds a worksheet fails as AddWorksheet's own does.
        Raise(m_XLNewWorksheet && e.Reason().isEmpty() ? xlmUnableToLaunch : xlmUnableToOpenFile, e.Reason());
    } catch (...) {
        Disconnect();
        Raise(m_XLNewWorksheet ? xlmUnableToLaunch : xlmUnableToOpenFile);
    }
    m_LoadedPath = path;
    m_LoadedReadOnly = m_XLReadOnly;
}

void TzupXLDataset::AddMissingWorksheet()
{
    try {
        office::Workbook* workbook = LoadedWorkbook();
        const int count = workbook->WorksheetCount();
        for (int n = 1; n <= count; ++n) {
            if (workbook->WorksheetName(n).compare(m_XLWorksheet, Qt::CaseInsensitive) == 0)
                return;
        }
        workbook->AddWorksheet(m_XLWorksheet);
        m_WorksheetAdded = true;
    } catch (const Exception& e) {
        Disconnect();
        m_NewFile = false;
        throw EExcelOleError(e.Message());
    } catch (...) {
        Disconnect();
        m_NewFile = false;
        throw;
    }
}

QStringList TzupXLDataset::HeaderFields(const std::function<QString(int column)>& cell)
{
    QStringList names;
    for (int column = 1;; ++column) {
        QString name = cell(column);
        if (name.isEmpty())
            break;
        names.append(std::move(name));
    }
    return names;
}

bool TzupXLDataset::IsEmptyRow(int fieldCount, const std::function<bool(int field)>& isEmpty)
{
    for (int n = 1; n <= fieldCount; ++n) {
        if (!isEmpty(n))
            return false;
    }
    return true;
}

// Finds the header names (when none are preset) and the last data row: the
// data end where XLMaxNullRecords empty rows follow one another.
void TzupXLDataset::Scan()
{
    office::Workbook* workbook = LoadedWorkbook();
    if (m_XLWorksheet.isEmpty())
        m_XLWorksheet = workbook->WorksheetName(1);
    office::Worksheet* sheet = workbook->OpenWorksheet(m_XLWorksheet);
    m_Connection->SheetObject = sheet;

    int32_t scanRow = m_XLTopOffset;
    bool dataFound = false;
    int emptyRows = 0;
    int32_t lastRow = 0;
    // A full worksheet's last row is data: nothing lies below the format's grid.
    const int32_t gridRows = WorksheetRows(GetXLFileName());
    {
        ScanCursor cursor;
        while (emptyRows != m_XLMaxNullRecords) {
            if (scanRow == m_XLTopOffset && m_XLFields.isEmpty() && m_XLTopOffset != 0) {
                m_XLFields = HeaderFields([&](int column) { return sheet->Cell(m_XLTopOffset, column); });
                m_FieldsFromHeader = true;
            }
            if (m_XLFields.isEmpty()) {
                m_FieldsFromHeader = false;
                m_Connection->SheetObject = nullptr;
                try {
                    workbook->Close();
                } catch (...) {
                }
                Disconnect();
                Raise(xlmNoPredefinedFields);
            }
            ++scanRow;
            if (scanRow > gridRows) {
                if (lastRow == 0)
                    lastRow = gridRows;
                break;
            }
            if (IsEmptyRow(int(m_XLFields.size()), [&](int column) { return sheet->IsEmpty(scanRow, column + m_XLLeftOffset); })) {
                ++emptyRows;
                if (lastRow == 0)
                    lastRow = scanRow - 1;
            } else {
                dataFound = true;
                emptyRows = 0;
                lastRow = 0;
            }
        }
    }
    m_LastDataRow = dataFound ? lastRow : 0;
}

void TzupXLDataset::InternalInitFieldDefs()
{
    FieldDefs().clear();
    for (const QString& name : std::as_const(m_XLFields))
        FieldDefs().push_back(TFieldDef{name, ftString, FieldSlotSize, false});
}

void TzupXLDataset::InternalClose()
{
    auto tidy = [this] {
        if (m_FieldsFromHeader)
            m_XLFields.clear();
        m_CurrentRow = m_XLTopOffset;
    };
    const bool newFile = m_NewFile;
    m_NewFile = false;
    bool unloaded = false;
    try {
        if (m_WorkbookChanged && IsCursorOpen() && !m_Discarding) {
            unloaded = true;
            m_Connection->SheetObject = nullptr;
            office::Workbook* workbook = LoadedWorkbook();
            if (newFile) {
                // From here the save itself replaces no file that appears.
                if (QFileInfo::exists(GetXLFileName()) || QFileInfo(GetXLFileName()).isSymLink())
                    throw EExcelOleError(QStringLiteral("The file %1 appeared while the results were being written; it was not replaced")
                                             .arg(GetXLFileName()));
                workbook->SaveAs(GetXLFileName());
            } else {
                workbook->Save();
            }
            workbook->Close();
        }
    } catch (...) {
        // The save failed: the caller hears of it, and the connection still goes.
        Disconnect();
        tidy();
        throw;
    }
    if (m_KeepLoaded && !unloaded && !newFile && !m_Discarding && IsCursorOpen())
        m_Connection->SheetObject = nullptr;
    else
        Disconnect();
    tidy();
}

void TzupXLDataset::DiscardChanges()
{
    m_Discarding = true;
    try {
        Close();
    } catch (...) {
        m_Discarding = false;
        throw;
    }
    m_Discarding = false;
    ReleaseWorkbook();
    // Nothing written reached the file.
    m_WorkbookChanged = false;
}

void TzupXLDataset::InternalFirst()
{
    m_CurrentRow = m_XLTopOffset;
}

void TzupXLDataset::InternalLast()
{
    m_CurrentRow = m_LastDataRow + 1;
}

void TzupXLDataset::InternalGotoBookmark(int32_t bookmark)
{
    m_CurrentRow = bookmark;
}

int TzupXLDataset::GetRecordSize() const
{
    return int(m_XLFields.size()) * FieldSlotSize;
}

TGetResult TzupXLDataset::GetRecord(TRecordBuffer& buffer, TGetMode mode, bool doCheck)
{
    if (m_LastDataRow < 1)
        return grEOF;
    TGetResult result = grOK;
    switch (mode) {
    case gmCurrent:
        if (m_CurrentRow < 1 || m_CurrentRow > m_LastDataRow)
            result = grError;
        break;
    case gmNext:
        if (m_CurrentRow < m_LastDataRow)
            ++m_CurrentRow;
        else
            result = grEOF;
        break;
    case gmPrior:
        if (m_CurrentRow > m_XLTopOffset + 1)
            --m_CurrentRow;
        else
            result = grBOF;
        break;
    }
    if (result == grOK) {
        // The slots stay unread until a field is asked for: the office layer
        // keeps the worksheet's cells, and columns nobody reads are never fetched.
        buffer.Data.assign(m_XLFields.size(), QVariant());
        SetBookmarkData(buffer, m_CurrentRow);
        SetBookmarkFlag(buffer, bfCurrent);
    } else if (result == grError && doCheck) {
        throw EDatabaseError(XLDatasetMessages[xlmNoRecords]);
    }
    return result;
}

void TzupXLDataset::InternalInitRecord(TRecordBuffer& buffer)
{
    buffer.Data.assign(m_XLFields.size(), QVariant(QString()));
}

// A slot's text: what was written into it, or else the cell of the record's row.
QString TzupXLDataset::SlotText(const TRecordBuffer& buffer, int index) const
{
    const auto i = std::size_t(index);
    if (i < buffer.Data.size() && buffer.Data[i].isValid())
        return buffer.Data[i].toString();
    if (!m_Connection || !m_Connection->SheetObject || buffer.Bookmark < 1)
        return QString();
    return m_Connection->SheetObject->Cell(buffer.Bookmark, index + 1 + m_XLLeftOffset).left(FieldSlotSize);
}

bool TzupXLDataset::ReadFieldColumn(int field, TFieldColumn& column, const std::function<void()>& every) const
{
    if (State() != dsBrowse || !m_Connection || !m_Connection->SheetObject || field < 0 || field >= int(m_XLFields.size()))
        return false;
    office::Worksheet* sheet = m_Connection->SheetObject;
    // The records a walk from First visits: the rows below the header to the last data row.
    const int32_t first = int32_t(m_XLTopOffset) + 1;
    const std::size_t rows = m_LastDataRow >= first ? std::size_t(m_LastDataRow - first + 1) : 0;
    column.text.clear();
    column.number.assign(rows, 0.0);
    column.state.assign(rows, 0);
    const int sheetColumn = field + 1 + m_XLLeftOffset;
    for (std::size_t i = 0; i < rows; ++i) {
        const int row = first + int(i);
        double number = 0;
        if (sheet->Number(row, sheetColumn, number) && NumberAsShown(number, column.number[i])) {
            column.state[i] = 1;
        } else if (QString text = TrimControl(sheet->Cell(row, sheetColumn).left(FieldSlotSize)); !text.isEmpty()) {
            if (column.text.empty())
                column.text.resize(rows);
            column.text[i] = std::move(text);
        }
        if (every && (i + 1) % 4096 == 0)
            every();
    }
    return true;
}

bool TzupXLDataset::GetFieldData(const TField& field, QVariant& value) const
{
    QString text;
    if (m_LastDataRow != 0 || State() == dsInsert)
        text = TrimControl(SlotText(ActiveBuffer(), field.Index()));
    if (text.isEmpty())
        return false;
    value = text;
    return true;
}

void TzupXLDataset::SetFieldData(const TField& field, const QVariant& value)
{
    auto& data = ActiveBuffer().Data;
    const auto index = std::size_t(field.Index());
    if (index >= data.size())
        data.resize(index + 1, QVariant(QString()));
    data[index] = value.toString().left(FieldSlotSize);
    FieldChanged(field);
}

void TzupXLDataset::InternalPost()
{
    if (m_XLReadOnly)
        throw EExcelOleError(QStringLiteral("The workbook %1 was opened for reading only").arg(GetXLFileName()));
    // Marked changed from the first write that went through: a post refused
    // before anything was written (a protected worksheet) saves nothing.
    office::Worksheet* sheet = m_Connection->SheetObject;
    const bool adding = State() != dsEdit;
    // Read every slot before the first write, so that none reads a cell this post has changed.
    QStringList texts;
    for (int n = 1; n <= int(m_XLFields.size()); ++n)
        texts << TrimControl(SlotText(ActiveBuffer(), n - 1));
    if (adding) {
        sheet->InsertRow(m_CurrentRow);
        m_WorkbookChanged = true;
    }
    for (int n = 1; n <= int(m_XLFields.size()); ++n) {
        sheet->SetCell(m_CurrentRow, n + m_XLLeftOffset, texts[n - 1]);
        m_WorkbookChanged = true;
    }
    if (adding)
        ++m_LastDataRow;
}

void TzupXLDataset::InternalDelete()
{
    if (m_XLReadOnly)
        throw EExcelOleError(QStringLiteral("The workbook %1 was opened for reading only").arg(GetXLFileName()));
    m_Connection->SheetObject->DeleteRow(m_CurrentRow);
    m_WorkbookChanged = true;
    --m_LastDataRow;
    if (m_LastDataRow < m_CurrentRow)
        --m_CurrentRow;
}

bool TzupXLDataset::GetWorksheetNames(QStringList& list, bool mayUseOffice)
{
    list.clear();
    try {
        if (Active() || HoldsWorkbook()) {
            office::Workbook* workbook = LoadedWorkbook();
            const int count = workbook->WorksheetCount();
            for (int n = 1; n <= count; ++n)
                list.append(workbook->WorksheetName(n));
            return true;
        }
        // Only the names are wanted: the workbook is loaded read-only in a
        // connection of its own, and no worksheet is opened or scanned, so a
        // cover sheet without a table lists like any other.
        if (m_XLWorkbook.isEmpty())
            return false;
        CheckNameLeadsToFile();
        const QString path = GetXLFileName();
        if (!QFileInfo(path).isFile())
            return false;
        std::unique_ptr<office::Application> app = readers::OpenNatively(path);
        if (!app && !mayUseOffice)
            return false;
        if (!app)
            app = office::CreateApplication();
        office::Workbook* workbook = app->Open(path, office::OpenMode::ReadOnly);
        const int count = workbook->WorksheetCount();
        for (int n = 1; n <= count; ++n)
            list.append(workbook->WorksheetName(n));
        app->Quit();
    } catch (...) {
        list.clear();
        return false;
    }
    return true;
}

bool TzupXLDataset::CreateWorkbook(const QString& path)
{
    if (Active())
        Raise(xlmMustNotBeActive);
    // ".xls", ".xlsx" and ".ods" in any letter case are kept as they are;
    // anything else becomes ".xls", ".csv" too.
    const QString target = HasWorkbookExtension(path) ? path : ForceExtension(path, QStringLiteral("xls"));
    // A new workbook never takes the place of a file that is there.
    if (QFileInfo::exists(target))
        return false;
    Connect();
    bool result = false;
    QString reason;
    try {
        office::Application& app = *m_Connection->AppObject;
        app.Add();
        office::Workbook* workbook = app.WorkbookByIndex(1);
        workbook->SaveAs(target);
        workbook->Close();
        result = true;
    } catch (const office::EOleError& e) {
        reason = e.Reason();
    } catch (...) {
    }
    Disconnect();
    if (!reason.isEmpty())
        throw EExcelOleError(QStringLiteral("Unable to create the workbook %1: %2").arg(target, reason));
    return result;
}

bool TzupXLDataset::AddWorksheet(const QString& name)
{
    if (Active())
        Raise(xlmMustNotBeActive);
    if (m_XLDirectory.isEmpty() || m_XLWorkbook.isEmpty())
        Raise(xlmMissingDirectoryOrFile);
    CheckNameLeadsToFile();
    Connect();
    // Alerts are switched off after the load here (Connect did it already,
    // which changes nothing in a back end without dialogs). A failed load
    // counts as "Unable to launch Excel" unless its cause is known.
    office::Workbook* workbook = nullptr;
    try {
        m_Connection->AppObject->Open(GetXLFileName(), office::OpenMode::ReadWrite);
        workbook = LoadedWorkbook();
        m_Connection->AppObject->SetDisplayAlerts(false);
    } catch (const office::EOleError& e) {
        Disconnect();
        Raise(e.Reason().isEmpty() ? xlmUnableToLaunch : xlmUnableToOpenFile, e.Reason());
    } catch (...) {
        Disconnect();
        Raise(xlmUnableToLaunch);
    }
    try {
        // A worksheet of that name is never written into, nor the workbook saved.
        const int count = workbook->WorksheetCount();
        for (int n = 1; n <= count; ++n) {
            if (workbook->WorksheetName(n).compare(name, Qt::CaseInsensitive) == 0) {
                Disconnect();
                return false;
            }
        }
        workbook->AddWorksheet(name);
        workbook->Save();
        workbook->Close();
    } catch (const Exception& e) {
        Disconnect();
        throw EExcelOleError(e.Message());
    } catch (...) {
        Disconnect();
        throw;
    }
    Disconnect();
    return true;
}
