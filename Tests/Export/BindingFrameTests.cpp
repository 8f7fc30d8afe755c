#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Runtime/Export/BindingFrame.h"
#include "Runtime/Export/Generated/BindingHandlers.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoScriptDomain.h"
#include "Tests/Mono/MonoTestSupport.h"

namespace
{
// The engine assembly declares exactly the calls of the table, class by class, and no
// class has more calls than it may.
TEST(BindingFrame, EngineAssemblyDeclaresTheTableAndStaysWithinTheClassLimits)
{
    MONO_MAIN_RUN_ONLY();
    MonoAssembly* engine = LoadAssemblyFromFile(nullptr, 0, GetEngineAssemblyPath());
    ASSERT_NE(engine, nullptr);
    MonoImage* image = mono_assembly_get_image(engine);
    std::map<std::string, int> declared;
    const int rows = mono_image_get_table_rows(image, MONO_TABLE_METHOD);
    for (int row = 1; row <= rows; row++)
    {
        MonoMethod* method = mono_get_method(image, MONO_TOKEN_METHOD_DEF | (uint32_t)row, nullptr);
        ASSERT_NE(method, nullptr);
        uint32_t implFlags = 0;
        mono_method_get_flags(method, &implFlags);
        if ((implFlags & MONO_METHOD_IMPL_ATTR_INTERNAL_CALL) == 0)
            continue;
        MonoClass* klass = mono_method_get_class(method);
        EXPECT_STREQ(mono_class_get_namespace(klass), "ZorvaEngine") << mono_method_get_name(method);
        declared[mono_class_get_name(klass)]++;
    }

    std::map<std::string, int> table;
    for (const InternalCallClassLimit* row = GetInternalCallClassLimits(); row->file != nullptr; row++)
    {
        EXPECT_LE(row->declared, row->most) << row->className;
        table[row->className] += row->declared;
    }
    EXPECT_EQ(declared, table);
    EXPECT_GT(table["Transform"], 0);
}

// Every registrar was handed over before the runtime started, so the engine assembly's
// calls resolve to the generated handlers.
TEST(BindingFrame, GeneratedNamesResolveToHandlers)
{
    MONO_MAIN_RUN_ONLY();
    MonoAssembly* engine = LoadAssemblyFromFile(nullptr, 0, GetEngineAssemblyPath());
    ASSERT_NE(engine, nullptr);
    MonoClass* transform = mono_class_from_name(mono_assembly_get_image(engine), "ZorvaEngine", "Transform");
    ASSERT_NE(transform, nullptr);
    MonoMethod* getter = mono_class_get_method_from_name(transform, "get_position", 0);
    ASSERT_NE(getter, nullptr);
    EXPECT_EQ(mono_lookup_internal_call(getter), reinterpret_cast<void*>(&Transform_get_position));
}
} // namespace
