// Script passes against a stand-in for the script runtime: what they ask of it and when, and
// what they make of its answers. The real runtime's side runs in the binding tests.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Runtime/Misc/TextAsset.h"
#include "Runtime/Shaders/ParsedShader.h"
#include "Runtime/Shaders/PassDrawContext.h"
#include "Runtime/Shaders/PassScriptCalls.h"
#include "Runtime/Shaders/ScriptPass.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Shaders/ShaderTestSupport.h"

// The shader parser's names stay in this file's namespace: the engine has names of its own
// for the same things (Shader, Pass), and other test files may share this translation unit.
namespace script_pass_tests {
using namespace Lumacraft;

namespace
{
// The runtime's answers, and a log of the questions: "make <class>", "fields <material?><renderer?>",
// "call <method>".
struct FakeRuntime
{
    static FakeRuntime* current;
    std::vector<std::string> log;
    std::vector<SInt32> made;
    bool canMake = true;
    PassScriptCalls::FieldsResult fields = PassScriptCalls::kFieldsSet;
    std::vector<std::string> methods{"OnApply", "OnCleanup", "OnBecameVisible"};
    bool returns = true;

    static SInt32 Create(const std::string& className)
    {
        current->log.push_back("make " + className);
        if (!current->canMake)
            return 0;
        Object* object = Object::CreateInstanceOfClass(ClassID_TextAsset);
        current->made.push_back(object->GetInstanceID());
        return object->GetInstanceID();
    }
    static PassScriptCalls::FieldsResult Fields(Object&, Object* material, Object* renderer)
    {
        current->log.push_back(std::string("fields ") + (material ? "M" : "-") + (renderer ? "R" : "-"));
        return current->fields;
    }
    static PassScriptCalls::CallResult Call(Object&, const char* method)
    {
        current->log.push_back(std::string("call ") + method);
        for (const std::string& m : current->methods)
            if (m == method)
                return current->returns ? PassScriptCalls::kReturnedTrue : PassScriptCalls::kReturnedOther;
        return PassScriptCalls::kNoSuchMethod;
    }
    std::string Take()
    {
        std::string text;
        for (const std::string& entry : log)
            text += (text.empty() ? "" : ", ") + entry;
        log.clear();
        return text;
    }
};
FakeRuntime* FakeRuntime::current = nullptr;

class ScriptPassTest : public ShaderLibraryTest
{
protected:
    ScriptPassTest()
    {
        FakeRuntime::current = &m_Runtime;
        InstallSeam<PassDrawContext>() = GetDefaultPassDrawContext();
    }
    ~ScriptPassTest() override
    {
        FinishPreviousPass();
        InstallSeam<PassScriptCalls>() = GetDefaultPassScriptCalls();
        InstallSeam<PassDrawContext>() = GetDefaultPassDrawContext();
        FakeRuntime::current = nullptr;
    }
    void UseFake()
    {
        InstallSeam<PassScriptCalls>() = PassScriptCalls{&FakeRuntime::Create, &FakeRuntime::Fields, &FakeRuntime::Call};
    }
    static std::unique_ptr<Lumacraft::Shader> ParseScriptShader()
    {
        return std::unique_ptr<Lumacraft::Shader>(
            ParseShader("Shader \"S\" { SubShader { ScriptPass { ScriptName \"Effect\" } } Fallback Off }"));
    }

    FakeRuntime m_Runtime;
};

TEST_F(ScriptPassTest, WithoutTheScriptRuntimeAScriptPassIsNotSupported)
{
    LogCapture log;
    EXPECT_EQ(ParseScriptShader(), nullptr);
    ScriptPass pass{ShaderState()};
    pass.SetScriptName("Effect");
    EXPECT_FALSE(pass.Apply());
    EXPECT_EQ(pass.GetScriptObject(), nullptr);
    EXPECT_EQ(m_Runtime.Take(), "");
}

TEST_F(ScriptPassTest, TheScriptIsMadeOnceAndHandedTheMaterialAndRendererBeingDrawn)
{
    UseFake();
    // No "OnIsSupported": supported; asked without the renderer.
    std::unique_ptr<Lumacraft::Shader> shader = ParseScriptShader();
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(m_Runtime.Take(), "make Effect, fields --, call OnIsSupported");

    static TextAsset* drawn;
    std::unique_ptr<TextAsset, void (*)(Object*)> renderer(
        static_cast<TextAsset*>(Object::CreateInstanceOfClass(ClassID_TextAsset)), &UnpersistAndDeleteObject);
    drawn = renderer.get();
    PassDrawContext context = GetDefaultPassDrawContext();
    context.isDrawingObject = [] { return true; };
    context.getDrawnRenderer = []() -> Object* { return drawn; };
    InstallSeam<PassDrawContext>() = context;

    EXPECT_TRUE(shader->SetPass(0));
    shader->GetActivePass(0)->OnBecameVisible();
    FinishPreviousPass();
    EXPECT_EQ(m_Runtime.Take(), "fields -R, call OnApply, fields -R, call OnBecameVisible, fields -R, call OnCleanup");
    ASSERT_EQ(m_Runtime.made.size(), 1u);

    // A script object destroyed elsewhere is made again; the pass destroys its own.
    UnpersistAndDeleteObject(InstanceIDToObject(m_Runtime.made[0]));
    m_Runtime.returns = false;
    EXPECT_FALSE(shader->SetPass(0));
    FinishPreviousPass();
    EXPECT_EQ(m_Runtime.Take(), "make Effect, fields -R, call OnApply, fields -R, call OnCleanup");
    ASSERT_EQ(m_Runtime.made.size(), 2u);
    shader.reset();
    EXPECT_EQ(InstanceIDToObject(m_Runtime.made[1]), nullptr);
}

TEST_F(ScriptPassTest, RefusedFieldsStopEveryCallAndAreReportedOnce)
{
    UseFake();
    m_Runtime.fields = PassScriptCalls::kFieldsRefused;
    LogCapture log;
    ScriptPass pass{ShaderState()};
    pass.SetScriptName("Effect");
    for (int draw = 0; draw < 2; draw++)
    {
        EXPECT_FALSE(pass.Apply());
        FinishPreviousPass();
    }
    EXPECT_EQ(m_Runtime.Take(), "make Effect, fields --, fields --, fields --, fields --");
    const std::string text = log.Text();
    const std::string refusal = "ScriptPass script Effect must declare a Material field and then a Renderer field";
    const size_t first = text.find(refusal);
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find(refusal, first + refusal.size()), std::string::npos) << text;

    // A class that cannot be made is asked for again at the next call.
    m_Runtime.canMake = false;
    ScriptPass unmade{ShaderState()};
    unmade.SetScriptName("Missing");
    EXPECT_FALSE(unmade.Prepare());
    EXPECT_FALSE(unmade.Apply());
    FinishPreviousPass();
    EXPECT_EQ(m_Runtime.Take(), "make Missing, make Missing, make Missing");
}
} // namespace
} // namespace script_pass_tests
