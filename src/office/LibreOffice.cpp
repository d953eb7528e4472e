#include "office/LibreOffice.h"

#include "office/Leftovers.h"

#include "office/FileFormat.h"
#include "office/LoadInteraction.h"
#include "office/LoWorkbook.h"
#include "office/LoadedDocuments.h"
#include "office/LockFiles.h"
#include "office/OfficeProcess.h"
#include "office/SaveDiagnosis.h"
#include "office/StoredResults.h"
#include "office/UnoCall.h"
#include "office/UnoText.h"
#include "office/WorkbookContainer.h"

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/sheet/XCalculatable.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/task/XInteractionHandler.hpp>

#include <QFileInfo>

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

class LoApplication : public Application, public WorkbookOwner {
public:
    explicit LoApplication(Reference<frame::XDesktop2> desktop) : m_desktop(std::move(desktop)) {}

    ~LoApplication() override { Quit(); }

    // Dialogs never appear in a headless office; nothing to switch.
    void SetDisplayAlerts(bool) override {}

    Workbook* Open(const QString& path, OpenMode mode) override
    {
        const QFileInfo file(path);
        const QString absolute = file.absoluteFilePath();
        const QString what = QStringLiteral("Unable to open %1").arg(path);
        if (!file.isFile())
            throw Failure(what, QStringLiteral("the file does not exist"));
        // The office opens an empty file as a new workbook; it is no workbook of the user's.
        if (file.size() == 0 && !IsCsv(path))
            throw Failure(what, QStringLiteral("the file is empty"));
        const bool writable = mode == OpenMode::ReadWrite;
        // A workbook whose content is another format than its name says is
        // read by its content, but never loaded to be saved: the save would
        // convert it. (.xls names load as Excel 97-2003 only and fail otherwise.)
        if (writable && KindByName(path) != FileKind::Xls)
            if (const QString problem = FormatMismatchProblem(absolute); !problem.isEmpty())
                throw Failure(what, problem);
        // What the office would read cut, from another copy, or into all
        // memory is refused before it sees the file (for reading and writing alike).
        if (KindByName(path) != FileKind::Csv)
            if (const QString problem = ContainerProblem(absolute); !problem.isEmpty())
                throw Failure(what, problem);
        bool lockBefore = false;
        if (writable) {
            // Said before the office is asked: it would load the workbook
            // read-only without a word, and only the save would fail.
            if (const QString problem = WriteProblem(absolute, 0); !problem.isEmpty())
                throw Failure(what, problem);
            RemoveStaleLockOfOurs(absolute);
            lockBefore = QFileInfo::exists(LockFileOf(absolute));
            // So that the lock the office makes goes with it, however the program ends.
            OfficeProcess::Instance().NoteWorkbookFolder(absolute);
        }
        // Known as loaded from the moment the office may lock it.
        LoadedDocuments::MarkLoaded(absolute, true);
        struct Unmark {
            QString path;
            ~Unmark() { LoadedDocuments::MarkLoaded(path, false); }
        } unmark{absolute};
        InteractionHandler* handler = new InteractionHandler(absolute);
        Reference<task::XInteractionHandler> handlerRef(handler);
        std::vector<beans::PropertyValue> args = LoadFilterFor(path);
        args.push_back(Property("Hidden", Any(true)));
        args.push_back(Property("InteractionHandler", Any(handlerRef)));
        // A workbook is data here: its macros never run and its links are not refreshed.
        args.push_back(Property("MacroExecutionMode", Any(sal_Int16(0))));
        args.push_back(Property("UpdateDocMode", Any(sal_Int16(0))));
        // Read-only loads make no lock file and need no write permission.
        if (!writable)
            args.push_back(Property("ReadOnly", Any(true)));
        Reference<lang::XComponent> doc;
        try {
            doc = Uno(what, [&] {
                Reference<frame::XComponentLoader> loader(m_desktop, UNO_QUERY_THROW);
                return loader->loadComponentFromURL(FileUrl(path), "_blank", 0, Properties(args));
            });
        } catch (const EOleError&) {
            // A load the handler refused (a password the office's detection
            // asked for) throws instead of returning nothing: its cause is known.
            if (handler->reason.isEmpty())
                throw;
            if (writable && !lockBefore)
                RemoveOwnLeftoverLock(absolute, OfficeProcess::Instance().ProfileDir());
            throw Failure(what, handler->reason);
        }
        LoadedDocuments::CountLoad(FileKey(absolute));
        if (!doc.is()) {
            if (writable && !lockBefore)
                RemoveOwnLeftoverLock(absolute, OfficeProcess::Instance().ProfileDir());
            throw Failure(what, handler->reason.isEmpty() ? ForeignKind(absolute) : handler->reason);
        }
        if (!Reference<sheet::XSpreadsheetDocument>(doc, UNO_QUERY).is()) {
            CloseDocument(doc);
            throw Failure(what, QStringLiteral("the file is not a workbook"));
        }
        if (writable && Uno(what, [&] { return Reference<frame::XStorable>(doc, UNO_QUERY_THROW)->isReadonly(); })) {
            // Something only the office saw (a lock, the medium) keeps it from saving there.
            CloseDocument(doc);
            const LockEntry lock = ReadLock(absolute);
            QString reason = lock.exists ? LockReason(lock) : WriteProblem(absolute, 0);
            if (reason.isEmpty())
                reason = QStringLiteral("the office can open it for reading only");
            throw Failure(what, reason);
        }
        if (!IsCsv(path)) {
            // The results the workbook holds are kept: a recalculation would
            // turn formulas the office cannot evaluate (a user's own
            // functions, some names) into errors, also in every sheet a save
            // writes back. Loading only marks the formulas for recalculation.
            try {
                Uno(what, [&] {
                    Reference<sheet::XCalculatable>(doc, UNO_QUERY_THROW)->enableAutomaticCalculation(false);
                    // The .xls import drops stored results; an .xlsx may hold
                    // formulas stored without one. An .ods keeps every one, and
                    // calculating there could change them.
                    rtl::OUString filter;
                    args.front().Value >>= filter;
                    if (filter == "MS Excel 97" || filter == "Calc MS Excel 2007 XML")
                        CalculateDroppedResults(doc, writable, filter != "MS Excel 97");
                });
            } catch (...) {
                CloseDocument(doc);
                throw;
            }
        }
        return Adopt(doc, absolute, mode);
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
        return Adopt(doc, QString(), OpenMode::ReadWrite);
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

    void CloseWorkbook(LoWorkbook& book) override
    {
        const bool alive = book.Discard();
        for (auto it = m_books.begin(); it != m_books.end(); ++it) {
            if (it->get() == &book) {
                m_books.erase(it);
                break;
            }
        }
        if (!alive)
            throw EOleError(QStringLiteral("Unable to close the workbook: the office ended unexpectedly"));
    }

private:
    Workbook* Adopt(const Reference<lang::XComponent>& doc, const QString& path, OpenMode mode)
    {
        try {
            m_books.push_back(std::make_unique<LoWorkbook>(doc, path, mode, *this));
        } catch (...) {
            CloseDocument(doc);
            throw;
        }
        return m_books.back().get();
    }

    Reference<frame::XDesktop2> m_desktop;
    std::vector<std::unique_ptr<LoWorkbook>> m_books;
};

} // namespace

std::unique_ptr<Application> CreateLibreOfficeApplication()
{
    return std::make_unique<LoApplication>(OfficeProcess::Instance().Desktop());
}

void PrestartOffice()
{
    OfficeProcess::Instance().Prestart();
}

void SweepEarlierOffices()
{
    SweepLeftovers();
}

void ShutdownOffice()
{
    OfficeProcess::Instance().Shutdown();
}

void EmergencyShutdownOffice()
{
    // Taken first: once the office dies, the failing loads forget their files.
    const std::multiset<QString> loaded = LoadedDocuments::Loaded();
    OfficeProcess::Instance().EmergencyStop();
    for (const QString& path : loaded)
        RemoveStaleLockOfOurs(path);
}

OfficeInfo CurrentOfficeInfo()
{
    OfficeProcess& p = OfficeProcess::Instance();
    return {p.OfficePid(), p.ProfileDir(), p.PipeName(), p.LastStartTime().count(), p.Starts()};
}

} // namespace office

