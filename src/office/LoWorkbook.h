#pragma once

// A workbook the office has loaded: its worksheets, and saving it whole beside
// the file before it takes the file's place.

#include "office/Automation.h"
#include "office/LoWorksheet.h"

#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>

#include <QDateTime>
#include <QString>
#include <memory>
#include <vector>

namespace office {

class LoWorkbook;

// The connection that loaded a workbook: it alone unloads and deletes it.
class WorkbookOwner {
public:
    // Unloads the workbook without saving and deletes it; throws when the
    // office was gone before it could unload it.
    virtual void CloseWorkbook(LoWorkbook& book) = 0;

protected:
    ~WorkbookOwner() = default;
};

// The file as this program last loaded or saved it, against changes by others.
struct FileStamp {
    QDateTime modified;
    qint64 size = -1;
    bool operator==(const FileStamp&) const = default;
};

class LoWorkbook : public Workbook {
public:
    // `owner` is the connection that loaded it, which unloads it on Close.
    LoWorkbook(css::uno::Reference<css::lang::XComponent> doc, QString path, OpenMode mode, WorkbookOwner& owner);

    ~LoWorkbook() override;

    QString FileName() const override;

    QString Path() const { return m_path; }

    int WorksheetCount() override;

    QString WorksheetName(int n) override;

    Worksheet* OpenWorksheet(const QString& name) override;

    void AddWorksheet(const QString& name) override;

    void Save() override;

    void SaveAs(const QString& path) override;

    bool OutOfDate() override;

    // Unloads it through its owner, which deletes it.
    void Close() override;

    // Unloads without saving; true when the office was still there to do it.
    bool Discard();

private:
    // The format the workbook was loaded in (or last saved as), so that saving keeps it.
    rtl::OUString LoadedFilter();

    void FlushSheets();

    void Remember();

    void RememberWritableLoad();

    // True when this load held the workbook for writing until now.
    bool ForgetWritableLoad();

    css::uno::Reference<css::lang::XComponent> m_doc;
    css::uno::Reference<css::sheet::XSpreadsheets> m_sheets;
    QString m_path;
    OpenMode m_mode;
    WorkbookOwner& m_owner;
    QString m_writableKey; // set while this load holds the workbook for writing
    QString m_profile;     // of the office that loaded it, named in its lock file
    bool m_readOnly = false;
    int m_generation = 0;
    FileStamp m_stamp;
    rtl::OUString m_savedFilter; // set by SaveAs: the document itself keeps the format it was loaded in
    std::vector<std::unique_ptr<LoWorksheet>> m_open;
};

} // namespace office
