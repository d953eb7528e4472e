#include "office/LockFiles.h"

#include "office/LoadedDocuments.h"
#include "office/OfficeProcess.h"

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

// Whether a running process was started with that profile, as far as this
// machine shows: an office started without one uses its user's default
// profile, so it may be using any profile of that kind.
bool ProfileInUse(const QString& profileDir)
{
    const QString wanted = QDir::cleanPath(profileDir);
    const QString wantedCanonical = QFileInfo(profileDir).canonicalFilePath();
    const QString prefix = QStringLiteral("-env:UserInstallation=");
    const bool defaultKind = wanted.endsWith(QLatin1String("/libreoffice/4"));
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        bool isPid = false;
        it.fileName().toInt(&isPid);
        if (!isPid)
            continue;
        QFile cmdline(it.filePath() + QStringLiteral("/cmdline"));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> args = cmdline.readAll().split('\0');
        if (args.isEmpty())
            continue;
        bool hasProfile = false;
        for (const QByteArray& arg : args) {
            const QString a = QString::fromLocal8Bit(arg);
            if (!a.startsWith(prefix))
                continue;
            hasProfile = true;
            const QString used = QDir::cleanPath(QUrl(a.mid(prefix.size())).toLocalFile());
            if (used == wanted || (!wantedCanonical.isEmpty() && QFileInfo(used).canonicalFilePath() == wantedCanonical))
                return true;
        }
        const QString program = QFileInfo(QString::fromLocal8Bit(args.first())).fileName();
        const bool office = program.contains(QLatin1String("soffice")) || program.contains(QLatin1String("oosplash"));
        if (office && !hasProfile && defaultKind)
            return true;
    }
    return false;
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
    return !QFileInfo::exists(profile) || !ProfileInUse(profile);
}


} // namespace

QString LockFileOf(const QString& path)
{
    const QFileInfo file(path);
    return file.absolutePath() + QStringLiteral("/.~lock.") + file.fileName() + QLatin1Char('#');
}


QString LockEntry::ProfileDir() const
{
    return profileUrl.isEmpty() ? QString() : QDir::cleanPath(QUrl(profileUrl).toLocalFile());
}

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

void RemoveStaleLockOfOurs(const QString& path)
{
    const LockEntry lock = ReadLock(path);
    if (IsStale(lock))
        QFile::remove(lock.path);
}

void RemoveOwnLeftoverLock(const QString& path, const QString& ourProfile)
{
    if (LoadedDocuments::HeldForWriting(FileKey(path)))
        return;
    const LockEntry lock = ReadLock(path);
    if (!lock.exists)
        return;
    const bool empty = QFileInfo(lock.path).size() == 0;
    const bool ours = !ourProfile.isEmpty() && lock.ProfileDir() == QDir::cleanPath(ourProfile);
    if (empty || ours)
        QFile::remove(lock.path);
}

SavedCopy::SavedCopy(QString path) : m_path(std::move(path))
{
    LoadedDocuments::MarkLoaded(m_path, true);
}

SavedCopy::~SavedCopy()
{
    LoadedDocuments::MarkLoaded(m_path, false);
    RemoveOwnLeftoverLock(m_path, OfficeProcess::Instance().ProfileDir());
}

} // namespace office
