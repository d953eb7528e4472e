#include "office/LibreOffice.h"

#include "office/OfficeProcess.h"
#include "office/UnoText.h"
#include "toolkit/NumberText.h"

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XSheetCellCursor.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/sheet/XUsedAreaCursor.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/table/XColumnRowRange.hpp>
#include <com/sun/star/table/XTableRows.hpp>
#include <com/sun/star/task/ErrorCodeRequest.hpp>
#include <com/sun/star/task/XInteractionAbort.hpp>
#include <com/sun/star/task/XInteractionApprove.hpp>
#include <com/sun/star/task/XInteractionHandler.hpp>
#include <com/sun/star/task/XInteractionRequest.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <cppuhelper/implbase1.hxx>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <map>
#include <set>
#include <vector>

using namespace com::sun::star;
using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;

namespace office {

namespace {

// Calc's own grid; .xls keeps the first 65,536 rows and 256 columns of it.
constexpr int kMaxRow = 1048576;
constexpr int kMaxColumn = 16384;

EOleError Translate(const QString& what, const uno::Exception& e)
{
    const QString detail = FromOUString(e.Message).trimmed();
    return EOleError(detail.isEmpty() ? what : QStringLiteral("%1: %2").arg(what, detail));
}

// Runs a block of UNO calls and turns the office's exceptions into ours.
template <typename F>
auto Uno(const QString& what, F&& f) -> decltype(f())
{
    try {
        return f();
    } catch (const lang::DisposedException&) {
        throw EOleError(QStringLiteral("%1: the office ended unexpectedly").arg(what));
    } catch (const uno::Exception& e) {
        throw Translate(what, e);
    }
}

beans::PropertyValue Property(const char* name, const Any& value)
{
    beans::PropertyValue p;
    p.Name = rtl::OUString::createFromAscii(name);
    p.Value = value;
    return p;
}

Sequence<beans::PropertyValue> Properties(const std::vector<beans::PropertyValue>& list)
{
    Sequence<beans::PropertyValue> seq(static_cast<sal_Int32>(list.size()));
    for (size_t i = 0; i < list.size(); ++i)
        seq.getArray()[i] = list[i];
    return seq;
}

bool IsCsv(const QString& path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0;
}

// The filter and its options for a file, by its extension: .csv as UTF-8
// comma separated text, everything else as Excel 97-2003.
std::vector<beans::PropertyValue> FilterFor(const QString& path)
{
    if (IsCsv(path))
        return {Property("FilterName", Any(rtl::OUString("Text - txt - csv (StarCalc)"))),
                Property("FilterOptions", Any(rtl::OUString("44,34,76,1")))};
    return {Property("FilterName", Any(rtl::OUString("MS Excel 97")))};
}

rtl::OUString FileUrl(const QString& path)
{
    return ToOUString(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded));
}

QString FileKey(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

// How often each file was saved by this program, so that a copy loaded
// before another save can never overwrite that save without a word.
std::map<QString, int>& SaveGenerations()
{
    static std::map<QString, int> generations;
    return generations;
}

struct FileStamp {
    QDateTime modified;
    qint64 size = -1;
    bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    return {info.lastModified(), info.size()};
}

// Answers the office's questions while loading: a workbook locked by another
// program opens read-only, warnings are accepted, anything else (passwords,
// broken files) aborts the load. The last question's text is kept for the error.
class InteractionHandler : public cppu::WeakImplHelper1<task::XInteractionHandler> {
public:
    void SAL_CALL handle(const Reference<task::XInteractionRequest>& request) override
    {
        const Any what = request->getRequest();
        const QString type = FromOUString(what.getValueTypeName());
        uno::Exception e;
        if (what >>= e)
            message = FromOUString(e.Message).trimmed();
        if (message.isEmpty())
            message = type;
        bool approve = type == QLatin1String("com.sun.star.document.LockedDocumentRequest");
        task::ErrorCodeRequest code;
        if (what >>= code)
            approve = (static_cast<sal_uInt32>(code.ErrCode) & 0x80000000u) != 0; // a warning
        const Sequence<Reference<task::XInteractionContinuation>> choices = request->getContinuations();
        if (approve) {
            for (sal_Int32 i = 0; i < choices.getLength(); ++i) {
                Reference<task::XInteractionApprove> yes(choices[i], UNO_QUERY);
                if (yes.is()) {
                    yes->select();
                    return;
                }
            }
        }
        for (sal_Int32 i = 0; i < choices.getLength(); ++i) {
            Reference<task::XInteractionAbort> abort(choices[i], UNO_QUERY);
            if (abort.is()) {
                abort->select();
                return;
            }
        }
    }

    QString message;
};

struct CellValue {
    enum Kind : unsigned char { Empty, Number, Text };
    Kind kind = Empty;
    double number = 0;
    QString text;
};

// One worksheet, read whole when it is opened: per-cell remote calls cost a
// third of a millisecond each, so reads come from this copy and writes are
// kept here and sent in blocks before anything that depends on them.
class LoWorksheet : public Worksheet {
public:
    LoWorksheet(Reference<sheet::XSpreadsheet> sheet, QString name)
        : m_sheet(std::move(sheet)), m_name(std::move(name))
    {
        Load();
    }

    QString Name() const override { return m_name; }

    QString Cell(int row, int column) override
    {
        CheckCell(row, column);
        if (row > static_cast<int>(m_rows.size()))
            return {};
        const auto& cells = m_rows[row - 1];
        if (column > static_cast<int>(cells.size()))
            return {};
        const CellValue& v = cells[column - 1];
        switch (v.kind) {
        case CellValue::Number:
            return FloatToCellText(v.number);
        case CellValue::Text:
            return v.text;
        case CellValue::Empty:
            break;
        }
        return {};
    }

    void SetCell(int row, int column, const QString& text) override
    {
        CheckCell(row, column);
        CellValue v;
        double number = 0;
        if (text.isEmpty()) {
            v.kind = CellValue::Empty;
        } else if (TryStrToFloat(text, number)) {
            v.kind = CellValue::Number;
            v.number = number;
        } else {
            v.kind = CellValue::Text;
            v.text = text;
        }
        if (row > static_cast<int>(m_rows.size()))
            m_rows.resize(row);
        auto& cells = m_rows[row - 1];
        if (column > static_cast<int>(cells.size()))
            cells.resize(column);
        cells[column - 1] = std::move(v);
        m_dirty.insert({row, column});
    }

    void InsertRow(int row) override
    {
        CheckCell(row, 1);
        // Inserting where nothing lies or waits to be written at or below the
        // row changes no cell: appends to the end of the data skip the remote
        // call and keep their writes batched.
        const bool pendingBelow = m_dirty.lower_bound({row, 0}) != m_dirty.end();
        if (pendingBelow || HasContentFrom(row)) {
            Flush();
            Uno(QStringLiteral("Unable to insert row %1").arg(row), [&] {
                Reference<table::XColumnRowRange> range(m_sheet, UNO_QUERY_THROW);
                range->getRows()->insertByIndex(row - 1, 1);
            });
        }
        if (row <= static_cast<int>(m_rows.size()))
            m_rows.insert(m_rows.begin() + (row - 1), std::vector<CellValue>());
    }

    void DeleteRow(int row) override
    {
        CheckCell(row, 1);
        Flush();
        Uno(QStringLiteral("Unable to delete row %1").arg(row), [&] {
            Reference<table::XColumnRowRange> range(m_sheet, UNO_QUERY_THROW);
            range->getRows()->removeByIndex(row - 1, 1);
        });
        if (row <= static_cast<int>(m_rows.size()))
            m_rows.erase(m_rows.begin() + (row - 1));
    }

    // Sends the pending writes, one block per run of rows written in the same columns.
    void Flush()
    {
        if (m_dirty.empty())
            return;
        struct Block {
            int row0, row1, col0, col1;
        };
        std::vector<Block> blocks;
        auto it = m_dirty.begin();
        while (it != m_dirty.end()) {
            const int row = it->first;
            int col0 = it->second;
            int col1 = col0;
            ++it;
            while (it != m_dirty.end() && it->first == row && it->second == col1 + 1) {
                col1 = it->second;
                ++it;
            }
            if (!blocks.empty()) {
                Block& last = blocks.back();
                if (last.row1 + 1 == row && last.col0 == col0 && last.col1 == col1) {
                    last.row1 = row;
                    continue;
                }
            }
            blocks.push_back({row, row, col0, col1});
        }
        Uno(QStringLiteral("Unable to write to worksheet %1").arg(m_name), [&] {
            for (const Block& b : blocks) {
                Sequence<Sequence<Any>> data(b.row1 - b.row0 + 1);
                for (int r = b.row0; r <= b.row1; ++r) {
                    Sequence<Any> line(b.col1 - b.col0 + 1);
                    for (int c = b.col0; c <= b.col1; ++c) {
                        const CellValue& v = m_rows[r - 1][c - 1];
                        Any& a = line.getArray()[c - b.col0];
                        if (v.kind == CellValue::Number)
                            a <<= v.number;
                        else
                            a <<= ToOUString(v.text);
                    }
                    data.getArray()[r - b.row0] = line;
                }
                Reference<sheet::XCellRangeData> range(
                    m_sheet->getCellRangeByPosition(b.col0 - 1, b.row0 - 1, b.col1 - 1, b.row1 - 1), UNO_QUERY_THROW);
                range->setDataArray(data);
            }
        });
        m_dirty.clear();
    }

private:
    void CheckCell(int row, int column) const
    {
        if (row < 1 || row > kMaxRow || column < 1 || column > kMaxColumn)
            throw EOleError(QStringLiteral("Cell (%1, %2) lies outside the worksheet").arg(row).arg(column));
    }

    bool HasContentFrom(int row) const
    {
        for (size_t r = static_cast<size_t>(row - 1); r < m_rows.size(); ++r)
            for (const CellValue& v : m_rows[r])
                if (v.kind != CellValue::Empty)
                    return true;
        return false;
    }

    void Load()
    {
        Uno(QStringLiteral("Unable to read worksheet %1").arg(m_name), [&] {
            Reference<sheet::XSheetCellCursor> cursor = m_sheet->createCursor();
            Reference<sheet::XUsedAreaCursor> used(cursor, UNO_QUERY_THROW);
            used->gotoEndOfUsedArea(false);
            const table::CellRangeAddress end =
                Reference<sheet::XCellRangeAddressable>(cursor, UNO_QUERY_THROW)->getRangeAddress();
            Reference<sheet::XCellRangeData> range(
                m_sheet->getCellRangeByPosition(0, 0, end.EndColumn, end.EndRow), UNO_QUERY_THROW);
            const Sequence<Sequence<Any>> data = range->getDataArray();
            m_rows.assign(data.getLength(), {});
            for (sal_Int32 r = 0; r < data.getLength(); ++r) {
                const Sequence<Any>& line = data[r];
                auto& cells = m_rows[r];
                cells.resize(line.getLength());
                for (sal_Int32 c = 0; c < line.getLength(); ++c) {
                    const Any& a = line[c];
                    CellValue& v = cells[c];
                    double number = 0;
                    rtl::OUString text;
                    if (a >>= number) {
                        v.kind = CellValue::Number;
                        v.number = number;
                    } else if (a >>= text) {
                        if (!text.isEmpty()) {
                            v.kind = CellValue::Text;
                            v.text = FromOUString(text);
                        }
                    } else {
                        // A formula whose result is an error: keep the error's text (#DIV/0! and the like).
                        Reference<text::XText> cellText(m_sheet->getCellByPosition(c, r), UNO_QUERY_THROW);
                        v.kind = CellValue::Text;
                        v.text = FromOUString(cellText->getString());
                    }
                }
            }
        });
    }

    Reference<sheet::XSpreadsheet> m_sheet;
    QString m_name;
    std::vector<std::vector<CellValue>> m_rows;
    std::set<std::pair<int, int>> m_dirty;
};

class LoApplication;

class LoWorkbook : public Workbook {
public:
    LoWorkbook(Reference<lang::XComponent> doc, QString path)
        : m_doc(std::move(doc)), m_path(std::move(path))
    {
        m_sheets = Uno(QStringLiteral("Unable to read the workbook"), [&] {
            Reference<sheet::XSpreadsheetDocument> spreadsheet(m_doc, UNO_QUERY_THROW);
            return spreadsheet->getSheets();
        });
        if (!m_path.isEmpty()) {
            m_readOnly = Reference<frame::XStorable>(m_doc, UNO_QUERY_THROW)->isReadonly();
            Remember();
        }
    }

    QString FileName() const override
    {
        return m_path.isEmpty() ? QStringLiteral("Book1") : QFileInfo(m_path).fileName();
    }

    QString Path() const { return m_path; }

    int WorksheetCount() override
    {
        return Uno(QStringLiteral("Unable to count the worksheets"), [&] {
            return static_cast<int>(Reference<container::XIndexAccess>(m_sheets, UNO_QUERY_THROW)->getCount());
        });
    }

    QString WorksheetName(int n) override
    {
        return Uno(QStringLiteral("Unable to get worksheet %1").arg(n), [&] {
            Reference<container::XIndexAccess> sheets(m_sheets, UNO_QUERY_THROW);
            Reference<container::XNamed> sheet(sheets->getByIndex(n - 1), UNO_QUERY_THROW);
            return FromOUString(sheet->getName());
        });
    }

    Worksheet* OpenWorksheet(const QString& name) override
    {
        for (auto& s : m_open)
            if (s->Name() == name)
                return s.get();
        Reference<sheet::XSpreadsheet> sheet = Uno(QStringLiteral("Unable to get worksheet %1").arg(name), [&] {
            if (!m_sheets->hasByName(ToOUString(name)))
                throw EOleError(QStringLiteral("The workbook %1 has no worksheet named %2").arg(FileName(), name));
            return Reference<sheet::XSpreadsheet>(m_sheets->getByName(ToOUString(name)), UNO_QUERY_THROW);
        });
        m_open.push_back(std::make_unique<LoWorksheet>(sheet, name));
        return m_open.back().get();
    }

    void AddWorksheet(const QString& name) override
    {
        // A text file holds one worksheet; a second would replace the user's data on saving.
        if (!m_path.isEmpty() && IsCsv(m_path))
            throw EOleError(QStringLiteral("The text workbook %1 cannot hold another worksheet").arg(FileName()));
        Uno(QStringLiteral("Unable to add worksheet %1").arg(name), [&] {
            if (name.isEmpty() || m_sheets->hasByName(ToOUString(name)))
                throw EOleError(QStringLiteral("The workbook %1 already has a worksheet named %2").arg(FileName(), name));
            m_sheets->insertNewByName(ToOUString(name), 0);
        });
    }

    void Save() override
    {
        if (m_path.isEmpty())
            throw EOleError(QStringLiteral("The workbook has not been saved under a name yet"));
        FlushSheets();
        if (m_readOnly)
            throw EOleError(QStringLiteral("The workbook %1 is open read-only or locked by another program; it was not saved").arg(m_path));
        const QString key = FileKey(m_path);
        if (SaveGenerations()[key] != m_generation)
            throw EOleError(QStringLiteral("The workbook %1 was saved elsewhere in this program after it was loaded; this copy was not saved").arg(m_path));
        if (!(StampOf(m_path) == m_stamp))
            throw EOleError(QStringLiteral("The workbook %1 was changed by another program after it was loaded; it was not saved").arg(m_path));
        Uno(QStringLiteral("Unable to save %1").arg(m_path), [&] {
            Reference<frame::XStorable> storable(m_doc, UNO_QUERY_THROW);
            if (IsCsv(m_path)) {
                // Written back as the user wrote it: UTF-8, commas, text quoted only where it must be.
                storable->storeToURL(FileUrl(m_path),
                                     Properties({Property("FilterName", Any(rtl::OUString("Text - txt - csv (StarCalc)"))),
                                                 Property("FilterOptions", Any(rtl::OUString("44,34,76,1,,0,false,true,true"))),
                                                 Property("Overwrite", Any(true))}));
            } else {
                storable->store();
            }
        });
        ++SaveGenerations()[key];
        Remember();
    }

    void SaveAs(const QString& path) override
    {
        FlushSheets();
        std::vector<beans::PropertyValue> args = FilterFor(path);
        args.push_back(Property("Overwrite", Any(true)));
        Uno(QStringLiteral("Unable to save %1").arg(path), [&] {
            Reference<frame::XStorable>(m_doc, UNO_QUERY_THROW)->storeAsURL(FileUrl(path), Properties(args));
        });
        m_path = QFileInfo(path).absoluteFilePath();
        m_readOnly = false;
        // Any other copy of this file loaded before now is out of date.
        ++SaveGenerations()[FileKey(m_path)];
        Remember();
    }

    void Close() override; // defined after LoApplication

    // Unloads without saving; true when the office was still there to do it.
    bool Discard()
    {
        m_open.clear();
        try {
            Reference<util::XCloseable>(m_doc, UNO_QUERY_THROW)->close(true);
            return true;
        } catch (const lang::DisposedException&) {
            // The office died with the workbook loaded: its lock file is ours to remove.
            if (!m_path.isEmpty() && !m_readOnly) {
                const QFileInfo info(m_path);
                QFile::remove(info.absolutePath() + QStringLiteral("/.~lock.") + info.fileName() + QLatin1Char('#'));
            }
            return false;
        } catch (const uno::Exception&) {
            try {
                m_doc->dispose();
            } catch (const uno::Exception&) {
            }
            return true;
        }
    }

    LoApplication* owner = nullptr;

private:
    void FlushSheets()
    {
        for (auto& s : m_open)
            s->Flush();
    }

    void Remember()
    {
        m_generation = SaveGenerations()[FileKey(m_path)];
        m_stamp = StampOf(m_path);
    }

    Reference<lang::XComponent> m_doc;
    Reference<sheet::XSpreadsheets> m_sheets;
    QString m_path;
    bool m_readOnly = false;
    int m_generation = 0;
    FileStamp m_stamp;
    std::vector<std::unique_ptr<LoWorksheet>> m_open;
};

class LoApplication : public Application {
public:
    explicit LoApplication(Reference<frame::XDesktop2> desktop) : m_desktop(std::move(desktop)) {}

    ~LoApplication() override { Quit(); }

    // Dialogs never appear in a headless office; nothing to switch.
    void SetDisplayAlerts(bool) override {}

    Workbook* Open(const QString& path) override
    {
        const QFileInfo file(path);
        if (!file.isFile())
            throw EOleError(QStringLiteral("The file %1 does not exist").arg(path));
        // The office opens an empty file as a new workbook; it is no workbook of the user's.
        if (file.size() == 0 && !IsCsv(path))
            throw EOleError(QStringLiteral("The file %1 is empty").arg(path));
        InteractionHandler* handler = new InteractionHandler;
        Reference<task::XInteractionHandler> handlerRef(handler);
        std::vector<beans::PropertyValue> args = FilterFor(path);
        args.push_back(Property("Hidden", Any(true)));
        args.push_back(Property("InteractionHandler", Any(handlerRef)));
        // A workbook is data here: its macros never run and its links are not refreshed.
        args.push_back(Property("MacroExecutionMode", Any(sal_Int16(0))));
        args.push_back(Property("UpdateDocMode", Any(sal_Int16(0))));
        Reference<lang::XComponent> doc = Uno(QStringLiteral("Unable to open %1").arg(path), [&] {
            Reference<frame::XComponentLoader> loader(m_desktop, UNO_QUERY_THROW);
            return loader->loadComponentFromURL(FileUrl(path), "_blank", 0, Properties(args));
        });
        if (!doc.is()) {
            throw EOleError(handler->message.isEmpty()
                                ? QStringLiteral("Unable to open %1").arg(path)
                                : QStringLiteral("Unable to open %1: %2").arg(path, handler->message));
        }
        if (!Reference<sheet::XSpreadsheetDocument>(doc, UNO_QUERY).is()) {
            Reference<util::XCloseable>(doc, UNO_QUERY_THROW)->close(true);
            throw EOleError(QStringLiteral("%1 is not a workbook").arg(path));
        }
        return Adopt(doc, QFileInfo(path).absoluteFilePath());
    }

    Workbook* Add() override
    {
        Reference<lang::XComponent> doc = Uno(QStringLiteral("Unable to create a workbook"), [&] {
            Reference<frame::XComponentLoader> loader(m_desktop, UNO_QUERY_THROW);
            return loader->loadComponentFromURL("private:factory/scalc", "_blank", 0,
                                                Properties({Property("Hidden", Any(true))}));
        });
        if (!doc.is())
            throw EOleError(QStringLiteral("Unable to create a workbook"));
        return Adopt(doc, QString());
    }

    Workbook* WorkbookByName(const QString& fileName) override
    {
        for (auto& b : m_books)
            if (b->FileName().compare(fileName, Qt::CaseInsensitive) == 0)
                return b.get();
        throw EOleError(QStringLiteral("No workbook named %1 is open").arg(fileName));
    }

    Workbook* WorkbookByIndex(int n) override
    {
        if (n < 1 || n > static_cast<int>(m_books.size()))
            throw EOleError(QStringLiteral("No workbook number %1 is open").arg(n));
        return m_books[n - 1].get();
    }

    void Quit() override
    {
        for (auto& b : m_books)
            b->Discard();
        m_books.clear();
    }

    void Remove(LoWorkbook* book)
    {
        for (auto it = m_books.begin(); it != m_books.end(); ++it) {
            if (it->get() == book) {
                m_books.erase(it);
                return;
            }
        }
    }

private:
    Workbook* Adopt(const Reference<lang::XComponent>& doc, const QString& path)
    {
        try {
            m_books.push_back(std::make_unique<LoWorkbook>(doc, path));
        } catch (...) {
            try {
                Reference<util::XCloseable>(doc, UNO_QUERY_THROW)->close(true);
            } catch (const uno::Exception&) {
            }
            throw;
        }
        m_books.back()->owner = this;
        return m_books.back().get();
    }

    Reference<frame::XDesktop2> m_desktop;
    std::vector<std::unique_ptr<LoWorkbook>> m_books;
};

void LoWorkbook::Close()
{
    const bool alive = Discard();
    LoApplication* app = owner;
    app->Remove(this); // deletes this
    if (!alive)
        throw EOleError(QStringLiteral("Unable to close the workbook: the office ended unexpectedly"));
}

} // namespace

std::unique_ptr<Application> CreateLibreOfficeApplication()
{
    return std::make_unique<LoApplication>(OfficeProcess::Instance().Desktop());
}

void ShutdownOffice()
{
    OfficeProcess::Instance().Shutdown();
}

OfficeInfo CurrentOfficeInfo()
{
    OfficeProcess& p = OfficeProcess::Instance();
    return {p.LauncherPid(), p.ProfileDir(), p.PipeName(), p.LastStartTime().count()};
}

} // namespace office
