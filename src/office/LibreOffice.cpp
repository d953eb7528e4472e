#include "office/LibreOffice.h"

#include "office/OfficeProcess.h"
#include "office/ProcFs.h"
#include "office/UnoText.h"
#include "toolkit/FileReplacement.h"
#include "toolkit/NumberText.h"

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/FormulaLanguage.hpp>
#include <com/sun/star/sheet/FormulaMapGroup.hpp>
#include <com/sun/star/sheet/XCalculatable.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XCellFormatRangesSupplier.hpp>
#include <com/sun/star/sheet/XCellRangeFormula.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XFormulaOpCodeMapper.hpp>
#include <com/sun/star/sheet/XFormulaQuery.hpp>
#include <com/sun/star/sheet/XSheetCellCursor.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/sheet/XUsedAreaCursor.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/table/XColumnRowRange.hpp>
#include <com/sun/star/table/XTableRows.hpp>
#include <com/sun/star/task/ErrorCodeIOException.hpp>
#include <com/sun/star/task/ErrorCodeRequest.hpp>
#include <com/sun/star/task/XInteractionAbort.hpp>
#include <com/sun/star/task/XInteractionApprove.hpp>
#include <com/sun/star/task/XInteractionHandler.hpp>
#include <com/sun/star/task/XInteractionRequest.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/ucb/InteractiveIOException.hpp>
#include <com/sun/star/util/NumberFormat.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XNumberFormats.hpp>
#include <com/sun/star/util/XNumberFormatsSupplier.hpp>
#include <com/sun/star/util/XProtectable.hpp>
#include <cppuhelper/implbase1.hxx>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>
#include <sys/statvfs.h>
#include <unistd.h>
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

EOleError Translate(const QString& what, const uno::Exception&)
{
    // The office's own texts name its source files and error codes, which
    // tell the user nothing: where a cause is known, the call site says it.
    return EOleError(what);
}

// Runs a block of UNO calls and turns the office's exceptions into ours.
template <typename F>
auto Uno(const QString& what, F&& f) -> decltype(f())
{
    CallWatch watch; // a frozen office is ended, and the call fails
    try {
        return f();
    } catch (const lang::DisposedException&) {
        watch.Failed(what);
        throw EOleError(QStringLiteral("%1: the office ended unexpectedly").arg(what));
    } catch (const uno::Exception& e) {
        watch.Failed(what);
        throw Translate(what, e);
    }
}

