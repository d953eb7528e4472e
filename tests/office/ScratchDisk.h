#pragma once

// A small disk of the test's own (tmpfs) for the full-disk and read-only-disk
// cases. Mounting needs root and a kernel that allows it; without them the
// caller skips the case.

#include <QDir>
#include <QString>

#include <sys/mount.h>

class ScratchDisk {
public:
    ScratchDisk(const QString& path, const char* options) : m_path(path)
    {
        QDir().mkpath(path);
        m_mounted = mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0, options) == 0;
    }
    ~ScratchDisk()
    {
        // Lazily, so that a file the office still holds cannot keep it mounted.
        if (m_mounted)
            umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }
    ScratchDisk(const ScratchDisk&) = delete;
    ScratchDisk& operator=(const ScratchDisk&) = delete;

    bool Mounted() const { return m_mounted; }
    const QString& Path() const { return m_path; }
    // Everything written so far stays; nothing more can be written.
    bool MakeReadOnly()
    {
        return m_mounted
            && mount("tmpfs", QFile::encodeName(m_path).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    QString m_path;
    bool m_mounted = false;
};
