#pragma once

// An in-memory table on the dataset framework: records in the order they were
// placed (Append at the end, Insert before the current record), no index.
// The owner sets FieldDefs before CreateDataSet; the records live while the
// table is open and go with Close.

#include "toolkit/DataSet.h"

#include <QVariant>
#include <cstdint>
#include <unordered_map>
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
    // Position of the record with that id, -1 when there is none. Constant
    // time for the current record, logarithmic while the rows are in id order
    // (they are as long as records were only appended), else a lookup table.
    int IndexOf(int32_t id) const;
    void RowsChanged(bool stillInIdOrder);

    std::vector<Row> m_rows;
    bool m_inIdOrder = true;
    mutable std::unordered_map<int32_t, int> m_index;
    mutable bool m_indexValid = false;
    int32_t m_nextId = 1;
    // Storage cursor: -1 before the first record, size() after the last.
    int m_pos = -1;
    bool m_open = false;
};