// Unloads a document that is being given up; a frozen office is ended
// rather than waited for, and an office already gone has nothing to unload.
void CloseDocument(const Reference<lang::XComponent>& doc)
{
    CallWatch watch;
    try {
        Reference<util::XCloseable>(doc, UNO_QUERY_THROW)->close(true);
    } catch (const uno::Exception&) {
        try {
            watch.Failed(QString());
        } catch (const EOleError&) {
        }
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
    // Percent-encoded: a blank, "#", "%" or "?" in a name is part of the path, never URL syntax.
    return ToOUString(QString::fromLatin1(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded()));
}

EOleError Failure(const QString& what, const QString& reason)
{
    return EOleError(reason.isEmpty() ? what : QStringLiteral("%1: %2").arg(what, reason), reason);
}

// What a file the office could not load as an .xls workbook is instead, by
// its first bytes, when it is a kind users mistake for one (a workbook saved
// in a newer format, a web page or a text export named .xls); "" otherwise.
QString ForeignKind(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = file.read(64 * 1024);
    if (head.isEmpty())
        return QStringLiteral("the file is empty");
    if (head.startsWith("PK\x03\x04")) {
        if (head.contains("application/vnd.oasis.opendocument.spreadsheet"))
            return QStringLiteral("the file is an OpenDocument spreadsheet (.ods), not an .xls workbook");
        if (head.contains("xl/"))
            return QStringLiteral("the file is an Excel 2007 or later workbook (.xlsx), not an .xls workbook");
        return {};
    }
    if (head.contains('\0'))
        return {};
    const QByteArray lower = head.toLower();
    if (lower.contains("<html") || lower.contains("<table") || lower.contains("<!doctype html"))
        return QStringLiteral("the file is a web page (HTML), not an .xls workbook");
    if (head.contains('\t'))
        return QStringLiteral("the file is tab-separated text, not an .xls workbook");
    return {};
}

// Where the office keeps the lock file of a workbook it has loaded.
QString LockFileOf(const QString& path)
{
    const QFileInfo file(path);
    return file.absolutePath() + QStringLiteral("/.~lock.") + file.fileName() + QLatin1Char('#');
}

// A lock file's entry: "name,login,host,date,profile URL;" with "\" escaping
// the separators; empty or unreadable entries name no one.
struct LockEntry {
    QString path;
    bool exists = false;
    QString name, login, host, date, profileUrl;

    bool NamesSomeone() const { return !name.isEmpty() || !login.isEmpty(); }
    QString ProfileDir() const { return profileUrl.isEmpty() ? QString() : QDir::cleanPath(QUrl(profileUrl).toLocalFile()); }
};

LockEntry ReadLock(const QString& workbook)
{
    LockEntry lock;
    lock.path = LockFileOf(workbook);
    QFile file(lock.path);
    lock.exists = file.exists();
    if (!file.open(QIODevice::ReadOnly))
        return lock;
    const QString text = QString::fromUtf8(file.read(8192));
    QStringList fields{QString()};
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\') && i + 1 < text.size())
            fields.last() += text.at(++i);
        else if (c == QLatin1Char(','))
            fields.append(QString());
        else if (c == QLatin1Char(';'))
            break;
        else if (c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            fields.last() += c;
    }
    if (fields.size() >= 5) {
        lock.name = fields[0].trimmed();
        lock.login = fields[1].trimmed();
        lock.host = fields[2].trimmed();
        lock.date = fields[3].trimmed();
        lock.profileUrl = fields[4].trimmed();
    }
    return lock;
}

QString LockReason(const LockEntry& lock)
{
    if (!lock.NamesSomeone())
        return QStringLiteral("the workbook is locked: its lock file %1 names no owner").arg(lock.path);
    QString owner = lock.name.isEmpty() ? lock.login : lock.name;
    if (!lock.host.isEmpty())
        owner += QStringLiteral(" on %1").arg(lock.host);
    if (!lock.date.isEmpty())
        owner += QStringLiteral(" since %1").arg(lock.date);
    return QStringLiteral("the workbook is locked by %1 (lock file %2)").arg(owner, lock.path);
}

// A lock whose office provably ended on this machine: its profile is gone,
// or no running process uses that profile. Anyone else's lock stands.
bool IsStale(const LockEntry& lock)
{
    if (!lock.exists || lock.host != QSysInfo::machineHostName())
        return false;
    const QString profile = lock.ProfileDir();
    // The office this program runs is alive, however it was started.
    const QString running = OfficeProcess::Instance().ProfileDir();
    if (profile.isEmpty() || (!running.isEmpty() && profile == QDir::cleanPath(running)))
        return false;
    return !procfs::ProfileInUse(profile);
}

// A lock file beside a workbook, left by an office that has ended (a killed
// run of ours, a crashed office of the user's on this machine), would stop
// the workbook from ever being written again; it is removed. A lock of a
// live office, or of another machine, stays.
void RemoveStaleLockOfOurs(const QString& path)
{
    const LockEntry lock = ReadLock(path);
    if (IsStale(lock))
        QFile::remove(lock.path);
}

// Why nothing can be written beside `path`, or "" when nothing that we can
// see stands in the way. `spaceNeeded` bytes at least must be free.
QString WriteProblem(const QString& path, qint64 spaceNeeded)
{
    const QString folder = QFileInfo(path).absolutePath();
    const QByteArray nativeFolder = QFile::encodeName(folder);
    struct statvfs fs {};
    const bool haveFs = statvfs(nativeFolder.constData(), &fs) == 0;
    if (haveFs && (fs.f_flag & ST_RDONLY))
        return QStringLiteral("the folder %1 is on a read-only disk").arg(folder);
    if (access(nativeFolder.constData(), W_OK) != 0)
        return errno == EROFS ? QStringLiteral("the folder %1 is on a read-only disk").arg(folder)
                              : QStringLiteral("there is no permission to write in the folder %1").arg(folder);
    if (QFileInfo::exists(path) && access(QFile::encodeName(path).constData(), W_OK) != 0)
        return QStringLiteral("the file is read-only");
    if (haveFs && qint64(fs.f_bavail) * qint64(fs.f_frsize) < spaceNeeded)
        return QStringLiteral("the disk holding the folder %1 is full").arg(folder);
    return {};
}

// What a failed save most likely met: the office's error class where it is
// plain, else what the folder and the lock file show.
QString SaveProblem(const QString& path, sal_uInt32 errorCode, const QString& ourProfile)
{
    // An error code's class lies in bits 8 to 12.
    const sal_uInt32 errorClass = (errorCode >> 8) & 0x1f;
    if (errorClass == 9) // space
        return QStringLiteral("the disk holding the folder %1 is full").arg(QFileInfo(path).absolutePath());
    if (errorClass == 7) // locking
        return LockReason(ReadLock(path));
    // Less than a megabyte, or less than the workbook, left after a failed save: the disk is full.
    if (const QString problem = WriteProblem(path, std::max<qint64>(QFileInfo(path).size(), 1 << 20)); !problem.isEmpty())
        return problem;
    // The office checks the lock again before it writes.
    const LockEntry lock = ReadLock(path);
    if (lock.exists && (ourProfile.isEmpty() || lock.ProfileDir() != QDir::cleanPath(ourProfile)))
        return LockReason(lock);
    if (errorClass == 5) // access
        return QStringLiteral("there is no permission to write the file");
    return {};
}

// The files loaded right now, so that an emergency stop can take their lock
// files away once the office is gone.
std::mutex g_loadedMutex;
std::multiset<QString> g_loaded;

void MarkLoaded(const QString& path, bool loaded)
{
    if (path.isEmpty())
        return;
    std::lock_guard<std::mutex> lock(g_loadedMutex);
    if (loaded) {
        g_loaded.insert(path);
    } else {
        const auto it = g_loaded.find(path);
        if (it != g_loaded.end())
            g_loaded.erase(it);
    }
}

QString FileKey(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

// The workbooks loaded for writing, each as often as it is loaded: the lock
// file they share belongs to the office until the last one is closed.
std::multiset<QString>& WritableLoads()
{
    static std::multiset<QString> loads;
    return loads;
}

// Takes away a lock file that one of our loads for writing left: empty (what
// a full disk leaves) or naming our office's profile, once no load of ours
// holds the workbook any more. A lock naming anyone else stays.
void RemoveOwnLeftoverLock(const QString& path, const QString& ourProfile)
{
    if (WritableLoads().count(FileKey(path)) > 0)
        return;
    const LockEntry lock = ReadLock(path);
    if (!lock.exists)
        return;
    const bool empty = QFileInfo(lock.path).size() == 0;
    const bool ours = !ourProfile.isEmpty() && lock.ProfileDir() == QDir::cleanPath(ourProfile);
    if (empty || ours)
        QFile::remove(lock.path);
}

// The temporary file a save writes beside a workbook: known as loaded while
// the office writes it, so that an emergency stop takes its lock file away,
// and its lock (an empty one on a full disk) goes however the save ends.
class SavedCopy {
public:
    explicit SavedCopy(QString path) : m_path(std::move(path)) { MarkLoaded(m_path, true); }
    ~SavedCopy()
    {
        MarkLoaded(m_path, false);
        RemoveOwnLeftoverLock(m_path, OfficeProcess::Instance().ProfileDir());
    }
    SavedCopy(const SavedCopy&) = delete;
    SavedCopy& operator=(const SavedCopy&) = delete;

private:
    QString m_path;
};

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

// Answers the office's questions while loading. Warnings are accepted;
// anything else aborts the load, and the first cause the user can act on is
// kept: a lock (whose file names the owner), a lock file that cannot be
// made, a password, an I/O error. A load only for reading meets no lock.
class InteractionHandler : public cppu::WeakImplHelper1<task::XInteractionHandler> {
public:
    explicit InteractionHandler(QString path) : m_path(std::move(path)) {}

    void SAL_CALL handle(const Reference<task::XInteractionRequest>& request) override
    {
        const Any what = request->getRequest();
        const QString type = FromOUString(what.getValueTypeName());
        bool approve = false;
        QString cause;
        task::ErrorCodeRequest code;
        ucb::InteractiveIOException io;
        if (type == QLatin1String("com.sun.star.document.LockedDocumentRequest")
            || type == QLatin1String("com.sun.star.document.OwnLockOnDocumentRequest")
            || type == QLatin1String("com.sun.star.document.LockFileCorruptRequest")) {
            cause = LockReason(ReadLock(m_path));
        } else if (type == QLatin1String("com.sun.star.document.LockFileIgnoreRequest")) {
            cause = WriteProblem(m_path, 1 << 16);
            if (cause.isEmpty())
                cause = QStringLiteral("its lock file %1 cannot be created").arg(LockFileOf(m_path));
        } else if (type.contains(QLatin1String("PasswordRequest"))) {
            cause = QStringLiteral("the workbook is protected by a password");
        } else if (what >>= io) {
            cause = IoReason(io.Code);
        } else if (what >>= code) {
            approve = (static_cast<sal_uInt32>(code.ErrCode) & 0x80000000u) != 0; // a warning
            if (!approve)
                cause = ErrorCodeReason(static_cast<sal_uInt32>(code.ErrCode));
        }
        if (reason.isEmpty())
            reason = cause;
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

    QString reason;

private:
    QString IoReason(ucb::IOErrorCode code) const
    {
        switch (code) {
        case ucb::IOErrorCode_ACCESS_DENIED:
            return QStringLiteral("there is no permission to read the file");
        case ucb::IOErrorCode_LOCKING_VIOLATION:
            return LockReason(ReadLock(m_path));
        case ucb::IOErrorCode_OUT_OF_DISK_SPACE:
            return QStringLiteral("the disk holding the folder %1 is full").arg(QFileInfo(m_path).absolutePath());
        case ucb::IOErrorCode_WRITE_PROTECTED:
            return WriteProblem(m_path, 0);
        case ucb::IOErrorCode_NOT_EXISTING:
        case ucb::IOErrorCode_NOT_EXISTING_PATH:
            return QStringLiteral("the file does not exist");
        default:
            return {};
        }
    }

    QString ErrorCodeReason(sal_uInt32 errorCode) const
    {
        switch ((errorCode >> 8) & 0x1f) {
        case 3: // not there
            return QStringLiteral("the file does not exist");
        case 5: // access
            return QStringLiteral("there is no permission to read the file");
        case 7: // locking
            return LockReason(ReadLock(m_path));
        default:
            // An abort we chose, a format the office cannot read: the load failed, no more to say.
            return {};
        }
    }

    QString m_path;
};

// The names of the functions the office can calculate, as its formulas
// spell them (add-in functions by their programmatic names).
std::set<QString> KnownFunctions(const Reference<lang::XComponent>& doc)
{
    Reference<sheet::XFormulaOpCodeMapper> mapper(
        Reference<lang::XMultiServiceFactory>(doc, UNO_QUERY_THROW)->createInstance("com.sun.star.sheet.FormulaOpCodeMapper"),
        UNO_QUERY_THROW);
    std::set<QString> names;
    for (const sheet::FormulaOpCodeMapEntry& entry :
         mapper->getAvailableMappings(sheet::FormulaLanguage::API, sheet::FormulaMapGroup::FUNCTIONS))
        names.insert(FromOUString(entry.Name).toUpper());
    return names;
}

// Whether a formula calls a function the office does not have (a user's own,
// from an add-in or a macro): the names written before an opening
// parenthesis, outside texts and quoted sheet names.
bool CallsUnknownFunction(const QString& formula, const std::set<QString>& known)
{
    QString name;
    QChar quote;
    for (const QChar c : formula) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
            name.clear();
        } else if (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('.')) {
            name += c;
        } else {
            if (c == QLatin1Char('(') && !name.isEmpty() && !known.count(name.toUpper()))
                return true;
            name.clear();
        }
    }
    return false;
}

// Whether a formula may give a truth value: it compares, or calls a function
// of truth values (TRUE, AND, ISNUMBER and the like), outside its texts.
bool MayGiveTruthValue(const QString& formula)
{
    static const QStringList functions = {QStringLiteral("TRUE"), QStringLiteral("FALSE"), QStringLiteral("AND"),
                                          QStringLiteral("OR"),   QStringLiteral("NOT"),   QStringLiteral("XOR"),
                                          QStringLiteral("EXACT")};
    QString name;
    bool inText = false;
    for (qsizetype i = 1; i < formula.size(); ++i) {
        const QChar c = formula.at(i);
        if (c == QLatin1Char('"')) {
            inText = !inText;
            name.clear();
            continue;
        }
        if (inText)
            continue;
        if (c == QLatin1Char('=') || c == QLatin1Char('<') || c == QLatin1Char('>'))
            return true;
        if (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('.')) {
            name += c.toUpper();
            continue;
        }
        if (c == QLatin1Char('(') && (functions.contains(name) || name.startsWith(QLatin1String("IS"))))
            return true;
        name.clear();
    }
    return false;
}

// The office's .xls import keeps the result stored with a formula only when
// it is a number: a text, an empty text, an error or a truth value is
// dropped, and with automatic calculation off the cell reads, and saves, as
// 0. Every formula cell that reads 0 is therefore calculated once, right
// after loading (a stored 0 comes out the same). A formula that calls a
// function the office does not have, or depends on one, is left alone: it
// keeps the number it holds. `writable`: the workbook may be saved.
void CalculateDroppedResults(const Reference<lang::XComponent>& doc, bool writable)
{
    struct Cell {
        sal_Int16 sheet;
        sal_Int32 column, row;
        rtl::OUString formula;
    };
    std::vector<Cell> zeros;
    std::set<std::tuple<sal_Int16, sal_Int32, sal_Int32>> unknown;
    std::optional<std::set<QString>> known;
    Reference<container::XIndexAccess> sheets(Reference<sheet::XSpreadsheetDocument>(doc, UNO_QUERY_THROW)->getSheets(), UNO_QUERY_THROW);
    std::vector<Reference<sheet::XSpreadsheet>> sheetList;
    for (sal_Int32 i = 0; i < sheets->getCount(); ++i) {
        Reference<sheet::XSpreadsheet> sheet(sheets->getByIndex(i), UNO_QUERY_THROW);
        sheetList.push_back(sheet);
        const Reference<sheet::XSheetCellRanges> formulas =
            Reference<sheet::XCellRangesQuery>(sheet, UNO_QUERY_THROW)->queryContentCells(sheet::CellFlags::FORMULA);
        for (const table::CellRangeAddress& a : formulas->getRangeAddresses()) {
            Reference<table::XCellRange> range = sheet->getCellRangeByPosition(a.StartColumn, a.StartRow, a.EndColumn, a.EndRow);
            const Sequence<Sequence<Any>> values = Reference<sheet::XCellRangeData>(range, UNO_QUERY_THROW)->getDataArray();
            const Sequence<Sequence<rtl::OUString>> texts = Reference<sheet::XCellRangeFormula>(range, UNO_QUERY_THROW)->getFormulaArray();
            for (sal_Int32 r = 0; r < values.getLength() && r < texts.getLength(); ++r) {
                for (sal_Int32 c = 0; c < values[r].getLength() && c < texts[r].getLength(); ++c) {
                    const QString formula = FromOUString(texts[r][c]);
                    if (!formula.startsWith(QLatin1Char('=')))
                        continue;
                    const Cell cell{static_cast<sal_Int16>(i), a.StartColumn + c, a.StartRow + r, texts[r][c]};
                    if (formula.contains(QLatin1Char('('))) {
                        if (!known)
                            known = KnownFunctions(doc);
                        if (CallsUnknownFunction(formula, *known)) {
                            unknown.insert({cell.sheet, cell.column, cell.row});
                            continue;
                        }
                    }
                    // The cells the office calculated while loading (those a
                    // window would show first) already hold a text or a truth
                    // value, of no kind either.
                    double number = 1;
                    const bool isNumber = values[r][c] >>= number;
                    if ((isNumber && (number == 0 || (number == 1 && MayGiveTruthValue(formula))))
                        || values[r][c].getValueTypeClass() == uno::TypeClass_STRING)
                        zeros.push_back(cell);
                }
            }
        }
    }
    if (!unknown.empty()) {
        auto dependsOnUnknown = [&](const Cell& cell) {
            Reference<sheet::XFormulaQuery> query(
                sheetList[cell.sheet]->getCellRangeByPosition(cell.column, cell.row, cell.column, cell.row), UNO_QUERY_THROW);
            for (const table::CellRangeAddress& a : query->queryPrecedents(true)->getRangeAddresses())
                for (const auto& [s, c, r] : unknown)
                    if (s == a.Sheet && c >= a.StartColumn && c <= a.EndColumn && r >= a.StartRow && r <= a.EndRow)
                        return true;
            return false;
        };
        zeros.erase(std::remove_if(zeros.begin(), zeros.end(), dependsOnUnknown), zeros.end());
    }
    if (zeros.empty())
        return;
    // Runs of cells one below the other, each calculated in one call.
    std::sort(zeros.begin(), zeros.end(), [](const Cell& a, const Cell& b) {
        return std::tie(a.sheet, a.column, a.row) < std::tie(b.sheet, b.column, b.row);
    });
    auto runsOf = [&](const std::vector<size_t>& cells) {
        std::vector<std::pair<size_t, size_t>> runs; // first position in `cells`, count
        for (size_t i = 0; i < cells.size(); ++i) {
            if (!runs.empty()) {
                const Cell& last = zeros[cells[i - 1]];
                const Cell& next = zeros[cells[i]];
                if (last.sheet == next.sheet && last.column == next.column && last.row + 1 == next.row) {
                    ++runs.back().second;
                    continue;
                }
            }
            runs.push_back({i, 1});
        }
        return runs;
    };
    auto rangeOf = [&](const Cell& top, size_t count) {
        return sheetList[top.sheet]->getCellRangeByPosition(top.column, top.row, top.column, top.row + sal_Int32(count) - 1);
    };
    // Read with automatic calculation on, a cell is calculated, with what it
    // depends on; nothing else is. The results come back in cell order.
    Reference<sheet::XCalculatable> calc(doc, UNO_QUERY_THROW);
    auto calculate = [&](const std::vector<size_t>& cells) {
        std::vector<Any> results;
        calc->enableAutomaticCalculation(true);
        try {
            for (const auto& [first, count] : runsOf(cells)) {
                const Sequence<Sequence<Any>> data =
                    Reference<sheet::XCellRangeData>(rangeOf(zeros[cells[first]], count), UNO_QUERY_THROW)->getDataArray();
                for (const Sequence<Any>& line : data)
                    results.push_back(line.getLength() > 0 ? line[0] : Any());
            }
        } catch (...) {
            calc->enableAutomaticCalculation(false);
            throw;
        }
        calc->enableAutomaticCalculation(false);
        return results;
    };
    std::vector<size_t> all(zeros.size());
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    const std::vector<Any> results = calculate(all);
    // A save stores a result as the kind the formula had when it was set, and
    // a loaded formula has none: a text result would be saved as 0, a truth
    // value as a number. Those formulas are set again (while automatic
    // calculation is off, so that nothing depending on them is calculated)
    // and calculated anew; the office then also gives a truth value its
    // number format, which tells it apart from a number when it is read.
    std::vector<size_t> again;
    for (size_t i = 0; i < zeros.size() && i < results.size(); ++i) {
        double number = 0;
        const bool truth = (results[i] >>= number) && (number == 0 || number == 1) && MayGiveTruthValue(FromOUString(zeros[i].formula));
        if (truth || (writable && results[i].getValueTypeClass() == uno::TypeClass_STRING))
            again.push_back(i);
    }
    if (again.empty())
        return;
    for (const auto& [first, count] : runsOf(again)) {
        Sequence<Sequence<rtl::OUString>> formulas(static_cast<sal_Int32>(count));
        for (size_t k = 0; k < count; ++k) {
            Sequence<rtl::OUString> line(1);
            line.getArray()[0] = zeros[again[first + k]].formula;
            formulas.getArray()[k] = line;
        }
        try {
            Reference<sheet::XCellRangeFormula>(rangeOf(zeros[again[first]], count), UNO_QUERY_THROW)->setFormulaArray(formulas);
        } catch (const lang::DisposedException&) {
            throw;
        } catch (const uno::Exception&) {
            // A workbook loaded for reading only takes formulas one cell at a
            // time. A protected sheet, or part of an array formula, takes
            // none: the cell keeps the result calculated above.
            try {
                for (size_t k = 0; k < count; ++k) {
                    const Cell& cell = zeros[again[first + k]];
                    sheetList[cell.sheet]->getCellByPosition(cell.column, cell.row)->setFormula(cell.formula);
                }
            } catch (const lang::DisposedException&) {
                throw;
            } catch (const uno::Exception&) {
            }
        }
    }
    calculate(again);
}

struct CellValue {
    enum Kind : unsigned char { Empty, Number, Text };
    Kind kind = Empty;
    QChar separator; // of a number's text below, made on first read
    double number = 0;
    QString text;
};

// One worksheet, read a whole column at a time on first use: per-cell remote
// calls cost a third of a millisecond each, so reads come from this copy, and
// columns nobody reads are never fetched. Writes are kept here and sent in
// blocks before anything that depends on them.
class LoWorksheet : public Worksheet {
public:
    LoWorksheet(Reference<sheet::XSpreadsheet> sheet, QString name, Reference<util::XNumberFormats> formats)
        : m_sheet(std::move(sheet)), m_name(std::move(name)), m_formats(std::move(formats))
    {
        FindUsedArea();
    }

    QString Name() const override { return m_name; }

    QString Cell(int row, int column) override
    {
        CheckCell(row, column);
        CellValue* cell = nullptr;
        const bool loaded = column <= static_cast<int>(m_columns.size()) && m_columns[column - 1].loaded;
        if (!loaded && row > m_usedRows) {
            // Below the used area a column not yet fetched holds nothing: the
            // empty row that ends a scan need not fetch every column.
        } else if (!loaded && row <= m_headRows) {
            if (column <= static_cast<int>(m_head[row - 1].size()))
                cell = &m_head[row - 1][column - 1];
        } else {
            Column* col = LoadedColumn(column);
            if (col && row <= static_cast<int>(col->cells.size()))
                cell = &col->cells[row - 1];
        }
        if (!cell)
            return {};
        CellValue& v = *cell;
        switch (v.kind) {
        case CellValue::Number:
            // Fields are read many times over; the text is made once per separator.
            if (v.text.isNull() || v.separator != DecimalSeparator()) {
                v.separator = DecimalSeparator();
                v.text = FloatToStr(v.number);
            }
            return v.text;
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
        // Rewriting the text a cell reads as would change it: a number cut to
        // 15 digits, a text "007" turned into 7.
        if (Cell(row, column) == text)
            return;
        CheckUnprotected();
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
        LoadedColumn(column);
        if (column > static_cast<int>(m_columns.size()))
            m_columns.resize(column, Column{true, {}});
        auto& cells = m_columns[column - 1].cells;
        if (row > static_cast<int>(cells.size()))
            cells.resize(row);
        cells[row - 1] = std::move(v);
        m_dirty.insert({row, column});
    }

    void InsertRow(int row) override
    {
        CheckCell(row, 1);
        CheckUnprotected();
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
            if (row <= m_usedRows)
                ++m_usedRows;
            DropHead();
        }
        for (Column& col : m_columns) {
            if (col.loaded && row <= static_cast<int>(col.cells.size()))
                col.cells.insert(col.cells.begin() + (row - 1), CellValue());
        }
    }

    void DeleteRow(int row) override
    {
        CheckCell(row, 1);
        CheckUnprotected();
        Flush();
        Uno(QStringLiteral("Unable to delete row %1").arg(row), [&] {
            Reference<table::XColumnRowRange> range(m_sheet, UNO_QUERY_THROW);
            range->getRows()->removeByIndex(row - 1, 1);
        });
        if (row <= m_usedRows)
            --m_usedRows;
        DropHead();
        for (Column& col : m_columns) {
            if (col.loaded && row <= static_cast<int>(col.cells.size()))
                col.cells.erase(col.cells.begin() + (row - 1));
        }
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
                        const CellValue& v = m_columns[c - 1].cells[r - 1];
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
    struct Column {
        bool loaded = false;
        std::vector<CellValue> cells; // from row 1
    };

    // The head copy is only right until rows move.
    void DropHead()
    {
        m_headRows = 0;
        m_head.clear();
    }

    void CheckCell(int row, int column) const
    {
        if (row < 1 || row > kMaxRow || column < 1 || column > kMaxColumn)
            throw EOleError(QStringLiteral("Cell (%1, %2) lies outside the worksheet").arg(row).arg(column));
    }

    // A protected worksheet refuses every change; said before anything is sent.
    void CheckUnprotected()
    {
        if (m_protectionKnown && !m_protected)
            return;
        m_protected = Uno(QStringLiteral("Unable to write to worksheet %1").arg(m_name), [&] {
            return Reference<util::XProtectable>(m_sheet, UNO_QUERY_THROW)->isProtected();
        });
        m_protectionKnown = true;
        if (m_protected) {
            const QString reason = QStringLiteral("the worksheet %1 is protected").arg(m_name);
            throw Failure(QStringLiteral("Unable to write to worksheet %1").arg(m_name), reason);
        }
    }

    bool HasContentFrom(int row) const
    {
        for (const Column& col : m_columns) {
            // A column never fetched may hold anything within the used area.
            if (!col.loaded) {
                if (row <= m_usedRows)
                    return true;
                continue;
            }
            for (size_t r = static_cast<size_t>(row - 1); r < col.cells.size(); ++r)
                if (col.cells[r].kind != CellValue::Empty)
                    return true;
        }
        return false;
    }

    CellValue ToCellValue(const Any& a, int column0, int row0) const
    {
        CellValue v;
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
            Reference<text::XText> cellText(m_sheet->getCellByPosition(column0, row0), UNO_QUERY_THROW);
            v.kind = CellValue::Text;
            v.text = FromOUString(cellText->getString());
        }
        return v;
    }

    // A formula whose result is a truth value comes over as 1 or 0; it reads
    // as TRUE or FALSE, which is no number. Such a result has a truth-value
    // number format (the office sets one when it calculates the formula).
    // `at` gives the copy of a cell of the block (column, row from 0 on the
    // sheet).
    template <typename At>
    void ShowTruthValues(sal_Int32 column0, sal_Int32 row0, sal_Int32 column1, sal_Int32 row1, At at)
    {
        if (column1 < column0 || row1 < row0)
            return;
        auto mayBeTruth = [&](sal_Int32 c, sal_Int32 r) {
            const CellValue* v = at(c, r);
            return v && v->kind == CellValue::Number && (v->number == 0 || v->number == 1);
        };
        const Reference<sheet::XCellRangesQuery> block(m_sheet->getCellRangeByPosition(column0, row0, column1, row1), UNO_QUERY_THROW);
        for (const table::CellRangeAddress& a : block->queryContentCells(sheet::CellFlags::FORMULA)->getRangeAddresses()) {
            bool any = false;
            for (sal_Int32 r = a.StartRow; r <= a.EndRow && !any; ++r)
                for (sal_Int32 c = a.StartColumn; c <= a.EndColumn && !any; ++c)
                    any = mayBeTruth(c, r);
            if (!any)
                continue;
            // The parts of the range alike in format, usually few.
            const Reference<container::XIndexAccess> parts =
                Reference<sheet::XCellFormatRangesSupplier>(m_sheet->getCellRangeByPosition(a.StartColumn, a.StartRow, a.EndColumn, a.EndRow),
                                                            UNO_QUERY_THROW)
                    ->getCellFormatRanges();
            for (sal_Int32 k = 0; k < parts->getCount(); ++k) {
                const Reference<beans::XPropertySet> part(parts->getByIndex(k), UNO_QUERY_THROW);
                sal_Int32 key = 0;
                part->getPropertyValue("NumberFormat") >>= key;
                if (!IsTruthFormat(key))
                    continue;
                const table::CellRangeAddress p = Reference<sheet::XCellRangeAddressable>(part, UNO_QUERY_THROW)->getRangeAddress();
                for (sal_Int32 r = std::max(p.StartRow, a.StartRow); r <= std::min(p.EndRow, a.EndRow); ++r) {
                    for (sal_Int32 c = std::max(p.StartColumn, a.StartColumn); c <= std::min(p.EndColumn, a.EndColumn); ++c) {
                        if (!mayBeTruth(c, r))
                            continue;
                        CellValue* v = at(c, r);
                        v->kind = CellValue::Text;
                        v->text = v->number != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
                    }
                }
            }
        }
    }

    bool IsTruthFormat(sal_Int32 key)
    {
        const auto known = m_truthFormats.find(key);
        if (known != m_truthFormats.end())
            return known->second;
        sal_Int16 type = 0;
        if (m_formats.is())
            m_formats->getByKey(key)->getPropertyValue("Type") >>= type;
        return m_truthFormats[key] = (type & util::NumberFormat::LOGICAL) != 0;
    }

    void FindUsedArea()
    {
        Uno(QStringLiteral("Unable to read worksheet %1").arg(m_name), [&] {
            Reference<sheet::XSheetCellCursor> cursor = m_sheet->createCursor();
            Reference<sheet::XUsedAreaCursor> used(cursor, UNO_QUERY_THROW);
            used->gotoEndOfUsedArea(false);
            const table::CellRangeAddress end =
                Reference<sheet::XCellRangeAddressable>(cursor, UNO_QUERY_THROW)->getRangeAddress();
            m_usedRows = end.EndRow + 1;
            m_columns.assign(end.EndColumn + 1, Column{});
            // The first rows of every column come along: a header row is read
            // across all columns, and would otherwise fetch each one whole.
            m_headRows = std::min(m_usedRows, kHeadRows);
            Reference<sheet::XCellRangeData> range(
                m_sheet->getCellRangeByPosition(0, 0, end.EndColumn, m_headRows - 1), UNO_QUERY_THROW);
            const Sequence<Sequence<Any>> data = range->getDataArray();
            m_head.assign(data.getLength(), {});
            for (sal_Int32 r = 0; r < data.getLength(); ++r) {
                const Sequence<Any>& line = data[r];
                m_head[r].reserve(line.getLength());
                for (sal_Int32 c = 0; c < line.getLength(); ++c)
                    m_head[r].push_back(ToCellValue(line[c], c, r));
            }
            ShowTruthValues(0, 0, end.EndColumn, m_headRows - 1, [&](sal_Int32 c, sal_Int32 r) { return &m_head[r][c]; });
        });
    }

    // The column's cells, fetched in one call the first time; null beyond the
    // columns the worksheet has ever used.
    Column* LoadedColumn(int column)
    {
        if (column > static_cast<int>(m_columns.size()))
            return nullptr;
        Column& col = m_columns[column - 1];
        if (col.loaded)
            return &col;
        if (m_usedRows < 1) {
            col.loaded = true;
            return &col;
        }
        Uno(QStringLiteral("Unable to read worksheet %1").arg(m_name), [&] {
            Reference<sheet::XCellRangeData> range(
                m_sheet->getCellRangeByPosition(column - 1, 0, column - 1, m_usedRows - 1), UNO_QUERY_THROW);
            const Sequence<Sequence<Any>> data = range->getDataArray();
            col.cells.assign(data.getLength(), CellValue());
            for (sal_Int32 r = 0; r < data.getLength(); ++r) {
                const Sequence<Any>& line = data[r];
                if (line.getLength() < 1)
                    continue;
                col.cells[r] = ToCellValue(line[0], column - 1, r);
            }
            ShowTruthValues(column - 1, 0, column - 1, m_usedRows - 1, [&](sal_Int32, sal_Int32 r) { return &col.cells[r]; });
            // Trailing empties add nothing.
            while (!col.cells.empty() && col.cells.back().kind == CellValue::Empty)
                col.cells.pop_back();
        });
        col.loaded = true;
        return &col;
    }

    Reference<sheet::XSpreadsheet> m_sheet;
    QString m_name;
    Reference<util::XNumberFormats> m_formats;
    std::map<sal_Int32, bool> m_truthFormats; // by number format key
    static constexpr int kHeadRows = 32;
    int m_usedRows = 0; // rows of the remote sheet's used area, kept current across inserts and deletes
    int m_headRows = 0;
    std::vector<std::vector<CellValue>> m_head; // the first rows of every column, for columns not loaded
    std::vector<Column> m_columns;
    std::set<std::pair<int, int>> m_dirty;
    bool m_protectionKnown = false;
    bool m_protected = false;
};

class LoApplication;

class LoWorkbook : public Workbook {
public:
    LoWorkbook(Reference<lang::XComponent> doc, QString path, OpenMode mode)
        : m_doc(std::move(doc)), m_path(std::move(path)), m_mode(mode)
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
        MarkLoaded(m_path, true);
        RememberWritableLoad();
        m_profile = OfficeProcess::Instance().ProfileDir();
    }

    ~LoWorkbook() override
    {
        MarkLoaded(m_path, false);
        ForgetWritableLoad();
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
        const Reference<util::XNumberFormats> formats = Uno(QStringLiteral("Unable to get worksheet %1").arg(name), [&] {
            return Reference<util::XNumberFormatsSupplier>(m_doc, UNO_QUERY_THROW)->getNumberFormats();
        });
        m_open.push_back(std::make_unique<LoWorksheet>(sheet, name, formats));
        return m_open.back().get();
    }

    void AddWorksheet(const QString& name) override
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
            m_sheets->insertNewByName(ToOUString(name), 0);
        });
    }

    void Save() override
    {
        if (m_path.isEmpty())
            throw EOleError(QStringLiteral("The workbook has not been saved under a name yet"));
        const QString what = QStringLiteral("Unable to save %1").arg(m_path);
        if (m_mode == OpenMode::ReadOnly)
            throw Failure(what, QStringLiteral("the workbook was opened for reading only"));
        if (m_readOnly) {
            const QString problem = WriteProblem(m_path, 0);
            throw Failure(what, problem.isEmpty() ? QStringLiteral("the office opened it for reading only") : problem);
        }
        FlushSheets();
        const QString key = FileKey(m_path);
        if (SaveGenerations()[key] != m_generation)
            throw EOleError(QStringLiteral("The workbook %1 was saved elsewhere in this program after it was loaded; this copy was not saved").arg(m_path));
        if (!(StampOf(m_path) == m_stamp))
            throw EOleError(QStringLiteral("The workbook %1 was changed by another program after it was loaded; it was not saved").arg(m_path));
        if (const QString problem = WriteProblem(m_path, 0); !problem.isEmpty())
            throw Failure(what, problem);
        // A lock file the failed save leaves behind (an empty one on a full
        // disk) is taken away when the workbook is closed (Discard).
        OfficeProcess::Instance().NoteWorkbookFolder(m_path);
        // Written whole beside the workbook in its own format, then put in
        // its place: until then the file stays as it was.
        TFileReplacement replacement(m_path);
        const QString temporary = replacement.Temporary();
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
        ++SaveGenerations()[key];
        Remember();
    }

    void SaveAs(const QString& path) override
    {
        FlushSheets();
        const QString what = QStringLiteral("Unable to save %1").arg(path);
        if (const QString problem = WriteProblem(path, 0); !problem.isEmpty())
            throw Failure(what, problem);
        std::vector<beans::PropertyValue> args = FilterFor(path);
        args.push_back(Property("Overwrite", Any(true)));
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
        args.front().Value >>= m_savedFilter;
        MarkLoaded(m_path, false);
        ForgetWritableLoad();
        m_path = QFileInfo(path).absoluteFilePath();
        m_mode = OpenMode::ReadWrite;
        MarkLoaded(m_path, true);
        RememberWritableLoad();
        m_profile = OfficeProcess::Instance().ProfileDir();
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
        bool alive = true;
        CallWatch watch; // a frozen office is ended, which the close then meets as its death
        try {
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
        if (ForgetWritableLoad())
            RemoveOwnLeftoverLock(m_path, m_profile);
        return alive;
    }

    LoApplication* owner = nullptr;

private:
    // The format the workbook was loaded in (or last saved as), so that saving keeps it.
    rtl::OUString LoadedFilter()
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

    void RememberWritableLoad()
    {
        if (!m_writableKey.isEmpty() || m_path.isEmpty() || m_mode != OpenMode::ReadWrite)
            return;
        m_writableKey = FileKey(m_path);
        WritableLoads().insert(m_writableKey);
    }

    // True when this load held the workbook for writing until now.
    bool ForgetWritableLoad()
    {
        if (m_writableKey.isEmpty())
            return false;
        const auto it = WritableLoads().find(m_writableKey);
        if (it != WritableLoads().end())
            WritableLoads().erase(it);
        m_writableKey.clear();
        return true;
    }

    Reference<lang::XComponent> m_doc;
    Reference<sheet::XSpreadsheets> m_sheets;
    QString m_path;
    OpenMode m_mode;
    QString m_writableKey; // set while this load holds the workbook for writing
    QString m_profile;     // of the office that loaded it, named in its lock file
    bool m_readOnly = false;
    int m_generation = 0;
    FileStamp m_stamp;
    rtl::OUString m_savedFilter; // set by SaveAs: the document itself keeps the format it was loaded in
    std::vector<std::unique_ptr<LoWorksheet>> m_open;
};

