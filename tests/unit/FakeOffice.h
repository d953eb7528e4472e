/*
 * Serves workbooks from an Office object that the test owns, and lets the test make connecting,
 * opening, adding or saving fail and count what was done. Installed routes the application factory
 * to FakeApplication, whose Open copies a stored Book into a FakeWorkbook. Worksheets edit that
 * copy, and only Save brings it back to the Office. The Office must be there before Installed and
 * outlast each application, because all of them hold it by reference.
 */
#pragma once

// An in-memory stand-in for the spreadsheet back end, for the fast tests of
// the worksheet dataset and of the analysis engine. Workbook "files" live in
// a map keyed by absolute path; a real file must still exist on disk, since
// the dataset checks for it, so Put and SaveAs leave an empty one there.

#include "office/Automation.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace fake {

struct Sheet {
    QString name;
    std::map<std::pair<int, int>, QString> cells;

    // A cell without an entry reads as a null QString, which also counts as empty.
    QString At(int row, int column) const
    {
        const auto it = cells.find({row, column});
        return it == cells.end() ? QString() : it->second;
    }
    // Keeps the rule that no empty text is stored, on which the count in UsedRows rests.
    void Set(int row, int column, const QString& text)
    {
        if (text.isEmpty())
            cells.erase({row, column});
        else
            cells[{row, column}] = text;
    }
    // Rows given from firstRow down, columns from A rightwards.
    void Fill(int firstRow, const std::vector<std::vector<QString>>& rows)
    {
        // Goes through Set, so an empty text clears a cell that was filled before. With firstRow
        // 3, rows[1][0] lands in row 4, column 1.
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (std::size_t c = 0; c < rows[r].size(); ++c)
                Set(firstRow + int(r), int(c) + 1, rows[r][c]);
    }
    void Shift(int fromRow, int by)
    {
        // Moving into a new map keeps a shifted cell from overwriting one that has yet to move.
        // Shift(2, 1) takes rows 2 and 3 to 3 and 4, and row 1 stays.
        std::map<std::pair<int, int>, QString> moved;
        for (auto& [key, text] : cells) {
            if (key.first < fromRow)
                moved[key] = text;
            else
                moved[{key.first + by, key.second}] = text;
        }
        cells = std::move(moved);
    }
};

struct Book {
    std::vector<Sheet> sheets;

    // Worksheet names compare without case, as in the office.
    Sheet* Find(const QString& name)
    {
        // "data" finds "Data", so a workbook cannot get both names through AddWorksheet.
        for (Sheet& s : sheets)
            if (s.name.compare(name, Qt::CaseInsensitive) == 0)
                return &s;
        return nullptr;
    }
};

struct Office {
    std::map<QString, Book> files;
    // Holds paths in the form Key gives, as does locked; a path entered in another form matches
    // nothing. Files listed here fail to open in either mode.
    std::set<QString> unreadable;
    // Loadable only for reading, as a workbook another program has locked.
    std::set<QString> locked;
    // Makes the factory throw before an application exists, so connects does not rise.
    bool failConnect = false;
    bool failAddSheet = false;
    bool failSave = false;
    int connects = 0;
    // Rises once for each application, whether it is quit explicitly, destroyed, or both.
    int quits = 0;
    // Counts only saves that went through.
    int saves = 0;
    // Every load, with how it was loaded.
    std::vector<std::pair<QString, office::OpenMode>> opens;

    // A workbook file whose only worksheet holds the rows from row 1.
    void Put(const QString& path, const std::vector<std::vector<QString>>& rows, const QString& sheetName = QStringLiteral("Data"))
    {
        // Replaces whatever was stored under the path, and counts neither as a save nor as a load.
        Sheet sheet{sheetName, {}};
        sheet.Fill(1, rows);
        files[Key(path)] = Book{{sheet}};
        Touch(path);
    }

    static QString Key(const QString& path) { return QFileInfo(path).absoluteFilePath(); }
    // An empty file at the path, so that the dataset finds one there.
    static void Touch(const QString& path)
    {
        // An existing file at the path is cut to zero length, so the path should be one the test
        // may overwrite.
        QFile f(path);
        f.open(QIODevice::WriteOnly);
    }
};

