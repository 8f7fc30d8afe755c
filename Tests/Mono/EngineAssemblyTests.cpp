/*
 * Loads the engine and game assemblies into a script domain and calls static engine methods by
 * name from native code, checking exception text, late-bound calls and required components. SetUp
 * loads both images and TearDown unloads the domain, so managed objects must not be kept from one
 * test to the next. Calls go through CallEngine, which finds a method by class, name and argument
 * count; a managed rename or a changed parameter list therefore fails here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoScriptDomain.h"
#include "Tests/Mono/MonoTestSupport.h"

// The engine assembly's classes that the engine calls by name.
namespace
{
class EngineAssembly : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MONO_MAIN_RUN_ONLY();
        m_Assemblies.SetAssemblyName(0, GetEngineAssemblyPath(), "Zorva Engine Special");
        m_Assemblies.SetAssemblyName(2, "Managed/GameScripts.dll", "Game");
        // 0x5 has bits 0 and 2 set, matching the two slots named above; slot 1 is left out.
        ASSERT_EQ(m_Assemblies.ReloadAssemblies(0x5, 0), 0);
        m_Engine = m_Assemblies.GetAssemblyImage(0);
        m_Game = m_Assemblies.GetAssemblyImage(2);
    }
    void TearDown() override
    {
        // Runs even when SetUp stopped early, and without a started runtime there is no domain to
        // ask for.
        if (IsMonoRuntimeStarted())
            UnloadScriptDomain(mono_domain_get());
    }

    // Invokes a static engine method; the exception, if any, in exception.
    MonoObject* CallEngine(const char* klass, const char* method, std::vector<void*> args,
                           MonoObject** exception = nullptr)
    {
        // Overloads are told apart by argument count alone. Arguments follow the runtime's invoke
        // rules: an object is passed as its own pointer, a value type as the address of its value.
        MonoClass* k = mono_class_from_name(m_Engine, "ZorvaEngine", klass);
        EXPECT_NE(k, nullptr) << klass;
        MonoMethod* m = k ? mono_class_get_method_from_name(k, method, (int)args.size()) : nullptr;
        EXPECT_NE(m, nullptr) << method;
        if (m == nullptr)
            return nullptr;
        // Giving the runtime a place for the exception makes a managed throw come back here as
        // data. It goes to the caller if asked for; otherwise it fails the test.
        MonoObject* thrown = nullptr;
        MonoObject* result = mono_runtime_invoke(m, nullptr, args.empty() ? nullptr : args.data(), &thrown);
        if (exception != nullptr)
            *exception = thrown;
        else
            EXPECT_EQ(thrown, nullptr) << klass << "." << method;
        return result;
    }

    // Gives the System.Type object that managed methods with a Type parameter expect, made in the
    // current domain.
    MonoObject* TypeObject(MonoClass* klass)
    {
        return reinterpret_cast<MonoObject*>(mono_type_get_object(mono_domain_get(), mono_class_get_type(klass)));
    }

    // The UTF-8 copy belongs to the caller and must go back through mono_free. Null gets a text of
    // its own so that it cannot pass for an empty string.
    static std::string ToString(MonoObject* text)
    {
        if (text == nullptr)
            return "<null>";
        char* utf8 = mono_string_to_utf8(reinterpret_cast<MonoString*>(text));
        std::string result = utf8;
        mono_free(utf8);
        return result;
    }

    ScriptAssemblies m_Assemblies;
    // Both images stay null until the reload in SetUp has succeeded.
    MonoImage* m_Engine = nullptr;
    MonoImage* m_Game = nullptr;
};

TEST_F(EngineAssembly, ExtractStringFromExceptionGivesTypeMessageAndTrace)
{
    MonoClass* zorvaException = mono_class_from_name(m_Engine, "ZorvaEngine", "ZorvaException");
    ASSERT_NE(zorvaException, nullptr);
    MonoException* exception =
        mono_exception_from_name_msg(m_Engine, "ZorvaEngine", "ZorvaException", "Texture is not readable");
    ASSERT_NE(exception, nullptr);
    MonoObject* text = CallEngine("StackTraceUtility", "ExtractStringFromException", {exception});
    // The exception was created but never thrown, so it has no stack trace and the text stops
    // after the message's line break.
    EXPECT_EQ(ToString(text), "ZorvaException: Texture is not readable\n");
    // Not an exception: empty text rather than a throw.
    MonoObject* notException = reinterpret_cast<MonoObject*>(mono_string_new_wrapper("plain"));
    EXPECT_EQ(ToString(CallEngine("StackTraceUtility", "ExtractStringFromException", {notException})), "");
    MonoObject* folder = reinterpret_cast<MonoObject*>(mono_string_new_wrapper("/game/Data"));
    CallEngine("StackTraceUtility", "SetProjectFolder", {folder});
    // Only the presence of a result is checked, as the text depends on the calling stack.
    EXPECT_NE(CallEngine("StackTraceUtility", "ExtractStackTrace", {}), nullptr);
}

TEST_F(EngineAssembly, LateBoundInvokersCallByName)
{
    MonoClass* doubler = mono_class_from_name(m_Game, "", "Doubler");
    ASSERT_NE(doubler, nullptr);
    // This only allocates the object; the constructor runs in the separate init call.
    MonoObject* instance = mono_object_new(mono_domain_get(), doubler);
    mono_runtime_object_init(instance);
    int four = 4;
    // The invoker takes its argument as an object, so the int is boxed: 4 goes in and Twice gives
    // back a boxed 8.
    MonoObject* boxed = mono_value_box(mono_domain_get(), mono_get_int32_class(), &four);
    MonoObject* name = reinterpret_cast<MonoObject*>(mono_string_new_wrapper("Twice"));
    MonoObject* result = CallEngine("SetupCoroutine", "InvokeMember", {instance, name, boxed});
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(*static_cast<int*>(mono_object_unbox(result)), 8);

    MonoObject* describe = reinterpret_cast<MonoObject*>(mono_string_new_wrapper("Describe"));
    MonoObject* text = reinterpret_cast<MonoObject*>(mono_string_new_wrapper("x"));
    EXPECT_EQ(ToString(CallEngine("SetupCoroutine", "InvokeStatic", {TypeObject(doubler), describe, text})), "<x>");

    // A missing method surfaces as a managed exception for the caller to log.
    MonoObject* missing = reinterpret_cast<MonoObject*>(mono_string_new_wrapper("NoSuchMethod"));
    MonoObject* exception = nullptr;
    // Passing a place for the exception also turns off CallEngine's own check that nothing was
    // thrown.
    CallEngine("SetupCoroutine", "InvokeMember", {instance, missing, boxed}, &exception);
    EXPECT_NE(exception, nullptr);
}

TEST_F(EngineAssembly, RequiredComponentsIncludeThoseOfBaseClasses)
{
    struct Case
    {
        const char* script;
        std::vector<std::string> required;
    } cases[] = {
        {"NeedsSpinner", {"Spinner"}},
        {"NeedsMore", {"Doubler", "PluginCaller", "Spinner"}},
        {"Spinner", {}},
    };
    // The names are compared in order, so NeedsMore must yield its three components in exactly the
    // listed sequence.
    for (const Case& c : cases)
    {
        MonoClass* klass = mono_class_from_name(m_Game, "", c.script);
        ASSERT_NE(klass, nullptr) << c.script;
        MonoArray* types = reinterpret_cast<MonoArray*>(
            CallEngine("AttributeHelperEngine", "GetRequiredComponents", {TypeObject(klass)}));
        std::vector<std::string> names;
        // A null array is read as no requirements, which suits Spinner's empty list as well as an
        // empty array would.
        for (uintptr_t i = 0; types != nullptr && i < mono_array_length(types); i++)
        {
            MonoReflectionType* type = mono_array_get(types, MonoReflectionType*, i);
            names.push_back(mono_class_get_name(mono_class_from_mono_type(mono_reflection_type_get_type(type))));
        }
        EXPECT_EQ(names, c.required) << c.script;
    }
}
} // namespace
