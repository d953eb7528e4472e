#pragma once

// An in-memory stand-in for the spreadsheet back end, for fast tests of the
// worksheet dataset's rules. Workbook "files" live in a map keyed by path; a
// real file must still exist on disk, since the dataset checks for it.

#include "office/Automation.h"

#include <QString>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace fake {

struct Sheet {
    QString name;
    std::map<std::pair<int, int>, QString> cells;

    QString At(int row, int column) const
    {
        const auto it = cells.find({row, column});
        return it == cells.end() ? QString() : it->second;
    }
    void Set(int row, int column, const QString& text)
    {
        if (text.isEmpty())
            cells.erase({row, column});
        else
            cells[{row, column}] = text;
    }
    // Rows given from row 1 down, columns from A rightwards.
    void Fill(int firstRow, const std::vector<std::vector<QString>>& rows)
    {
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (std::size_t c = 0; c < rows[r].size(); ++c)
                Set(firstRow + int(r), int(c) + 1, rows[r][c]);
    }
    void Shift(int fromRow, int by)
    {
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
};

struct Office {
    std::map<QString, Book> files;
    std::set<QString> unreadable;
    bool failConnect = false;
    bool failAddSheet = false;
    bool failSave = false;
    int connects = 0;
    int quits = 0;
    int saves = 0;
    int cellReads = 0;
};

class FakeWorksheet : public office::Worksheet {
public:
    FakeWorksheet(Office& office, Sheet& sheet) : m_office(office), m_sheet(sheet) {}
    QString Name() const override { return m_sheet.name; }
    QString Cell(int row, int column) override
    {
        if (row < 1 || column < 1)
            throw office::EOleError(QStringLiteral("bad cell"));
        ++m_office.cellReads;
        return m_sheet.At(row, column);
    }
    void SetCell(int row, int column, const QString& text) override { m_sheet.Set(row, column, text); }
    void InsertRow(int row) override { m_sheet.Shift(row, 1); }
    void DeleteRow(int row) override
    {
        for (auto it = m_sheet.cells.begin(); it != m_sheet.cells.end();) {
            if (it->first.first == row)
                it = m_sheet.cells.erase(it);
            else
                ++it;
        }
        m_sheet.Shift(row + 1, -1);
    }

private:
    Office& m_office;
    Sheet& m_sheet;
};

class FakeWorkbook : public office::Workbook {
public:
    FakeWorkbook(Office& office, QString path, Book book, std::vector<std::unique_ptr<FakeWorkbook>>& owner)
        : m_office(office), m_path(std::move(path)), m_book(std::move(book)), m_owner(owner)
    {
    }
    QString FileName() const override { return m_path.mid(m_path.lastIndexOf(QLatin1Char('/')) + 1); }
    int WorksheetCount() override { return int(m_book.sheets.size()); }
    QString WorksheetName(int n) override
    {
        if (n < 1 || n > int(m_book.sheets.size()))
            throw office::EOleError(QStringLiteral("no sheet"));
        return m_book.sheets[std::size_t(n - 1)].name;
    }
    office::Worksheet* OpenWorksheet(const QString& name) override
    {
        for (auto& sheet : m_book.sheets) {
            if (sheet.name.compare(name, Qt::CaseInsensitive) == 0) {
                m_views.push_back(std::make_unique<FakeWorksheet>(m_office, sheet));
                return m_views.back().get();
            }
        }
        throw office::EOleError(QStringLiteral("no sheet named ") + name);
    }
    void AddWorksheet(const QString& name) override
    {
        if (m_office.failAddSheet)
            throw office::EOleError(QStringLiteral("cannot add"));
        m_views.clear(); // sheet objects move with the vector
        m_book.sheets.insert(m_book.sheets.begin(), Sheet{name, {}});
    }
    void Save() override
    {
        if (m_path.isEmpty() || m_office.failSave)
            throw office::EOleError(QStringLiteral("cannot save"));
        ++m_office.saves;
        m_office.files[m_path] = m_book;
    }
    void SaveAs(const QString& path) override
    {
        m_path = path;
        Save();
    }
    void Close() override
    {
        for (auto it = m_owner.begin(); it != m_owner.end(); ++it) {
            if (it->get() == this) {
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
    std::vector<std::unique_ptr<FakeWorksheet>> m_views;
};

class FakeApplication : public office::Application {
public:
    explicit FakeApplication(Office& office) : m_office(office) { ++m_office.connects; }
    ~FakeApplication() override { Quit(); }
    void SetDisplayAlerts(bool) override {}
    office::Workbook* Open(const QString& path) override
    {
        const auto it = m_office.files.find(path);
        if (it == m_office.files.end() || m_office.unreadable.count(path))
            throw office::EOleError(QStringLiteral("cannot load ") + path);
        m_books.push_back(std::make_unique<FakeWorkbook>(m_office, path, it->second, m_books));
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
        throw office::EOleError(QStringLiteral("no workbook ") + fileName);
    }
    office::Workbook* WorkbookByIndex(int n) override
    {
        if (n < 1 || n > int(m_books.size()))
            throw office::EOleError(QStringLiteral("no workbook"));
        return m_books[std::size_t(n - 1)].get();
    }
    void Quit() override
    {
        if (m_quit)
            return;
        m_quit = true;
        ++m_office.quits;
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
        office::SetApplicationFactory([&office]() -> std::unique_ptr<office::Application> {
            if (office.failConnect)
                throw office::EOleError(QStringLiteral("no office"));
            return std::make_unique<FakeApplication>(office);
        });
    }
    ~Installed() { office::SetApplicationFactory({}); }
    Installed(const Installed&) = delete;
    Installed& operator=(const Installed&) = delete;
};

} // namespace fake