class FakeWorksheet : public office::Worksheet {
public:
    FakeWorksheet(Book& book, QString name) : m_book(book), m_name(std::move(name)) {}
    QString Name() const override { return m_name; }
    QString Cell(int row, int column) override
    {
        Check(row, column);
        return Get().At(row, column);
    }
    void SetCell(int row, int column, const QString& text) override
    {
        Check(row, column);
        Get().Set(row, column, text);
    }
    void InsertRow(int row) override { Get().Shift(row, 1); }
    int UsedRows() override
    {
        // The last row with any text, found by looking at each cell; 0 when there is none.
        // Clearing the only cell of the last row makes the number fall.
        int rows = 0;
        for (const auto& cell : Get().cells)
            rows = std::max(rows, cell.first.first);
        return rows;
    }
    void DeleteRow(int row) override
    {
        // Without clearing the row first, its cells would survive wherever the row below has none
        // to put over them. Deleting row 2 erases its cells, then row 3 becomes row 2.
        auto& cells = Get().cells;
        for (auto it = cells.begin(); it != cells.end();)
            it = it->first.first == row ? cells.erase(it) : std::next(it);
        Get().Shift(row + 1, -1);
    }

private:
    static void Check(int row, int column)
    {
        if (row < 1 || column < 1)
            throw office::EOleError(QStringLiteral("Cell (%1, %2) lies outside the worksheet").arg(row).arg(column));
    }
    // Looked up by name on every call: adding a worksheet moves the others.
    Sheet& Get()
    {
        Sheet* s = m_book.Find(m_name);
        if (!s)
            throw office::EOleError(QStringLiteral("worksheet gone"));
        return *s;
    }

    // Belongs to the workbook, so a worksheet must not be used once its workbook is closed.
    Book& m_book;
    QString m_name;
};

class FakeWorkbook : public office::Workbook {
public:
    // Takes the application's own list of workbooks, from which Close later removes this one. The
    // default mode serves new workbooks, which have no file to be opened read-only.
    FakeWorkbook(Office& office, QString path, Book book, std::vector<std::unique_ptr<FakeWorkbook>>& owner,
                 office::OpenMode mode = office::OpenMode::ReadWrite)
        : m_office(office), m_path(std::move(path)), m_book(std::move(book)), m_owner(owner), m_mode(mode)
    {
    }
    QString FileName() const override { return m_path.isEmpty() ? QStringLiteral("Book1") : QFileInfo(m_path).fileName(); }
    int WorksheetCount() override { return int(m_book.sheets.size()); }
    QString WorksheetName(int n) override
    {
        if (n < 1 || n > int(m_book.sheets.size()))
            throw office::EOleError(QStringLiteral("no worksheet %1").arg(n));
        return m_book.sheets[std::size_t(n - 1)].name;
    }
    office::Worksheet* OpenWorksheet(const QString& name) override
    {
        if (!m_book.Find(name))
            throw office::EOleError(QStringLiteral("The workbook has no worksheet named %1").arg(name));
        // The views are kept until the workbook goes, so a pointer from an earlier call outlives
        // later ones.
        m_views.push_back(std::make_unique<FakeWorksheet>(m_book, name));
        return m_views.back().get();
    }
    void AddWorksheet(const QString& name) override
    {
        // Tested before the name, so with the switch on even a valid new name is refused.
        if (m_office.failAddSheet)
            throw office::EOleError(QStringLiteral("cannot add"));
        if (name.isEmpty() || m_book.Find(name))
            throw office::EOleError(QStringLiteral("The workbook already has a worksheet named %1").arg(name));
        // Inserting at the front renumbers the others: the former worksheet 1 becomes 2.
        m_book.sheets.insert(m_book.sheets.begin(), Sheet{name, {}});
    }
    void Save() override
    {
        if (m_path.isEmpty())
            throw office::EOleError(QStringLiteral("not saved under a name yet"));
        // The second argument carries the bare reason, apart from the full message, for code that
        // shows or tests the reason alone.
        if (m_mode == office::OpenMode::ReadOnly)
            throw office::EOleError(QStringLiteral("Unable to save: opened for reading only"), QStringLiteral("opened for reading only"));
        if (m_office.failSave)
            throw office::EOleError(QStringLiteral("cannot save"));
        // Reached only after all the refusals, so a failed save changes neither the count nor the
        // stored workbook.
        ++m_office.saves;
        m_office.files[m_path] = m_book;
    }
    void SaveAs(const QString& path) override
    {
        m_path = Office::Key(path);
        // A workbook opened for reading only may be saved under a path of the caller's choice, and
        // is writable from then on. This has to come before Save, which would refuse otherwise.
        m_mode = office::OpenMode::ReadWrite;
        Save();
        // Comes after Save, so that a refused one leaves no file on disk.
        Office::Touch(path);
    }
    void Close() override
    {
        for (auto it = m_owner.begin(); it != m_owner.end(); ++it) {
            if (it->get() == this) {
                // Erasing the entry destroys this object, and it is no longer valid either, so the
                // method must return at once.
                m_owner.erase(it);
                return;
            }
        }
    }

private:
    Office& m_office;
    QString m_path;
    Book m_book;
    std::vector<std::unique_ptr<FakeWorkbook>>& m_owner;
    office::OpenMode m_mode;
    std::vector<std::unique_ptr<FakeWorksheet>> m_views;
};

