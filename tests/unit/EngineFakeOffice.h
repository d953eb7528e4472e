/*
 * Takes the place of the office's application factory while an Installed object lives, so code
 * that asks for an application gets one working on that object's Store. Opening copies a Book out
 * of the store; edits made through worksheets change only this copy, until Save writes it back.
 * Worksheets refer to their workbook's Book, and workbooks to the application and the store. So
 * the Installed object has to outlive every application made from it, and a worksheet pointer ends
 * with its workbook.
 */
#pragma once

// A small in-memory spreadsheet back end for the engine's fast tests.
// Workbooks live in a store keyed by absolute path; saving also leaves an
// empty file on disk, because the worksheet dataset looks for the file.

#include "office/Automation.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace enginefake {

struct Sheet {
    QString name;
    // The key is row, then column, both from 1. Empty cells have no entry: writing an empty text
    // removes it.
    std::map<std::pair<int, int>, QString> cells;
};

struct Book {
    std::vector<Sheet> sheets;

    // Compares names exactly, case included. The pointer leads into the vector, so it holds only
    // until a worksheet is added.
    Sheet* Find(const QString& name)
    {
        for (Sheet& s : sheets)
            if (s.name == name)
                return &s;
        return nullptr;
    }
};

struct Store {
    std::map<QString, Book> files;
    // Counts SaveAs too, since that ends in Save; Put leaves it alone.
    int saves = 0;

    // A workbook file whose first worksheet, "Data", holds the rows from row 1.
    void Put(const QString& path, const std::vector<std::vector<QString>>& rows)
    {
        // The vectors count from 0 and the cells from 1, so rows[0][1] lands in row 1, column 2. A
        // workbook already stored under the path is replaced.
        Sheet sheet{QStringLiteral("Data"), {}};
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (std::size_t c = 0; c < rows[r].size(); ++c)
                if (!rows[r][c].isEmpty())
                    sheet.cells[{int(r) + 1, int(c) + 1}] = rows[r][c];
        files[Key(path)] = Book{{sheet}};
        Touch(path);
    }

    // A relative path and its absolute form give the same key, whether or not the file exists.
    static QString Key(const QString& path) { return QFileInfo(path).absoluteFilePath(); }
    static void Touch(const QString& path)
    {
        // Opening for writing creates the file or cuts an existing one to nothing; the destructor
        // closes it.
        QFile f(path);
        f.open(QIODevice::WriteOnly);
    }
};

class FakeWorksheet : public office::Worksheet {
public:
    // Keeps the name rather than a pointer to the Sheet, because AddWorksheet inserts at the front
    // of the vector and moves the others.
    FakeWorksheet(Book& book, QString name) : m_book(book), m_name(std::move(name)) {}
    QString Name() const override { return m_name; }
    QString Cell(int row, int column) override
    {
        Check(row, column);
        const auto& cells = Get().cells;
        const auto it = cells.find({row, column});
        return it == cells.end() ? QString() : it->second;
    }
    void SetCell(int row, int column, const QString& text) override
    {
        Check(row, column);
        if (text.isEmpty())
            Get().cells.erase({row, column});
        else
            Get().cells[{row, column}] = text;
    }
    void InsertRow(int row) override { Shift(row, 1); }
    void DeleteRow(int row) override
    {
        // The row's own cells go first. Otherwise, where the row below has an empty cell, the old
        // text would stay behind after the shift.
        auto& cells = Get().cells;
        for (auto it = cells.begin(); it != cells.end();)
            it = it->first.first == row ? cells.erase(it) : std::next(it);
        Shift(row + 1, -1);
    }

private:
    static void Check(int row, int column)
    {
        if (row < 1 || column < 1)
            throw office::EOleError(QStringLiteral("Cell (%1, %2) lies outside the worksheet").arg(row).arg(column));
    }
    Sheet& Get()
    {
        Sheet* s = m_book.Find(m_name);
        if (!s)
            throw office::EOleError(QStringLiteral("worksheet gone"));
        return *s;
    }
    void Shift(int fromRow, int by)
    {
        // Keys of a map cannot be changed in place, so the cells are moved to a new one. Shift(3,
        // 1) takes (3, 1) to (4, 1) and leaves (2, 1) where it is.
        std::map<std::pair<int, int>, QString> moved;
        for (auto& [key, text] : Get().cells)
            moved[key.first < fromRow ? key : std::make_pair(key.first + by, key.second)] = text;
        Get().cells = std::move(moved);
    }

