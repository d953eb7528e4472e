/*
 * Keeps one spreadsheet document of the office tied to the file it came from, and writes it back
 * without ever leaving a half-written file. Worksheets handed out are held here and flushed into
 * the document before a save, which stores to a temporary file that then replaces the workbook. A
 * save generation and a file stamp, taken at load and after each save, show whether the file has
 * changed since. The program-wide records in LoadedDocuments must follow every change of path or
 * mode. Closing goes through the owner, which calls Discard and then destroys the object.
 */
#include "office/LoWorkbook.h"

#include "office/FileFormat.h"
#include "office/FileWorksheets.h"
#include "office/LoadedDocuments.h"
#include "office/LockFiles.h"
#include "office/OfficeProcess.h"
#include "office/SaveDiagnosis.h"
#include "office/UnoCall.h"
#include "office/UnoText.h"
#include "toolkit/FileReplacement.h"

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/task/ErrorCodeIOException.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XNumberFormats.hpp>
#include <com/sun/star/util/XNumberFormatsSupplier.hpp>
#include <com/sun/star/util/XProtectable.hpp>

#include <QFileInfo>

#include <vector>

using namespace com::sun::star;
using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;

namespace office {

namespace {

// A file deleted after loading gives the empty stamp, which no longer matches the one taken while
// it existed. The QFileInfo is made anew on each call because one that is kept may answer from its
// cache.
FileStamp StampOf(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    return {info.lastModified(), info.size()};
}

} // namespace

// The office calls that can throw come before the registrations: a constructor that throws gets no
// destructor call, so a mark made earlier would stay behind. Closing the document is then left to
// the caller.
LoWorkbook::LoWorkbook(Reference<lang::XComponent> doc, QString path, OpenMode mode, WorkbookOwner& owner)
    : m_doc(std::move(doc)), m_path(std::move(path)), m_mode(mode), m_owner(owner)
{
    m_sheets = Uno(QStringLiteral("Unable to read the workbook"), [&] {
        Reference<sheet::XSpreadsheetDocument> spreadsheet(m_doc, UNO_QUERY_THROW);
        return spreadsheet->getSheets();
    });
    if (!m_path.isEmpty()) {
        m_readOnly = Uno(QStringLiteral("Unable to read the workbook"),
                         [&] { return Reference<frame::XStorable>(m_doc, UNO_QUERY_THROW)->isReadonly(); });
        Remember();
    }
    // Open holds its own mark on the same path until it returns. Marks are counted (Loaded gives a
    // multiset), so this one outlasts it.
    LoadedDocuments::MarkLoaded(m_path, true);
    RememberWritableLoad();
    // A lock is recognised by the profile of the office that wrote it. Discard may run after that
    // office has died and another has started, so the profile is noted now.
    m_profile = OfficeProcess::Instance().ProfileDir();
}

// After Discard the writable load is already forgotten and the second call does nothing. The
// document is not closed here; the owner calls Discard before it drops the object.
LoWorkbook::~LoWorkbook()
{
    LoadedDocuments::MarkLoaded(m_path, false);
    ForgetWritableLoad();
}

QString LoWorkbook::FileName() const
{
    return m_path.isEmpty() ? QStringLiteral("Book1") : QFileInfo(m_path).fileName();
}

int LoWorkbook::WorksheetCount()
{
    return Uno(QStringLiteral("Unable to count the worksheets"), [&] {
        return static_cast<int>(Reference<container::XIndexAccess>(m_sheets, UNO_QUERY_THROW)->getCount());
    });
}

// Worksheets count from 1 here and from 0 in the office: n = 1 reads index 0. An n outside 1 to
// WorksheetCount makes getByIndex throw.
QString LoWorkbook::WorksheetName(int n)
{
    return Uno(QStringLiteral("Unable to get worksheet %1").arg(n), [&] {
        Reference<container::XIndexAccess> sheets(m_sheets, UNO_QUERY_THROW);
        Reference<container::XNamed> sheet(sheets->getByIndex(n - 1), UNO_QUERY_THROW);
        return FromOUString(sheet->getName());
    });
}

// The worksheet stays owned by this workbook and the pointer holds until Discard. Asking again for
// the same name returns the same object, so there are never two with separate unflushed changes.
Worksheet* LoWorkbook::OpenWorksheet(const QString& name)
{
    for (auto& s : m_open)
        if (s->Name() == name)
            return s.get();
    Reference<sheet::XSpreadsheet> sheet = Uno(QStringLiteral("Unable to get worksheet %1").arg(name), [&] {
        if (!m_sheets->hasByName(ToOUString(name))) {
            // Listed in the file, it was dropped or renamed by the office's import.
            if (!m_path.isEmpty() && !IsCsv(m_path) && FileWorksheets(m_path).Names.contains(name))
                throw EOleError(QStringLiteral("The workbook %1 has no worksheet named %2 that the office can load: "
                                               "its file lists one, but the office drops or renames a worksheet of "
                                               "such a name")
                                    .arg(FileName(), name));
            throw EOleError(QStringLiteral("The workbook %1 has no worksheet named %2").arg(FileName(), name));
        }
        return Reference<sheet::XSpreadsheet>(m_sheets->getByName(ToOUString(name)), UNO_QUERY_THROW);
    });
    const Reference<util::XNumberFormats> formats = Uno(QStringLiteral("Unable to get worksheet %1").arg(name), [&] {
        return Reference<util::XNumberFormatsSupplier>(m_doc, UNO_QUERY_THROW)->getNumberFormats();
    });
    m_open.push_back(std::make_unique<LoWorksheet>(sheet, name, formats));
    return m_open.back().get();
}

void LoWorkbook::AddWorksheet(const QString& name)
{
    const QString what = QStringLiteral("Unable to add worksheet %1 to %2").arg(name, FileName());
    // A text file holds one worksheet; a second would replace the user's data on saving.
    if (!m_path.isEmpty() && IsCsv(m_path))
        throw Failure(what, QStringLiteral("a text (.csv) file holds one worksheet only"));
    if (m_mode == OpenMode::ReadOnly)
        throw Failure(what, QStringLiteral("the workbook was opened for reading only"));
    Uno(what, [&] {
        if (Reference<util::XProtectable>(m_doc, UNO_QUERY_THROW)->isProtected())
            throw Failure(what, QStringLiteral("the workbook is protected: no worksheet can be added"));
        if (name.isEmpty() || m_sheets->hasByName(ToOUString(name)))
            throw EOleError(QStringLiteral("The workbook %1 already has a worksheet named %2").arg(FileName(), name));
        // Position 0 puts the new worksheet first, so the numbers of the others move up: what
        // WorksheetName(1) named before is now number 2. The file gets it only with the next save.
        m_sheets->insertNewByName(ToOUString(name), 0);
    });
}

// Everything that can refuse the save comes before the first byte is written. The remembered
// generation and stamp change only after the commit, so a failed save can be tried again.
void LoWorkbook::Save()
{
    if (m_path.isEmpty())
        throw EOleError(QStringLiteral("The workbook has not been saved under a name yet"));
    const QString what = QStringLiteral("Unable to save %1").arg(m_path);
    if (m_mode == OpenMode::ReadOnly)
        throw Failure(what, QStringLiteral("the workbook was opened for reading only"));
    // m_mode is what the caller asked for, m_readOnly what the office reported. The cause is
    // looked up only now and may have gone since, hence the general wording as fallback.
    if (m_readOnly) {
        const QString problem = WriteProblem(m_path, 0);
        throw Failure(what, problem.isEmpty() ? QStringLiteral("the office opened it for reading only") : problem);
    }
    // The store writes the office's document, so changes still held by the worksheets must reach
    // it first.
    FlushSheets();
    const QString key = FileKey(m_path);
    // Two copies loaded at generation 4 show the need: once the first is saved the generation has
    // moved on, the second still holds 4, and saving it would undo the first one's changes. Tested
    // before the stamp, which such a save changes too, so that the message names the right cause.
    if (LoadedDocuments::SaveGeneration(key) != m_generation)
        throw EOleError(QStringLiteral("The workbook %1 was saved elsewhere in this program after it was loaded; this copy was not saved").arg(m_path));
    if (!(StampOf(m_path) == m_stamp))
        throw EOleError(QStringLiteral("The workbook %1 was changed by another program after it was loaded; it was not saved").arg(m_path));
    if (const QString problem = WriteProblem(m_path, 0); !problem.isEmpty())
        throw Failure(what, problem);
    // The office drops or renames a worksheet whose name it does not take;
    // such a file is never saved.
    QStringList loaded;
    for (int n = 1, count = WorksheetCount(); n <= count; ++n)
        loaded << WorksheetName(n);
    if (const QString problem = LostWorksheetProblem(m_path, loaded); !problem.isEmpty())
        throw Failure(what, problem);
    // A lock file the failed save leaves behind (an empty one on a full
    // disk) is taken away when the workbook is closed (Discard).
    OfficeProcess::Instance().NoteWorkbookFolder(m_path);
    // Written whole beside the workbook in its own format, then put in
    // its place: until then the file stays as it was.
    TFileReplacement replacement(m_path);
    const QString temporary = replacement.Temporary();
    // Needs a name to live until the method returns; an unnamed object would end with this
    // statement, before the store.
    const SavedCopy copy(temporary);
    Uno(what, [&] {
        try {
            Reference<frame::XStorable> storable(m_doc, UNO_QUERY_THROW);
            std::vector<beans::PropertyValue> args;
            if (IsCsv(m_path)) {
                // Written back as the user wrote it: UTF-8, commas, text quoted only where it must be.
                args = {Property("FilterName", Any(rtl::OUString("Text - txt - csv (StarCalc)"))),
                        Property("FilterOptions", Any(rtl::OUString("44,34,76,1,,0,false,true,true")))};
            } else {
                args = {Property("FilterName", Any(LoadedFilter()))};
            }
            args.push_back(Property("Overwrite", Any(true)));
            storable->storeToURL(FileUrl(temporary), Properties(args));
        } catch (const task::ErrorCodeIOException& e) {
            // The specific exceptions must be caught before uno::Exception, their base, or the
            // error code would be lost. A disposed document means the office is gone, so that
            // exception passes on unchanged instead of being explained as a problem of the file.
            throw Failure(what, SaveProblem(m_path, static_cast<sal_uInt32>(e.ErrCode), m_profile));
        } catch (const lang::DisposedException&) {
            throw;
        } catch (const uno::Exception&) {
            throw Failure(what, SaveProblem(m_path, 0, m_profile));
        }
    });
    try {
        replacement.Commit();
    } catch (const EInOutError& e) {
        throw Failure(what, e.Message());
    }
    // Counted first, then remembered: in the other order this workbook would hold the old
    // generation and its own next save would be refused.
    LoadedDocuments::CountSave(key);
    Remember();
}

// Neither the generation, the stamp nor the mode is tested, so a workbook opened for reading only
// can be saved under another name and is writable from then on. Path, mode and filter change only
// after the commit; a failure leaves the workbook tied to its former file.
void LoWorkbook::SaveAs(const QString& path)
{
    FlushSheets();
    const QString what = QStringLiteral("Unable to save %1").arg(path);
    if (const QString problem = WriteProblem(path, 0); !problem.isEmpty())
        throw Failure(what, problem);
    std::vector<beans::PropertyValue> args = FilterFor(path);
    args.push_back(Property("Overwrite", Any(true)));
    // Asked before the store, since afterwards a lock that was already there could not be told
    // from one this save caused.
    const bool lockBefore = QFileInfo::exists(LockFileOf(path));
    OfficeProcess::Instance().NoteWorkbookFolder(path);
    // Whole or not at all: written beside the file, then put in its place.
    TFileReplacement replacement(path);
    const QString temporary = replacement.Temporary();
    const SavedCopy copy(temporary);
    Uno(what, [&] {
        try {
            Reference<frame::XStorable>(m_doc, UNO_QUERY_THROW)->storeToURL(FileUrl(temporary), Properties(args));
        } catch (const task::ErrorCodeIOException& e) {
            const QString problem = SaveProblem(path, static_cast<sal_uInt32>(e.ErrCode), QString());
            // The lock the office made for the new file (empty on a full disk) stays otherwise.
            if (!lockBefore)
                RemoveOwnLeftoverLock(path, OfficeProcess::Instance().ProfileDir());
            throw Failure(what, problem);
        } catch (const lang::DisposedException&) {
            throw;
        } catch (const uno::Exception&) {
            const QString problem = SaveProblem(path, 0, QString());
            if (!lockBefore)
                RemoveOwnLeftoverLock(path, OfficeProcess::Instance().ProfileDir());
            throw Failure(what, problem);
        }
    });
    try {
        replacement.Commit();
    } catch (const EInOutError& e) {
        throw Failure(what, e.Message());
    }
    // The document's own arguments still name the filter it was loaded with. After an .ods is
    // saved as .xlsx, this makes the next Save write .xlsx again. It relies on FilterFor putting
    // the filter name first.
    args.front().Value >>= m_savedFilter;
    LoadedDocuments::MarkLoaded(m_path, false);
    // The old registration has to go before the new one: RememberWritableLoad does nothing while a
    // key is held, or while the mode is still read-only.
    ForgetWritableLoad();
    m_path = QFileInfo(path).absoluteFilePath();
    m_mode = OpenMode::ReadWrite;
    LoadedDocuments::MarkLoaded(m_path, true);
    RememberWritableLoad();
    m_profile = OfficeProcess::Instance().ProfileDir();
    m_readOnly = false;
    // Any other copy of this file loaded before now is out of date.
    LoadedDocuments::CountSave(FileKey(m_path));
    Remember();
}

// The same two tests that make Save refuse, without throwing. A workbook that has no file yet is
// never out of date.
bool LoWorkbook::OutOfDate()
{
    if (m_path.isEmpty())
        return false;
    return LoadedDocuments::SaveGeneration(FileKey(m_path)) != m_generation || !(StampOf(m_path) == m_stamp);
}

void LoWorkbook::Close()
{
    // The owner destroys this object during the call, so no member may be touched afterwards, and
    // the caller's pointers to the workbook and its worksheets end here.
    m_owner.CloseWorkbook(*this);
}

// Unsaved changes are dropped: the worksheets go without a flush. Returns false when the office
// had died, which CloseWorkbook reports only after it has removed the workbook from its list.
bool LoWorkbook::Discard()
{
    m_open.clear();
    bool alive = true;
    CallWatch watch; // a frozen office is ended, which the close then meets as its death
    try {
        // With true, whoever vetoes the close takes over the duty to close the document later.
        // Disposing is the last resort, and its failure is ignored so that the cleanup below still
        // runs.
        Reference<util::XCloseable>(m_doc, UNO_QUERY_THROW)->close(true);
    } catch (const lang::DisposedException&) {
        // The office died with the workbook loaded: its lock file is ours to remove.
        alive = false;
    } catch (const uno::Exception&) {
        try {
            m_doc->dispose();
        } catch (const uno::Exception&) {
        }
    }
    // Only a writable load can have left a lock of ours, and the answer is true just once per
    // registration, so a repeated call removes nothing. It follows the close, which gives a living
    // office the chance to remove its lock itself.
    if (ForgetWritableLoad())
        RemoveOwnLeftoverLock(m_path, m_profile);
    return alive;
}

// The filter of the last SaveAs comes first, then the one the document was loaded with, and last
// the one the file's name suggests.
rtl::OUString LoWorkbook::LoadedFilter()
{
    if (!m_savedFilter.isEmpty())
        return m_savedFilter;
    const Sequence<beans::PropertyValue> args = Reference<frame::XModel>(m_doc, UNO_QUERY_THROW)->getArgs();
    for (const beans::PropertyValue& arg : args) {
        rtl::OUString name;
        if (arg.Name == "FilterName" && (arg.Value >>= name) && !name.isEmpty())
            return name;
    }
    rtl::OUString name;
    FilterFor(m_path).front().Value >>= name;
    return name;
}

void LoWorkbook::FlushSheets()
{
    for (auto& s : m_open)
        s->Flush();
}

void LoWorkbook::Remember()
{
    m_generation = LoadedDocuments::SaveGeneration(FileKey(m_path));
    m_stamp = StampOf(m_path);
}

// At most one registration per workbook. The key is kept rather than worked out again, so that
// exactly what was added is removed even after m_path has changed.
void LoWorkbook::RememberWritableLoad()
{
    if (!m_writableKey.isEmpty() || m_path.isEmpty() || m_mode != OpenMode::ReadWrite)
        return;
    m_writableKey = FileKey(m_path);
    LoadedDocuments::AddWritableLoad(m_writableKey);
}

bool LoWorkbook::ForgetWritableLoad()
{
    if (m_writableKey.isEmpty())
        return false;
    LoadedDocuments::RemoveWritableLoad(m_writableKey);
    m_writableKey.clear();
    return true;
}

} // namespace office
