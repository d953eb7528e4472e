/*
 * Checks the class registry, a table shared by the whole process that maps a class name, in
 * whatever case, to a factory for new objects. The tests register names, look them up with
 * FindClass, run the factory and check the dynamic type of the result. Nothing ties an entry to a
 * test's lifetime, so each test removes what it added.
 */
#include "engine/cls_DataList.h"
#include "toolkit/ClassRegistry.h"

#include <gtest/gtest.h>

namespace {

// Two empty subclasses, so that dynamic_cast can tell whose factory ran.
class Widget : public TPersistent {};
class Gadget : public TPersistent {};

TEST(ClassRegistry, FindsRegisteredNamesIgnoringCase)
{
    RegisterClasses({
        {QStringLiteral("TWidget"), [] { return std::make_unique<Widget>(); }},
        {QStringLiteral("TGadget"), [] { return std::make_unique<Gadget>(); }},
    });
    const struct {
        const char* name;
        bool isWidget;
    } cases[] = {{"TWidget", true}, {"twidget", true}, {"TWIDGET", true}, {"TGadget", false}};
    for (const auto& c : cases) {
        const ClassEntry* entry = FindClass(QLatin1String(c.name));
        ASSERT_NE(entry, nullptr) << c.name;
        auto object = entry->factory();
        EXPECT_EQ(dynamic_cast<Widget*>(object.get()) != nullptr, c.isWidget) << c.name;
    }
    EXPECT_EQ(FindClass("TWidget")->name, "TWidget");
    EXPECT_EQ(FindClass("TWidge"), nullptr);

    // One call mixes another spelling of TWidget with a name that was not registered: the first
    // must still remove its entry, the second must be passed over, and TGadget must stay.
    UnRegisterClasses({QStringLiteral("twidget"), QStringLiteral("TNeverRegistered")});
    EXPECT_EQ(FindClass("TWidget"), nullptr);
    EXPECT_NE(FindClass("TGadget"), nullptr);
    UnRegisterClasses({QStringLiteral("TGadget")});
    EXPECT_EQ(FindClass("TGadget"), nullptr);
}

TEST(ClassRegistry, RegisteringANameAgainReplacesIt)
{
    RegisterClasses({{QStringLiteral("TThing"), [] { return std::make_unique<Widget>(); }}});
    // The names differ in case alone, so this call must take over the first entry: the lookup then
    // yields a Gadget, and a single removal leaves nothing behind.
    RegisterClasses({{QStringLiteral("TTHING"), [] { return std::make_unique<Gadget>(); }}});
    const ClassEntry* entry = FindClass("TThing");
    ASSERT_NE(entry, nullptr);
    EXPECT_NE(dynamic_cast<Gadget*>(entry->factory().get()), nullptr);
    UnRegisterClasses({QStringLiteral("TThing")});
    EXPECT_EQ(FindClass("TThing"), nullptr);
}

TEST(ClassRegistry, DataListClassesComeAndGoTogether)
{
    RegisterDataListClasses();
    const ClassEntry* item = FindClass("TclsDataItem");
    const ClassEntry* list = FindClass("TclsDataList");
    ASSERT_NE(item, nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_NE(dynamic_cast<TclsDataItem*>(item->factory().get()), nullptr);
    EXPECT_NE(dynamic_cast<TclsDataList*>(list->factory().get()), nullptr);

    UnRegisterDataListClasses();
    EXPECT_EQ(FindClass("TclsDataItem"), nullptr);
    EXPECT_EQ(FindClass("TclsDataList"), nullptr);
}

} // namespace