    Book& m_book;
    QString m_name;
};

class FakeApplication;

class FakeWorkbook : public office::Workbook {
public:
    FakeWorkbook(Store& store, FakeApplication& app, Book book, QString path)
        : m_store(store), m_app(app), m_book(std::move(book)), m_path(std::move(path)) {}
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
        // Each call makes a new worksheet object, kept until the workbook goes. Growth of the
        // vector moves only the owning pointers, so worksheets handed out earlier stay valid.
        m_open.push_back(std::make_unique<FakeWorksheet>(m_book, name));
        return m_open.back().get();
    }
    void AddWorksheet(const QString& name) override
    {
        if (name.isEmpty() || m_book.Find(name))
            throw office::EOleError(QStringLiteral("The workbook already has a worksheet named %1").arg(name));
        // The new worksheet becomes number 1, and the numbers of the others rise by one.
        m_book.sheets.insert(m_book.sheets.begin(), Sheet{name, {}});
    }
    void Save() override
    {
        if (m_path.isEmpty())
            throw office::EOleError(QStringLiteral("not saved under a name yet"));
        m_store.files[m_path] = m_book;
        ++m_store.saves;
    }
    void SaveAs(const QString& path) override
    {
        // The path is set before Save, which stores under it; later saves and FileName follow the
        // new path.
        m_path = Store::Key(path);
        Store::Touch(path);
        Save();
    }
    void Close() override;

private:
    Store& m_store;
    FakeApplication& m_app;
    Book m_book;
    QString m_path;
    std::vector<std::unique_ptr<FakeWorksheet>> m_open;
};

class FakeApplication : public office::Application {
public:
    explicit FakeApplication(Store& store) : m_store(store) {}
    void SetDisplayAlerts(bool) override {}
    office::Workbook* Open(const QString& path) override
    {
        const auto it = m_store.files.find(Store::Key(path));
        if (it == m_store.files.end())
            throw office::EOleError(QStringLiteral("Unable to open %1").arg(path));
        // Opening a path twice gives two separate copies, and the one saved last is what the store
        // keeps.
        m_books.push_back(std::make_unique<FakeWorkbook>(m_store, *this, it->second, it->first));
        return m_books.back().get();
    }
    office::Workbook* Add() override
    {
        m_books.push_back(std::make_unique<FakeWorkbook>(m_store, *this, Book{{Sheet{QStringLiteral("Sheet1"), {}}}}, QString()));
        return m_books.back().get();
    }
    office::Workbook* WorkbookByName(const QString& fileName) override
    {
        // Unsaved workbooks are all called "Book1"; the one added first is found.
        for (auto& b : m_books)
            if (b->FileName().compare(fileName, Qt::CaseInsensitive) == 0)
                return b.get();
        throw office::EOleError(QStringLiteral("No workbook named %1 is open").arg(fileName));
    }
    office::Workbook* WorkbookByIndex(int n) override
    {
        if (n < 1 || n > int(m_books.size()))
            throw office::EOleError(QStringLiteral("No workbook number %1").arg(n));
        return m_books[std::size_t(n - 1)].get();
    }
    // Destroys the open workbooks with their unsaved changes; what was saved stays in the store.
    void Quit() override { m_books.clear(); }
    void Remove(FakeWorkbook* book)
    {
        m_books.erase(std::remove_if(m_books.begin(), m_books.end(), [&](const auto& b) { return b.get() == book; }),
                      m_books.end());
    }

private:
    Store& m_store;
    std::vector<std::unique_ptr<FakeWorkbook>> m_books;
};

inline void FakeWorkbook::Close()
{
    // Destroys this very object, since the application holds its only owner. Nothing may use a
    // member after this call. It is defined down here because Remove needs the complete
    // FakeApplication.
    m_app.Remove(this);
}

// Installs the fake for a test's lifetime.
class Installed {
public:
    Installed()
    {
        // Each application made works on the same store, so a file saved through one can be opened
        // through the next. The function holds this object's address, which is why copying is
        // ruled out.
        office::SetApplicationFactory([this] { return std::make_unique<FakeApplication>(store); });
    }
    ~Installed() { office::SetApplicationFactory({}); }
    Installed(const Installed&) = delete;
    Installed& operator=(const Installed&) = delete;
    Store store;
};

} // namespace enginefake
