#pragma once

// Settings kept in an INI file, worked on as an in-memory copy: the file is
// read once when the store is given its name and written back whole, CR LF,
// when the store is destroyed. Section and key names are looked up without
// regard to letter case; comments, empty lines and lines before the first
// section are not kept. A read-only file is read but neither changed nor
// written; a missing one is created at the end (empty when nothing was
// written). The file is replaced by a complete new one, or written in place
// when its folder takes no new file.

#include <QList>
#include <QString>
#include <QStringList>

class TAppIniFileStorage {
public:
    explicit TAppIniFileStorage(QString defaultSection = QStringLiteral("Main"));
    ~TAppIniFileStorage();
    TAppIniFileStorage(const TAppIniFileStorage&) = delete;
    TAppIniFileStorage& operator=(const TAppIniFileStorage&) = delete;

    // Loads the file when it exists and notes whether it is read-only.
    void SetFileName(const QString& path);
    const QString& FileName() const { return m_fileName; }
    bool FileReadOnly() const { return m_readOnly; }

    // The key's value in the default section, also when empty; otherwise the default.
    QString ReadString(const QString& key, const QString& defaultValue) const;
    // Sets the key in the copy (nothing when the file is read-only).
    void WriteString(const QString& key, const QString& value);

    // The file's content as the write-back makes it.
    QByteArray Content() const;
    // Writes the copy to the file, unless it is read-only; false when it
    // could not be written. The destructor does it once.
    bool WriteBack();

private:
    struct Section {
        QString Name;
        QStringList Lines;
    };
    Section* FindSection(const QString& name);
    const Section* FindSection(const QString& name) const;
    static qsizetype IndexOfName(const QStringList& lines, const QString& name);

    QString m_defaultSection;
    QString m_fileName;
    bool m_readOnly = false;
    bool m_written = false;
    QList<Section> m_sections;
};
