#pragma once

// The zip container of an .xlsx or .ods workbook, read with bounds: what its
// parts inflate to is counted while inflating (the sizes the container
// declares are never trusted), a part named twice or an XML part that
// declares a DTD makes the file damaged. The office's load asks first, and
// the native readers read their parts through it.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>

struct zip;

namespace office {

// The bounds on a container, stated in the README: a worksheet of
// 1,048,576 rows by a few columns inflates to a few hundred MiB (four
// columns written by openpyxl: 182 MiB from 23 MiB, 7.8 times).
struct ContainerBounds {
    static constexpr qint64 kMaxInflated = qint64(1) << 30;      // all parts together
    static constexpr qint64 kRatioFloor = qint64(100) << 20;     // the ratio counts beyond this
    static constexpr qint64 kMaxRatio = 100;                     // inflated : file size
    static constexpr qint64 kMaxParts = 10000;
};

// Why a container is refused; what() is the reason as the user reads it.
class EContainerRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class WorkbookContainer {
public:
    // Throws EContainerRefused when it is no readable zip or names a part twice.
    explicit WorkbookContainer(const QString& path);
    ~WorkbookContainer();
    WorkbookContainer(const WorkbookContainer&) = delete;
    WorkbookContainer& operator=(const WorkbookContainer&) = delete;

    int PartCount() const;
    QString PartName(int index) const;
    bool Has(const QString& name) const;
    // Inflates the part chunk by chunk into sink; every part read counts
    // toward the bounds. Throws EContainerRefused past a bound, on a damaged
    // part (its checksum), or when the part is missing.
    void Read(const QString& name, const std::function<void(const char* data, qsizetype size)>& sink);
    // The same by its place in the container, from 0.
    void ReadPart(int index, const std::function<void(const char* data, qsizetype size)>& sink);
    // The whole part in memory (within the bounds).
    QByteArray ReadAll(const QString& name);

private:
    void ReadIndex(qint64 index, const QString& name, const std::function<void(const char*, qsizetype)>& sink);

    QString m_path;
    QString m_damaged;
    qint64 m_fileSize = 0;
    qint64 m_inflated = 0;
    zip* m_zip = nullptr;
};

// Why the office must not load the file at path (a zip: an .xlsx or .ods, or
// what holds one), "" when it may: damaged, a part twice, a DTD, past a
// bound. Every part is inflated once to know.
QString ContainerProblem(const QString& path);

// The same for a container already open, but for the parts named in later,
// which the caller reads next from this very container, so that they are
// inflated once: the bounds count them there, and a reader of them refuses a
// damaged one or a DTD itself.
QString ContainerProblem(WorkbookContainer& container, const QString& path, const QStringList& later);

// Whether a part of this name is XML (what the office parses as XML).
bool IsXmlPart(const QString& name);

} // namespace office
