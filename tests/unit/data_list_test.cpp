/*
 * Checks TclsDataList, a list of "name=value" text lines that is read and written through one
 * shared TclsDataItem. Item(key) binds that object to a key, and the following call on it finds,
 * rewrites, appends or deletes the matching line. The tests therefore set up raw lines, bind a
 * key, make one call and compare the lines or the value read. The last test covers the blank and
 * trimming rules of IsBlank and TrimControl.
 */
#include "engine/cls_DataList.h"
#include "engine/unt_StrFuncs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

namespace {

// GoogleTest builds a new fixture for each test, but the rows of a case table share one list, so
// the loops must reset it themselves.
class DataListTest : public ::testing::Test {
protected:
    // Writes straight to the lines and not through an item, so that bare names, duplicates and
    // padded names can be set up as they stand.
    void SetLines(std::initializer_list<const char*> lines)
    {
        list.Strings().clear();
        for (const char* line : lines)
            list.Strings().append(QString::fromUtf8(line));
    }
    QStringList Lines(std::initializer_list<const char*> lines)
    {
        QStringList result;
        for (const char* line : lines)
            result.append(QString::fromUtf8(line));
        return result;
    }

    TclsDataList list;
};

// ---- Binding --------------------------------------------------------------

TEST_F(DataListTest, ItemBindsTheTrimmedKeyAndAlwaysTheSameObject)
{
    // Trimming removes codes up to 32 from both ends and leaves inner blanks alone. A key of
    // blanks only becomes the empty key.
    const struct {
        QString key;
        QString bound;
    } cases[] = {
        {QStringLiteral(" \tOutputType\t "), QStringLiteral("OutputType")},
        {QStringLiteral("\r\nPhase\n"), QStringLiteral("Phase")},
        {QStringLiteral("a b"), QStringLiteral("a b")},
        // Codes of 128 and above are part of the key.
        {QStringLiteral("\u00A0Key\u00A0"), QStringLiteral("\u00A0Key\u00A0")},
        {QStringLiteral("   "), QString()},
    };
    for (const auto& c : cases) {
        TclsDataItem& item = list.Item(c.key);
        EXPECT_EQ(&item, &list.SharedItem());
        EXPECT_EQ(item.Key(), c.bound);
    }
    // Both accessors give the same list object, so a change made through one is seen through the
    // other.
    EXPECT_EQ(&list.Strings(), &list.SharedItem().Lines());
}

TEST_F(DataListTest, ItemAloneChangesNoLine)
{
    // Binding is separate from writing: the absent key "c" gets no line until a setter is called
    // on the item.
    SetLines({"a=1", "b"});
    list.Item("c");
    list.Item("a");
    EXPECT_EQ(list.Strings(), Lines({"a=1", "b"}));
}

TEST_F(DataListTest, AnEarlierReferenceFollowsTheLatestBinding)
{
    // The reference is to the shared item, so binding "B" redirects it and the write lands on B.
    // Finish with one key before binding the next.
    TclsDataItem& first = list.Item("A");
    list.Item("B");
    first.SetAsString("x");
    EXPECT_EQ(list.Strings(), Lines({"B=x"}));
}

// ---- Name lookup ----------------------------------------------------------

TEST_F(DataListTest, LookupIgnoresCaseAndAWriteTakesTheWritersSpelling)
{
    // The neighbours x and y show that the write replaces the line where it stands and neither
    // moves it nor adds a second one.
    SetLines({"x=0", "ExcelWorksheet=Sheet1", "y=0"});
    EXPECT_EQ(list.Item("EXCELWORKSHEET").AsString(), "Sheet1");
    EXPECT_EQ(list.Item("excelworksheet").AsString(), "Sheet1");
    list.Item("EXCELworksheet").SetAsString("Data");
    EXPECT_EQ(list.Strings(), Lines({"x=0", "EXCELworksheet=Data", "y=0"}));
}

TEST_F(DataListTest, LookupIgnoresCaseBeyondAscii)
{
    // The lookup has to fold ö and Ö together, which a comparison of ASCII letters alone would
    // miss.
    SetLines({"Größe=1"});
    EXPECT_EQ(list.Item("GRÖßE").AsInteger(), 1);
}

TEST_F(DataListTest, LookupRules)
{
    // The key is trimmed when bound but the name in a line is not, so the line " a=1" cannot be
    // reached by any key. An empty key is valid and matches a line that starts with "=".
    const struct {
        std::initializer_list<const char*> lines;
        const char* key;
        const char* value;  // AsString
    } cases[] = {
        {{"a=1", "A=2"}, "a", "1"},           // the first line from the top wins
        {{"abc", "abc=2"}, "abc", "2"},       // a line without "=" has no name
        {{"abc"}, "abc", ""},
        {{" a=1"}, "a", ""},                  // nothing is trimmed in the comparison
        {{"a =1"}, "a", ""},
        {{"ab=1"}, "a", ""},
        {{"a=b=c"}, "a", "b=c"},              // the name ends at the first "="
        {{"a=\t x y \r\n"}, "a", "x y"},      // the value is read trimmed
        {{"=5"}, "", "5"},
        {{}, "a", ""},
    };
    for (const auto& c : cases) {
        SetLines(c.lines);
        EXPECT_EQ(list.Item(c.key).AsString(), QString::fromUtf8(c.value))
            << c.key << " in " << list.Strings().join('|').toStdString();
    }
}

// A worksheet's name is matched exactly: " Data" is not "Data".
TEST_F(DataListTest, AsExactStringKeepsTheBlanksAroundAValue)
{
    // The key is still trimmed here; just the value keeps its blanks. A value of one single blank
    // is the exception and reads as empty, because that is how an empty text is stored.
    const struct {
        std::initializer_list<const char*> lines;
        const char* value;
    } cases[] = {
        {{"ExcelWorksheet= Data"}, " Data"},
        {{"ExcelWorksheet=Data\t"}, "Data\t"},
        {{"ExcelWorksheet=Data"}, "Data"},
        {{"ExcelWorksheet= "}, ""}, // the blank an empty write leaves
        {{}, ""},
    };
    for (const auto& c : cases) {
        SetLines(c.lines);
        EXPECT_EQ(list.Item(" ExcelWorksheet ").AsExactString(), QString::fromUtf8(c.value))
            << list.Strings().join('|').toStdString();
    }
    list.Strings().clear();
    // The setter stores the text untrimmed, as "ExcelWorksheet= Data", so the two getters differ
    // on the same line: one gives " Data", the other "Data".
    list.Item("ExcelWorksheet").SetAsString(QStringLiteral(" Data"));
    EXPECT_EQ(list.Item("ExcelWorksheet").AsExactString(), QStringLiteral(" Data"));
    EXPECT_EQ(list.Item("ExcelWorksheet").AsString(), QStringLiteral("Data"));
}

// ---- SetAsString ----------------------------------------------------------

TEST_F(DataListTest, SetAsStringWrites)
{
    // A write replaces the first line with that name, whatever its case, and otherwise appends at
    // the end. An empty value is stored as one blank, so "K=2" becomes "k= " in its old place and
    // is not deleted.
    const struct {
        std::initializer_list<const char*> before;
        const char* key;
        const char* value;
        std::initializer_list<const char*> after;
    } cases[] = {
        {{}, "k", "v", {"k=v"}},
        {{"a=1", "k=old", "b=2"}, "k", "new", {"a=1", "k=new", "b=2"}},
        {{"a=1"}, "k", "  v  ", {"a=1", "k=  v  "}},      // written untrimmed
        {{"a=1"}, "k", "  ", {"a=1", "k=  "}},            // blanks only are a value
        {{"k"}, "k", "v", {"k", "k=v"}},                  // a bare name is no entry
        // The empty text keeps the entry present but blank.
        {{"a=1"}, "k", "", {"a=1", "k= "}},
        {{"a=1", "K=2", "c=3"}, "k", "", {"a=1", "k= ", "c=3"}},
    };
    for (const auto& c : cases) {
        SetLines(c.before);
        list.Item(c.key).SetAsString(QString::fromUtf8(c.value));
        EXPECT_EQ(list.Strings(), Lines(c.after)) << c.key << "=" << c.value;
    }
}

TEST_F(DataListTest, EmptyWriteOnAbsentKeyGivesABlankEntry)
{
    // A blank entry reads like an absent one: HasValue is false, the text is empty and the integer
    // is 0. The line itself is still there, and it takes ClearValue to remove it.
    SetLines({"a=1"});
    list.Item("k").SetAsString("");
    ASSERT_EQ(list.Strings(), Lines({"a=1", "k= "}));
    EXPECT_FALSE(list.Item("k").HasValue());
    EXPECT_EQ(list.Item("k").AsString(), "");
    EXPECT_EQ(list.Item("k").AsInteger(), 0);
    list.Item("k").ClearValue();
    EXPECT_EQ(list.Strings(), Lines({"a=1"}));
}

// ---- Integers -------------------------------------------------------------

TEST_F(DataListTest, AsIntegerReadsOnlyWholeDecimalIntegers)
{
    // Blanks before the number are accepted but one after it is not, so "12 " gives 0 although
    // AsString would trim it. A value one past either 32-bit limit gives 0 too and is not clamped.
    // A result of 0 can thus mean a stored 0, bad text or no line.
    const struct {
        const char* value;  // nullptr: no line at all
        int32_t expected;
    } cases[] = {
        {"12", 12},
        {"   12", 12},
        {"-12", -12},
        {"12 ", 0},
        {"1.5", 0},
        {"abc", 0},
        {" ", 0},
        {"", 0},
        {nullptr, 0},
        {"2147483647", 2147483647},
        {"2147483648", 0},
        {"-2147483648", INT32_MIN},
        {"-2147483649", 0},
    };
    for (const auto& c : cases) {
        list.Strings().clear();
        if (c.value)
            list.Strings().append(QStringLiteral("n=") + QString::fromUtf8(c.value));
        // A second entry with a valid number shows that a missing or unreadable "n" does not pick
        // up a neighbour's value.
        list.Strings().append(QStringLiteral("other=5"));
        EXPECT_EQ(list.Item("n").AsInteger(), c.expected) << (c.value ? c.value : "(absent)");
    }
}

TEST_F(DataListTest, SetAsIntegerReplacesInPlaceOrAppends)
{
    // The old value need not be a number to be replaced: "k=abc" becomes "k=7" between its
    // neighbours. Both 32-bit limits must survive the round trip through text.
    const struct {
        std::initializer_list<const char*> before;
        int32_t value;
        std::initializer_list<const char*> after;
    } cases[] = {
        {{"a=1", "k=abc", "b=2"}, 7, {"a=1", "k=7", "b=2"}},
        {{"a=1"}, -5, {"a=1", "k=-5"}},
        {{}, 0, {"k=0"}},
        {{}, INT32_MIN, {"k=-2147483648"}},
        {{}, INT32_MAX, {"k=2147483647"}},
    };
    for (const auto& c : cases) {
        SetLines(c.before);
        list.Item("k").SetAsInteger(c.value);
        EXPECT_EQ(list.Strings(), Lines(c.after)) << c.value;
        EXPECT_EQ(list.Item("k").AsInteger(), c.value);
    }
}

// ---- Presence -------------------------------------------------------------

TEST_F(DataListTest, HasValueNeedsAVisibleCharacter)
{
    // The test is for visible text and not for a line: "k= " exists and still has no value. The
    // no-break space, code 160, lies above the trimmed range and counts as visible.
    const struct {
        const char* line;
        bool has;
    } cases[] = {
        {"k=v", true}, {"k= v ", true}, {"k=0", true}, {"k= ", false},
        {"k=\t\r\n", false}, {"k", false}, {"other=v", false},
        {"k=\u00A0", true},  // not a blank by the trimming rule
    };
    for (const auto& c : cases) {
        SetLines({c.line});
        EXPECT_EQ(list.Item("k").HasValue(), c.has) << c.line;
    }
}

TEST_F(DataListTest, ClearValueDeletesTheFirstNamedLineOnly)
{
    // Deleting the first match can uncover a later one: with "K=1" and "k=2" the key reads 1
    // before the call and 2 after it. A bare "k" has no name part and stays.
    const struct {
        std::initializer_list<const char*> before;
        std::initializer_list<const char*> after;
    } cases[] = {
        {{"a=1", "k=2", "b=3"}, {"a=1", "b=3"}},
        {{"K=1", "k=2"}, {"k=2"}},
        {{"k", "a=1"}, {"k", "a=1"}},
        {{"a=1"}, {"a=1"}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        SetLines(c.before);
        list.Item("k").ClearValue();
        EXPECT_EQ(list.Strings(), Lines(c.after));
    }
}

// ---- AddItem / AddBlank ---------------------------------------------------

TEST_F(DataListTest, AddItemAppendsOnlyWhenABareLineMatches)
{
    // A bare line equal to the key, ignoring case, gets a blank entry appended and stays in place
    // itself. With a named entry alone or no match nothing is added, and "xy" shows that the whole
    // line must match.
    const struct {
        std::initializer_list<const char*> before;
        const char* key;
        std::initializer_list<const char*> after;
    } cases[] = {
        {{"X"}, "x", {"X", "x= "}},
        {{"x=1"}, "x", {"x=1"}},
        {{}, "x", {}},
        {{"a=1", "x"}, " x\t", {"a=1", "x", "x= "}},
        {{"xy"}, "x", {"xy"}},
    };
    for (const auto& c : cases) {
        SetLines(c.before);
        list.AddItem(c.key);
        EXPECT_EQ(list.Strings(), Lines(c.after)) << c.key;
        // The key is bound even when no line was added, so the shared item can be used right after
        // the call.
        EXPECT_EQ(list.SharedItem().Key(), TrimControl(QString::fromUtf8(c.key)));
    }
}

// ---- ClearAll -------------------------------------------------------------

TEST_F(DataListTest, ClearAllKeepsOnlyNamelessLines)
{
    // Duplicates go as well, and so does "=1", whose name is empty. With " a =1" and "a=2" the
    // padded name is looked up as "a", which finds the second line; the first one stays.
    const struct {
        std::initializer_list<const char*> before;
        std::initializer_list<const char*> after;
    } cases[] = {
        {{"a=1", "b", "c=3"}, {"b"}},
        {{}, {}},
        {{"a=1", "A=2", "a=3"}, {}},
        {{"=1", "b"}, {"b"}},
        {{"a= ", "b=", "c"}, {"c"}},
        // The name is trimmed before lookup, which then misses the line.
        {{" a =1"}, {" a =1"}},
        {{" a =1", "a=2"}, {" a =1"}},
    };
    for (const auto& c : cases) {
        SetLines(c.before);
        list.ClearAll();
        EXPECT_EQ(list.Strings(), Lines(c.after))
            << QStringList(Lines(c.before)).join('|').toStdString();
    }
}

// ---- IsBlank --------------------------------------------------------------

TEST(StrFuncs, IsBlankAndTrimControl)
{
    // The blank range is codes 0 to 32. Code 127 is kept although it is a control character, and
    // so are 128 and 160.
    const struct {
        QString text;
        bool blank;
        QString trimmed;
    } cases[] = {
        {QString(), true, QString()},
        {QStringLiteral(" \t\r\n "), true, QString()},
        {QString(QChar(0)) + QChar(31) + QChar(32), true, QString()},
        {QStringLiteral("x"), false, QStringLiteral("x")},
        {QStringLiteral("\t x y \n"), false, QStringLiteral("x y")},
        {QStringLiteral("\u00A0"), false, QStringLiteral("\u00A0")},
        {QStringLiteral(" \u0080 "), false, QStringLiteral("\u0080")},
        {QStringLiteral("\x7F"), false, QStringLiteral("\x7F")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsBlank(c.text), c.blank) << c.text.toStdString();
        // A null and an empty QString compare equal, so these checks do not tell which of the two
        // comes back for blank text.
        EXPECT_EQ(TrimControl(c.text), c.trimmed) << c.text.toStdString();
    }
}

} // namespace