class FakeApplication : public office::Application {
public:
    explicit FakeApplication(Office& office) : m_office(office) { ++m_office.connects; }
    // An application dropped without a call to Quit is counted as quit too.
    ~FakeApplication() override { Quit(); }
    void SetDisplayAlerts(bool) override {}
    office::Workbook* Open(const QString& path, office::OpenMode mode = office::OpenMode::ReadWrite) override
    {
        const QString key = Office::Key(path);
        // Noted before any test, so loads that fail are in the list as well.
        m_office.opens.emplace_back(key, mode);
        const auto it = m_office.files.find(key);
        if (it == m_office.files.end() || m_office.unreadable.count(key))
            throw office::EOleError(QStringLiteral("Unable to open %1").arg(path));
        // Only loading for writing is refused; a caller may try again with ReadOnly and get the
        // workbook.
        if (mode == office::OpenMode::ReadWrite && m_office.locked.count(key))
            throw office::EOleError(QStringLiteral("Unable to open %1: locked by someone").arg(path), QStringLiteral("locked by someone"));
        m_books.push_back(std::make_unique<FakeWorkbook>(m_office, key, it->second, m_books, mode));
        return m_books.back().get();
    }
    office::Workbook* Add() override
    {
        m_books.push_back(std::make_unique<FakeWorkbook>(m_office, QString(), Book{{Sheet{QStringLiteral("Sheet1"), {}}}}, m_books));
        return m_books.back().get();
    }
    office::Workbook* WorkbookByName(const QString& fileName) override
    {
        for (auto& book : m_books)
            if (book->FileName().compare(fileName, Qt::CaseInsensitive) == 0)
                return book.get();
        throw office::EOleError(QStringLiteral("No workbook named %1 is open").arg(fileName));
    }
    office::Workbook* WorkbookByIndex(int n) override
    {
        // Numbers follow the order of opening and close up when a workbook is closed: after the
        // first goes, the second is number 1.
        if (n < 1 || n > int(m_books.size()))
            throw office::EOleError(QStringLiteral("No workbook number %1 is open").arg(n));
        return m_books[std::size_t(n - 1)].get();
    }
    void Quit() override
    {
        // Lets quits rise only once when an explicit Quit is followed by the destructor.
        if (m_quit)
            return;
        m_quit = true;
        ++m_office.quits;
        // Ends the open workbooks and their worksheets; unsaved changes go with them.
        m_books.clear();
    }

private:
    Office& m_office;
    std::vector<std::unique_ptr<FakeWorkbook>> m_books;
    bool m_quit = false;
};

// Puts the fake in place of the real back end for the life of the object.
class Installed {
public:
    explicit Installed(Office& office)
    {
        // Holds the Office by reference and looks at failConnect on each call, so a test can
        // switch the failure on or off between two connections.
        office::SetApplicationFactory([&office]() -> std::unique_ptr<office::Application> {
            if (office.failConnect)
                throw office::EOleError(QStringLiteral("no office"));
            return std::make_unique<FakeApplication>(office);
        });
    }
    // Leaves an empty factory behind, so no later call can reach an Office that is gone.
    ~Installed() { office::SetApplicationFactory({}); }
    Installed(const Installed&) = delete;
    Installed& operator=(const Installed&) = delete;
};

} // namespace fake
