#pragma once

// What a run left in a folder and in a workbook, for tests that do hostile
// things and then compare everything involved: each entry of a folder with its
// bytes (or the target of a link), and each worksheet of a workbook with its
// rows as the office reads them.

#include "office/Automation.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <map>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace snapshot {

using Rows = std::vector<std::vector<QString>>;

// One entry of a folder as a run may leave it: its kind, and the bytes of a
// regular file or the target of a link.
struct Entry {
    QString kind;
    QByteArray bytes;
    bool operator==(const Entry&) const = default;
};
using Listing = std::map<QString, Entry>;

inline Listing ListFolder(const QString& folder)
{
    Listing listing;
    const QDir d(folder);
    for (const QFileInfo& info :
         d.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        Entry e;
        if (info.isSymLink()) {
            e.kind = QStringLiteral("link to ") + info.symLinkTarget();
        } else if (info.isDir()) {
            e.kind = QStringLiteral("folder");
        } else if (info.isFile()) {
            e.kind = QStringLiteral("file");
            QFile f(info.filePath());
            if (f.open(QIODevice::ReadOnly))
                e.bytes = f.readAll();
        } else {
            e.kind = QStringLiteral("other"); // a named pipe: never opened here
        }
        listing[info.fileName()] = e;
    }
    return listing;
}

inline void PrintTo(const Entry& e, std::ostream* os)
{
    *os << e.kind.toStdString() << " of " << e.bytes.size() << " bytes";
}

// Every worksheet of a workbook in order, with its rows over the first four
// columns up to the first empty row, as the office reads them.
using Book = std::vector<std::pair<QString, Rows>>;

inline Book ReadBook(const QString& path)
{
    auto app = office::CreateApplication();
    office::Workbook* book = app->Open(path);
    Book out;
    for (int n = 1; n <= book->WorksheetCount(); ++n) {
        office::Worksheet* sheet = book->OpenWorksheet(book->WorksheetName(n));
        Rows rows;
        for (int r = 1;; ++r) {
            std::vector<QString> row;
            bool empty = true;
            for (int c = 1; c <= 4; ++c) {
                row.push_back(sheet->Cell(r, c));
                empty = empty && row.back().isEmpty();
            }
            if (empty)
                break;
            while (!row.empty() && row.back().isEmpty())
                row.pop_back();
            rows.push_back(row);
        }
        out.emplace_back(book->WorksheetName(n), rows);
    }
    app->Quit();
    return out;
}

// A folder before a run that may write only its destination there (none when
// the destination is empty), and the destination workbook's worksheets when
// the run is to add one to it.
class DestinationCheck {
public:
    DestinationCheck(const QString& folder, const QString& destination, bool addsWorksheet)
        : m_folder(folder)
        , m_destination(destination)
        , m_bookBefore(addsWorksheet && QFileInfo::exists(destination) ? ReadBook(destination) : Book())
        , m_before(ListFolder(folder))
    {
    }

    // Nothing but the destination changed, and nothing was added beside it.
    // The destination is a file, holding *text when text is given; with a
    // sheet it is a workbook whose first worksheet is sheet with rows, the
    // others as they were.
    void ExpectOnlyDestinationChanged(const QByteArray* text, const QString& sheet = QString(), const Rows& rows = {}) const
    {
        Listing after = ListFolder(m_folder);
        Listing unchanged = m_before;
        if (!m_destination.isEmpty()) {
            const QString name = QFileInfo(m_destination).fileName();
            ASSERT_TRUE(after.count(name)) << "no destination " << name.toStdString();
            EXPECT_EQ(after[name].kind, QStringLiteral("file"));
            if (text)
                EXPECT_EQ(after[name].bytes, *text);
            after.erase(name);
            unchanged.erase(name);
        }
        EXPECT_EQ(after, unchanged);
        if (!sheet.isEmpty()) {
            Book wanted = m_bookBefore;
            wanted.insert(wanted.begin(), {sheet, rows});
            EXPECT_EQ(ReadBook(m_destination), wanted);
        }
    }

private:
    QString m_folder;
    QString m_destination;
    Book m_bookBefore;
    Listing m_before;
};

// Which file is at a path right now (its inode, size and change time), to
// see each time it is written or replaced; "" when there is none.
inline std::string FileIdentity(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return std::to_string(st.st_ino) + ' ' + std::to_string(st.st_size) + ' ' + std::to_string(st.st_mtim.tv_sec) + '.'
        + std::to_string(st.st_mtim.tv_nsec);
}

} // namespace snapshot
