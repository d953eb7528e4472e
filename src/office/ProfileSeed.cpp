#include "office/ProfileSeed.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <unistd.h>

namespace office {

namespace {

// Without a recorded "last version" the office re-runs its first-start checks
// on every headless start, which costs seconds.
const char* const kSeededRegistry =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
    "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
    "<item oor:path=\"/org.openoffice.Setup/Product\"><prop oor:name=\"ooSetupLastVersion\" "
    "oor:op=\"fuse\"><value>7.4</value></prop></item>\n"
    "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop oor:name=\"FirstRun\" "
    "oor:op=\"fuse\"><value>false</value></prop></item>\n"
    "</oor:items>\n";

// A fresh profile makes the office register its bundled extensions and then
// restart itself, which costs about a fifth of a second on every start. The
// registration of an earlier start of the same installation is kept in the
// user's cache and copied into each new profile; a stale copy only brings the
// restart back.
QString ExtensionsTemplateDir()
{
    QCryptographicHash key(QCryptographicHash::Sha1);
    for (const char* path : {"/versionrc", "/soffice.bin", "/../share/extensions"}) {
        const QFileInfo info(QLatin1String(kProgramDir) + QLatin1String(path));
        key.addData(info.absoluteFilePath().toUtf8());
        key.addData(QByteArray::number(info.size()));
        key.addData(QByteArray::number(info.lastModified().toMSecsSinceEpoch()));
    }
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        return {};
    return cache + QStringLiteral("/ranvelo/office-extensions-") + QString::fromLatin1(key.result().toHex().left(16));
}

bool CopyTree(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to))
        return false;
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + path.mid(from.size());
        if (it.fileInfo().isDir()) {
            if (!QDir().mkpath(target))
                return false;
        } else if (!QFile::copy(path, target)) {
            return false;
        }
    }
    return true;
}

} // namespace

void KeepExtensionsTemplate(const QString& profileDir)
{
    const QString templateDir = ExtensionsTemplateDir();
    const QString source = profileDir + QStringLiteral("/user/extensions");
    if (templateDir.isEmpty() || QFileInfo::exists(templateDir) || !QFileInfo::exists(source + QStringLiteral("/buildid")))
        return;
    // Written beside it and renamed, so that a half-copied template is never used.
    const QString partial = templateDir + QStringLiteral(".part%1").arg(getpid());
    if (CopyTree(source, partial) && QDir().rename(partial, templateDir))
        return;
    QDir(partial).removeRecursively();
}

QByteArray ProfileUrl(const QString& profileDir)
{
    // A blank, "#", "%" or "?" in the temporary folder's path must reach the office encoded.
    return QUrl::fromLocalFile(profileDir).toEncoded();
}

QByteArray LiteralForOffice(QByteArray url)
{
    url.replace('$', "%24");
    url.replace('\\', "%5C");
    return url;
}

void SeedProfile(const QString& profileDir)
{
    QDir().mkpath(profileDir + QStringLiteral("/user"));
    // The office's own temporary files stay inside the profile.
    QDir().mkpath(profileDir + QStringLiteral("/tmp"));
    QDir().mkpath(profileDir + QStringLiteral("/home"));
    {
        QFile seed(profileDir + QStringLiteral("/user/registrymodifications.xcu"));
        if (seed.open(QIODevice::WriteOnly))
            seed.write(kSeededRegistry);
    }
    const QString templateDir = ExtensionsTemplateDir();
    if (!templateDir.isEmpty() && QFileInfo::exists(templateDir + QStringLiteral("/buildid"))
        && !CopyTree(templateDir, profileDir + QStringLiteral("/user/extensions")))
        QDir(profileDir + QStringLiteral("/user/extensions")).removeRecursively();
}

} // namespace office