class LoApplication : public Application {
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
        MarkLoaded(absolute, true);
        struct Unmark {
            QString path;
            ~Unmark() { MarkLoaded(path, false); }
        } unmark{absolute};
        InteractionHandler* handler = new InteractionHandler(absolute);
        Reference<task::XInteractionHandler> handlerRef(handler);
        std::vector<beans::PropertyValue> args = FilterFor(path);
        args.push_back(Property("Hidden", Any(true)));
        args.push_back(Property("InteractionHandler", Any(handlerRef)));
        // A workbook is data here: its macros never run and its links are not refreshed.
        args.push_back(Property("MacroExecutionMode", Any(sal_Int16(0))));
        args.push_back(Property("UpdateDocMode", Any(sal_Int16(0))));
        // Read-only loads make no lock file and need no write permission.
        if (!writable)
            args.push_back(Property("ReadOnly", Any(true)));
        Reference<lang::XComponent> doc = Uno(what, [&] {
            Reference<frame::XComponentLoader> loader(m_desktop, UNO_QUERY_THROW);
            return loader->loadComponentFromURL(FileUrl(path), "_blank", 0, Properties(args));
        });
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
                    CalculateDroppedResults(doc, writable);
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
    Workbook* Adopt(const Reference<lang::XComponent>& doc, const QString& path, OpenMode mode)
    {
        try {
            m_books.push_back(std::make_unique<LoWorkbook>(doc, path, mode));
        } catch (...) {
            CloseDocument(doc);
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

void PrestartOffice()
{
    OfficeProcess::Instance().Prestart();
}

void ShutdownOffice()
{
    OfficeProcess::Instance().Shutdown();
}

void EmergencyShutdownOffice()
{
    // Taken first: once the office dies, the failing loads forget their files.
    std::multiset<QString> loaded;
    {
        std::lock_guard<std::mutex> lock(g_loadedMutex);
        loaded = g_loaded;
    }
    OfficeProcess::Instance().EmergencyStop();
    for (const QString& path : loaded)
        RemoveStaleLockOfOurs(path);
}

OfficeInfo CurrentOfficeInfo()
{
    OfficeProcess& p = OfficeProcess::Instance();
    return {p.OfficePid(), p.ProfileDir(), p.PipeName(), p.LastStartTime().count()};
}

} // namespace office
