#pragma once

// The link between a dataset and the controls bound to it.

#include "toolkit/DataSet.h"

#include <QObject>

#include <functional>
#include <utility>
#include <vector>

// Hands a dataset's changes to the controls bound to it. It binds itself to
// the dataset, which tells it of each change after its own After... handler.
class TDataSource : public QObject, private TBoundSource {
public:
    using Change = TDataChange;
    using Listener = std::function<void(Change)>;

    explicit TDataSource(QObject* parent = nullptr);
    ~TDataSource() override;

    TDataSet* DataSet() const { return m_dataSet; }
    void SetDataSet(TDataSet* dataSet);

    // Returns an id for RemoveListener.
    int AddListener(Listener listener);
    void RemoveListener(int id);

private:
    void Unbind();
    void Notify(Change change);
    void DataSetChanged(TDataChange change) override { Notify(change); }
    void DataSetDestroyed() override { m_dataSet = nullptr; }

    TDataSet* m_dataSet = nullptr;
    std::vector<std::pair<int, Listener>> m_listeners;
    int m_nextId = 1;
};
