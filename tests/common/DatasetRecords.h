#pragma once

// Every record of an open dataset as its field texts, read forwards from the first.

#include "toolkit/DataSet.h"

#include <QStringList>
#include <vector>

inline std::vector<QStringList> Records(TDataSet& ds)
{
    std::vector<QStringList> out;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        QStringList row;
        for (int i = 0; i < ds.FieldCount(); ++i)
            row << ds.Fields(i).AsString();
        out.push_back(row);
    }
    return out;
}
