// The grid's binding on its own: data sources bound to a dataset, which keeps
// them in a list of its own, and the grid's model taking typed text.

#include "toolkit/MemTable.h"
#include "widgets/DBGrid.h"
#include "widgets/Dialogs.h"

#include "GuiTest.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

namespace {

std::unique_ptr<TMemTable> NumberTable()
{
    auto table = std::make_unique<TMemTable>();
    table->FieldDefs() = {{Q("Begin"), ftInteger, 0, false}};
    return table;
}

// ---- Data sources -------------------------------------------------------------

struct UnbindCase {
    const char* name;
    // The sources A, B and C, bound in that order, by the order they go.
    std::vector<int> order;
};

void PrintTo(const UnbindCase& c, std::ostream* os)
{
    *os << c.name;
}

class SourceUnbinding : public ::testing::TestWithParam<UnbindCase> {};

TEST_P(SourceUnbinding, LeavesTheOthersBoundAndNothingOfItselfBehind)
{
    const QStringList names = {Q("A"), Q("B"), Q("C")};
    auto table = NumberTable();
    QStringList heard;
    table->AfterScroll = [&](TDataSet&) { heard << Q("own"); };
    std::vector<std::unique_ptr<TDataSource>> sources;
    for (const QString& name : names) {
        auto source = std::make_unique<TDataSource>();
        source->SetDataSet(table.get());
        source->AddListener([&heard, name](TDataSource::Change change) {
            if (change == TDataSource::Change::Scrolled)
                heard << name;
        });
        sources.push_back(std::move(source));
    }
    table->CreateDataSet();
    heard.clear();
    table->First();
    EXPECT_EQ(heard, QStringList({Q("own"), Q("A"), Q("B"), Q("C")}));

    QStringList bound = names;
    for (const int gone : GetParam().order) {
        // Destroyed while bound: it unbinds itself. A source left called
        // after this would be a call into a destroyed object.
        sources[std::size_t(gone)].reset();
        bound.removeAll(names[gone]);
        heard.clear();
        table->First();
        EXPECT_EQ(heard, QStringList({Q("own")}) + bound) << "after " << names[gone].toStdString() << " went";
    }
}

INSTANTIATE_TEST_SUITE_P(Orders, SourceUnbinding,
                         ::testing::Values(UnbindCase{"FirstBoundFirst", {0, 1, 2}},
                                           UnbindCase{"LastBoundFirst", {2, 1, 0}},
                                           UnbindCase{"MiddleFirst", {1, 0, 2}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DataSourceBinding, TheDatasetsOwnHandlersAndItsSourcesAreApart)
{
    auto table = NumberTable();
    table->CreateDataSet();
    TDataSource source;
    source.SetDataSet(table.get());
    QStringList heard;
    source.AddListener([&](TDataSource::Change change) {
        if (change == TDataSource::Change::Posted)
            heard << Q("source");
    });
    // Set after the binding: the source still hears of the change.
    table->AfterPost = [&](TDataSet&) { heard << Q("own"); };
    table->Append();
    table->FieldByName(Q("Begin")).SetAsInteger(1);
    table->Post();
    EXPECT_EQ(heard, QStringList({Q("own"), Q("source")}));

    // Unbound: the owner's handler stays.
    source.SetDataSet(nullptr);
    heard.clear();
    table->Append();
    table->FieldByName(Q("Begin")).SetAsInteger(2);
    table->Post();
    EXPECT_EQ(heard, QStringList({Q("own")}));
}

TEST(DataSourceBinding, ASourceOutlivingItsDatasetLetsGoOfIt)
{
    auto table = NumberTable();
    table->CreateDataSet();
    TDataSource source;
    source.SetDataSet(table.get());
    std::vector<TDataSource::Change> heard;
    source.AddListener([&](TDataSource::Change change) { heard.push_back(change); });

    table.reset();
    // The table closed itself on its way out, and the source knows it gone.
    EXPECT_EQ(heard, std::vector<TDataSource::Change>({TDataSource::Change::Closed}));
    EXPECT_EQ(source.DataSet(), nullptr);

    // Bound anew to another one, it hears of that one.
    auto other = NumberTable();
    source.SetDataSet(other.get());
    heard.clear();
    other->CreateDataSet();
    EXPECT_EQ(heard.front(), TDataSource::Change::Opened);
}

// ---- The grid's model -----------------------------------------------------------

struct CellWriteCase {
    const char* name;
    QString text;
    bool taken;
    // The field's text afterwards (it held 7) and the message shown, if any.
    QString field;
    QString message;
};

void PrintTo(const CellWriteCase& c, std::ostream* os)
{
    *os << c.name;
}

class CellWrite : public ::testing::TestWithParam<CellWriteCase> {};

TEST_P(CellWrite, SetDataWritesTheFieldOrRefusesWithTheFieldsMessage)
{
    const CellWriteCase& c = GetParam();
    auto table = NumberTable();
    table->CreateDataSet();
    TDataSource source;
    source.SetDataSet(table.get());
    TDBGrid grid;
    grid.SetColumns({{Q("Begin"), Q("Begin"), 64}});
    grid.SetDataSource(&source);
    TDBGridModel* model = grid.GridModel();
    const QModelIndex cell = model->index(0, 0);
    // The empty table's row: the first write inserts the record.
    ASSERT_TRUE(model->setData(cell, Q("7")));
    EXPECT_EQ(table->State(), dsInsert);
    dialogs::ClearShown();

    EXPECT_EQ(model->setData(cell, c.text), c.taken);
    EXPECT_EQ(table->FieldByName(Q("Begin")).AsString(), c.field);
    EXPECT_EQ(cell.data(Qt::EditRole).toString(), c.field);
    QStringList shown;
    for (const TShownMessage& m : dialogs::ShownMessages())
        shown << m.Text;
    EXPECT_EQ(shown, c.message.isEmpty() ? QStringList() : QStringList({c.message}));
    EXPECT_EQ(table->State(), dsInsert);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CellWrite,
    ::testing::Values(CellWriteCase{"Number", Q("12"), true, Q("12"), QString()},
                      CellWriteCase{"Signed", Q("-3"), true, Q("-3"), QString()},
                      CellWriteCase{"Empty", QString(), true, QString(), QString()},
                      CellWriteCase{"NotANumber", Q("1x"), false, Q("7"), Q("'1x' is not a valid integer value.")},
                      CellWriteCase{"TooLarge", Q("99999999999"), false, Q("7"),
                                    Q("'99999999999' is not a valid integer value.")}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
