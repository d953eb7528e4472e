#pragma once

// The spreadsheet application as the worksheet dataset sees it: a connection
// (application), the workbooks it has loaded, and their worksheets. Rows and
// columns count from 1 and values pass as text. Every call may throw EOleError.

#include "office/OleError.h"

#include <QString>
#include <functional>
#include <memory>

namespace office {

// How a workbook is loaded: one the program only reads needs no lock file and
// no write permission, and is never saved.
enum class OpenMode { ReadWrite, ReadOnly };

class Worksheet {
public:
    virtual ~Worksheet() = default;
    virtual QString Name() const = 0;
    // The cell's value as text: text as it is, a number by FloatToStr (15
    // significant digits, user's decimal separator), a date as its serial
    // number, a formula as the result the workbook holds; an empty cell gives "".
    virtual QString Cell(int row, int column) = 0;
    // The cell's number, when it holds one and not a text: its Cell text reads
    // back as NumberAsShown(value). False otherwise; Cell then says what it holds.
    virtual bool Number(int row, int column, double& value)
    {
        (void)row, (void)column, (void)value;
        return false;
    }
    // Whether Cell gives "", without making a number's text.
    virtual bool IsEmpty(int row, int column) { return Cell(row, column).isEmpty(); }
    // A text that reads as a number in the user's locale becomes a number
    // cell; the text the cell already reads as leaves it untouched.
    virtual void SetCell(int row, int column, const QString& text) = 0;
    // An empty row at `row`; that row and all below move down one.
    virtual void InsertRow(int row) = 0;
    // The rows below `row` move up one.
    virtual void DeleteRow(int row) = 0;
    // The last row that holds anything, data or not (0 for an empty worksheet):
    // inserting rows pushes everything down to it.
    virtual int UsedRows() = 0;
};

class Workbook {
public:
    virtual ~Workbook() = default;
    // The file name without directory.
    virtual QString FileName() const = 0;
    virtual int WorksheetCount() = 0;
    // n counts from 1.
    virtual QString WorksheetName(int n) = 0;
    // The worksheet of that name, owned by the workbook; throws when there is none.
    virtual Worksheet* OpenWorksheet(const QString& name) = 0;
    // A new empty worksheet in first position, bearing the name.
    virtual void AddWorksheet(const QString& name) = 0;
    // Written whole beside the file (the end of its links) in the format it
    // was loaded in, then put in its place with the file's owner, group and
    // mode, and into every name of it; until then the file is as it was.
    virtual void Save() = 0;
    // The same at path, in the format its name says; where there was no file,
    // none that appears meanwhile is replaced.
    virtual void SaveAs(const QString& path) = 0;
    // True when the file was saved elsewhere in this program, or changed by
    // another, since this copy was loaded or last saved: Save would refuse it.
    virtual bool OutOfDate() = 0;
    // Unloads the workbook without saving; the object is gone afterwards.
    virtual void Close() = 0;
};

class Application {
public:
    // Destroying a connection that was not quit quits it.
    virtual ~Application() = default;
    virtual void SetDisplayAlerts(bool on) = 0;
    // Loads the workbook at the full path; throws when it cannot be loaded,
    // ReadWrite also when it could not be saved there (locked, read-only).
    virtual Workbook* Open(const QString& path, OpenMode mode = OpenMode::ReadWrite) = 0;
    // A new, empty, unsaved workbook.
    virtual Workbook* Add() = 0;
    // A workbook this connection has loaded, by file name without directory.
    virtual Workbook* WorkbookByName(const QString& fileName) = 0;
    // The n-th workbook this connection has loaded, from 1.
    virtual Workbook* WorkbookByIndex(int n) = 0;
    // Ends the connection: every workbook it loaded is closed without saving.
    virtual void Quit() = 0;
};

using ApplicationFactory = std::function<std::unique_ptr<Application>()>;

// A new connection to the spreadsheet back end; throws EOleError when none can be had.
std::unique_ptr<Application> CreateApplication();

// Tests put a fake back end here; an empty factory brings back the real one.
// Both live in ApplicationFactory.cpp, the one unit that knows the real back end.
void SetApplicationFactory(ApplicationFactory factory);

} // namespace office
