/*
 * Links one dataset at a time to a list of listeners and passes its changes on in the order they
 * were added, except while the dataset has its controls disabled. Setting another dataset is
 * itself reported, as an opening or a closing.
 */
#include "widgets/DataSource.h"

#include <algorithm>
#include <utility>

TDataSource::TDataSource(QObject* parent)
    : QObject(parent)
{
}

TDataSource::~TDataSource()
{
    Unbind();
}

void TDataSource::SetDataSet(TDataSet* dataSet)
{
    if (dataSet == m_dataSet)
        return;
    Unbind();
    m_dataSet = dataSet;
    if (dataSet)
        dataSet->BindSource(this);
    Notify(m_dataSet && m_dataSet->Active() ? Change::Opened : Change::Closed);
}

void TDataSource::Unbind()
{
    if (m_dataSet)
        m_dataSet->UnbindSource(this);
    m_dataSet = nullptr;
}

int TDataSource::AddListener(Listener listener)
{
    m_listeners.emplace_back(m_nextId, std::move(listener));
    return m_nextId++;
}

void TDataSource::RemoveListener(int id)
{
    m_listeners.erase(std::remove_if(m_listeners.begin(), m_listeners.end(),
                                     [id](const auto& entry) { return entry.first == id; }),
                      m_listeners.end());
}

void TDataSource::Notify(Change change)
{
    if (m_dataSet && m_dataSet->ControlsDisabled())
        return;
    // A listener may add or remove listeners while it runs, so the loop goes over a copy.
    const auto listeners = m_listeners;
    for (const auto& entry : listeners)
        entry.second(change);
}
