#pragma once

// An in-memory table on the dataset framework: records in the order they were
// placed (Append at the end, Insert before the current record), no index.
// The owner sets FieldDefs before CreateDataSet; the records live while the
// table is open and go with Close.

#include "toolkit/DataSet.h"

#include <QVariant>
#include <cstdint>
#include <vector>

class TMemTable : public TDataSet {
public:
    TMemTable();
    ~TMemTable() override;

    // Opens the table empty from FieldDefs; refused while it is open.
    void CreateDataSet();
    // Drops every record (a pending edit or insert is cancelled); stays open.
    void EmptyTable();

    // 1-based position of the current record; 0 when empty, -1 while inserting.
    int RecNo() const override;
    int RecordCount() const override;

protected:
    void InternalOpen() override;
    void InternalClose() override;
    bool IsCursorOpen() const override;
    void InternalInitFieldDefs() override;
    void InternalFirst() override;
    void InternalLast() override;
    TGetResult GetRecord(TRecordBuffer& buffer, TGetMode mode, bool doCheck) override;
    void InternalGotoBookmark(int32_t bookmark) override;
    void InternalPost() override;
    void InternalDelete() override;

private:
    // A record's bookmark is its id, so bookmarks survive inserts and deletes.
    struct Row {
        int32_t id;
        std::vector<QVariant> values;
    };
    int IndexOf(int32_t id) const;

    std::vector<Row> m_rows;
    int32_t m_nextId = 1;
    // Storage cursor: -1 before the first record, size() after the last.
    int m_pos = -1;
    bool m_open = false;
};
