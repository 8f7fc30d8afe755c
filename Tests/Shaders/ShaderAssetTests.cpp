/*
 * Builds engine Shader objects from script text and checks what they report afterwards: render
 * queue, light modes, accepted light texture counts, shadow passes, static properties, fallbacks
 * and the stored form. Shader tests get their objects from NewShader, which records them for
 * deletion when the fixture is destroyed. Text that fails to parse does not leave a shader empty,
 * so several tests check the support flag or the log as well as the resulting values. The shader
 * class is written with a leading :: to select the global one.
 */
#include <string>
#include <vector>

#include "Runtime/Misc/ScriptMapper.h"
#include "Runtime/Shaders/CGProgram.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/TransferTestHelpers.h"
#include "Tests/Shaders/ShaderTestSupport.h"

namespace
{
class ShaderAssetTest : public ShaderLibraryTest
{
protected:
    // Runs before the base fixture's destructor, so the objects are deleted before the shader
    // library state is reset. Deletion goes from front to back, which Track relies on.
    ~ShaderAssetTest() override
    {
        for (Object* object : m_Objects)
            UnpersistAndDeleteObject(object);
    }
    ::Shader* NewShader(const std::string& text)
    {
        auto* shader = static_cast<::Shader*>(Object::CreateInstanceOfClass(ClassID_Shader));
        m_Objects.push_back(shader);
        // With empty text SetScriptText is not called at all, which gives a shader that has never
        // had a script. Otherwise its result is dropped, so tests that care must ask IsSupported.
        if (!text.empty())
            shader->SetScriptText(text);
        return shader;
    }
    Zorva::Material* Track(Zorva::Material* material)
    {
        // Inserted at the front so that the destructor deletes a material before the shader it was
        // created from.
        m_Objects.insert(m_Objects.begin(), material);
        return material;
    }
    // The tags are pasted in as they are, so the caller supplies the quotes. An empty argument
    // gives a Tags block with nothing in it.
    static std::string OnePass(const std::string& tags)
    {
        return "Shader \"S\" { SubShader { Pass { Tags { " + tags + " } } } }";
    }

    std::vector<Object*> m_Objects;
};
} // namespace

TEST(ShaderRenderQueue, NamesWithOffsets)
{
    // A queue is a name, matched without regard to case, plus an optional signed offset:
    // "Overlay-10" is 4000 - 10 = 3990. Text after the digits is ignored, so "Transparent2x" gives
    // 3002, but letters directly after the name make the parse fail. A huge offset is limited to
    // 1000000000, hence 1000002000 for Geometry.
    struct Case
    {
        const char* text;
        bool parsed;
        int queue;
    } cases[] = {
        {"Transparent", true, 3000}, {"Geometry+1", true, 2001},   {"Overlay-10", true, 3990},
        {"Background 5", true, 1005}, {"Transparent2x", true, 3002}, {"geometry", true, 2000},
        {"Geometryx", false, -7},     {"", false, -7},               {"Geometry+99999999999999", true, 1000002000},
    };
    for (const Case& c : cases)
    {
        // A value no case produces, so the failing cases show that the output is left untouched.
        int queue = -7;
        EXPECT_EQ(::Shader::ParseRenderQueue(c.text, queue), c.parsed) << c.text;
        EXPECT_EQ(queue, c.queue) << c.text;
    }
}

TEST_F(ShaderAssetTest, QueueTagOfTheActiveSubShader)
{
    LogCapture log;
    EXPECT_EQ(NewShader("Shader \"Q\" { SubShader { Tags { \"Queue\" = \"Overlay-10\" } Pass { } } }")->GetRenderQueue(),
              3990);
    ::Shader* bad = NewShader("Shader \"Q\" { SubShader { Tags { \"Queue\" = \"Geometryx\" } Pass { } } }");
    // A queue tag that cannot be parsed is logged and the shader falls back to 2000, the value of
    // Geometry.
    EXPECT_EQ(bad->GetRenderQueue(), 2000);
    EXPECT_TRUE(log.Contains("Undefined Queue: 'Geometryx'")) << log.Text();
}

TEST_F(ShaderAssetTest, LightTextureCountsOfEachPass)
{
    struct Case
    {
        const char* tags;
        // Bit n is set when the pass accepts n light textures. Without the tag all three counts
        // pass (1 + 2 + 4 = 7), while a tag that is present but empty accepts none. In "2x0" the x
        // is logged and skipped, and the digits around it still count: 4 + 1 = 5.
        int mask;
        size_t messages;
    } cases[] = {
        {"", 7, 0}, {"\"LightTexCount\" = \"012\"", 7, 0}, {"\"LightTexCount\" = \"1\"", 2, 0},
        {"\"LightTexCount\" = \"\"", 0, 0}, {"\"LightTexCount\" = \"3\"", 0, 1}, {"\"LightTexCount\" = \"2x0\"", 5, 1},
    };
    for (const Case& c : cases)
    {
        // Created before the shader, because the messages come from parsing, and anew for each
        // case so that the counts do not add up.
        LogCapture log;
        ::Shader* shader = NewShader(OnePass(c.tags));
        ASSERT_TRUE(shader->IsSupported()) << c.tags;
        int mask = 0;
        for (int count = 0; count < 3; count++)
            mask |= shader->PassAcceptsLightTextureCount(0, count) ? 1 << count : 0;
        EXPECT_EQ(mask, c.mask) << c.tags;
        EXPECT_EQ(log.Count("Invalid character in LightTexCount - must be 0, 1, or 2"), c.messages) << c.tags;
    }
}

TEST_F(ShaderAssetTest, LightModeOfEachPass)
{
    struct Case
    {
        const char* tags;
        // A missing tag gives mode 1, but an unknown name gives 2 and a message, so the two can be
        // told apart. Mode names ignore case, as "pixel" shows.
        int mode;
        bool message;
        bool pixelLighting;
    } cases[] = {
        {"", 1, false, false},
        {"\"LightMode\" = \"pixel\"", 4, false, true},
        {"\"LightMode\" = \"PixelOnly\"", 3, false, true},
        {"\"LightMode\" = \"ShadowCollector\"", 11, false, false},
        {"\"LightMode\" = \"Pixels\"", 2, true, false},
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        ::Shader* shader = NewShader(OnePass(c.tags));
        EXPECT_EQ(shader->GetPassLightMode(0), c.mode) << c.tags;
        EXPECT_EQ(shader->HasPixelLighting(), c.pixelLighting) << c.tags;
        EXPECT_EQ(log.Contains("Invalid lightMode:Pixels"), c.message) << c.tags;
    }
}

TEST_F(ShaderAssetTest, AFailedTextStillDrawsWithTheDefaultPasses)
{
    ::Shader* shader = NewShader("");
    LogCapture log;
    EXPECT_FALSE(shader->SetScriptText("Shader \"Broken\" { SubShader { Pass { ZWrite Sometimes } } }"));
    EXPECT_FALSE(shader->IsSupported());
    // A failed parse leaves the shader unsupported but pointing at the shared default, whose two
    // passes can still be set.
    EXPECT_EQ(shader->GetParsedShader(), ::Shader::GetDefaultParsedShader());
    ASSERT_EQ(shader->GetPassCount(), 2);
    EXPECT_TRUE(shader->SetPass(1));
    // Read from the device rather than the shader, to show that the second default pass was really
    // applied.
    EXPECT_EQ(Device().GetState().culling, kCullFront);

    // Good text given to the same object replaces the default passes and makes it supported again.
    EXPECT_TRUE(shader->SetScriptText(OnePass("\"LightMode\" = \"Pixel\"")));
    EXPECT_TRUE(shader->IsSupported());
    EXPECT_EQ(shader->GetShaderName(), "S");
    EXPECT_EQ(shader->GetPassCount(), 1);
}

TEST_F(ShaderAssetTest, ReloadFindsTheShadowPassesAgain)
{
    ::Shader* shader = NewShader("Shader \"Shadowed\" { SubShader { Pass { }"
                               " Pass { Tags { \"LightMode\" = \"ShadowCaster\" } } } }");
    // Checked only here. Unloading makes the shader forget its shadow pass, so the pass is fetched
    // anew after the reparse.
    Lumacraft::Pass* caster = shader->GetShadowCasterPass();
    ASSERT_NE(caster, nullptr);
    EXPECT_EQ(shader->GetShadowCollectorPass(), nullptr);

    std::vector<SInt32> shaders;
    ::Shader::UnloadAllParsedShaders(shaders);
    EXPECT_TRUE(shader->IsParsePending());
    EXPECT_EQ(shader->GetShadowCasterPass(), nullptr);
    ::Shader::ReparseAllShaders(shaders);
    EXPECT_FALSE(shader->IsParsePending());
    ASSERT_NE(shader->GetShadowCasterPass(), nullptr);
    // The caster is the second pass in the text, so it has to be active pass 1 of the newly parsed
    // shader.
    EXPECT_EQ(shader->GetShadowCasterPass(), shader->GetParsedShader()->GetActivePass(1));
}

TEST_F(ShaderAssetTest, StaticPropertiesReachEveryMaterial)
{
    ::Shader* shader = NewShader("Shader \"St\" { Properties { _Tint (\"Tint\", Static Color) = (1,1,1,1)"
                               " _Gain (\"Gain\", Static Float) = 2 } SubShader { Pass { } } }");
    ASSERT_TRUE(shader->IsSupported());
    EXPECT_FLOAT_EQ(shader->GetStaticFloat(Name("_Gain")), 2.0f);
    Zorva::Material* material = Track(Zorva::Material::CreateMaterial(shader, 0));
    // The material was given no value of its own; the 2 is the static default declared in the
    // shader.
    EXPECT_FLOAT_EQ(material->GetFloat(Name("_Gain")), 2.0f);

    // Undeclared names behave differently by type: a colour is dropped, while a float still
    // reaches the material.
    shader->SetStaticColor(Name("_Unknown"), ColorRGBA(1, 0, 0, 1));
    EXPECT_FALSE(material->HasProperty(Name("_Unknown")));
    shader->SetStaticFloat(Name("_Unknown"), 4.0f);
    EXPECT_FLOAT_EQ(material->GetFloat(Name("_Unknown")), 4.0f);
    shader->SetStaticColor(Name("_Tint"), ColorRGBA(0, 1, 0, 1));
    EXPECT_EQ(material->GetColor(Name("_Tint")), ColorRGBA(0, 1, 0, 1));
    // The new colour is also written to the sheet that is saved with the shader.
    EXPECT_EQ(shader->m_StaticProperties.m_Colors.at(Name("_Tint")), ColorRGBA(0, 1, 0, 1));
}

TEST_F(ShaderAssetTest, FallbacksAreFoundByNameAndParsedWhenPending)
{
    auto* mapper = static_cast<ScriptMapper*>(Object::CreateInstanceOfClass(ScriptMapper::kClassID));
    m_Objects.push_back(mapper);
    GameManager* previous = GetManagerByIndexIfPresent(ManagerTable::kScriptMapper);
    // Fallbacks are looked up by name through this manager, so the test installs its own mapper
    // and keeps the previous one to put back at the end.
    SetManagerByIndex(ManagerTable::kScriptMapper, mapper);

    ::Shader* base = NewShader("Shader \"Lib/Base\" { SubShader { LOD 100 Pass { Cull Off } } }");
    mapper->AddShader(base);
    std::vector<SInt32> shaders;
    ::Shader::UnloadAllParsedShaders(shaders);
    // The base has to be pending at this point, or the test would not show that resolving the
    // fallback parses it.
    ASSERT_TRUE(base->IsParsePending());

    ::Shader* child = NewShader("Shader \"Child\" { SubShader { UsePass \"Nowhere/P\" } Fallback \"Lib/Base\", 5 }");
    EXPECT_TRUE(child->IsSupported());
    EXPECT_FALSE(base->IsParsePending());
    // The child's own subshader uses a pass that does not exist and is gone; the only one left
    // comes from the fallback.
    ASSERT_EQ(child->GetParsedShader()->GetSubShaders().size(), 1u);
    // The number after the fallback name is added to the LOD of the subshaders taken over: 100 + 5
    // = 105.
    EXPECT_EQ(child->GetParsedShader()->GetSubShaders()[0]->lod, 105);
    EXPECT_EQ(child->GetParsedShader()->GetActivePass(0)->cull, kCullOff);
    SetManagerByIndex(ManagerTable::kScriptMapper, previous);
}

TEST(CGProgramAsset, NamedAfterTheLastPathComponent)
{
    auto* program = static_cast<CGProgram*>(Object::CreateInstanceOfClass(ClassID_CGProgram));
    // Stops here on null, since the calls below use the pointer. There is no fixture in this test,
    // so it deletes the object itself.
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->GetClassID(), 109);
    EXPECT_EQ(program->GetScriptClassName(), "");
    program->SetProgramPath("Assets/Includes/Lighting.cginc");
    EXPECT_EQ(program->GetScriptClassName(), "Lighting.cginc");
    program->SetProgramPath("Plain.cginc");
    EXPECT_EQ(program->GetScriptClassName(), "Plain.cginc");
    UnpersistAndDeleteObject(program);
}

TEST_F(ShaderAssetTest, StoredFormAddsTheSavedSheetsAndLoadingParses)
{
    ::Shader* shader = NewShader("Shader \"Stored\" { Properties { _Gain (\"Gain\", Float) = 2"
                               " _Glow (\"Glow\", Static Color) = (1,1,0,1) } SubShader { Pass { } } }");
    // Saved defaults are filled from the declarations.
    EXPECT_FLOAT_EQ(shader->m_DefaultProperties.m_Floats.at(Name("_Gain")), 2.0f);
    EXPECT_EQ(shader->m_StaticProperties.m_Colors.at(Name("_Glow")), ColorRGBA(1, 1, 0, 1));
    // Moved away from the declared 2, so that the value after loading shows which source was used.
    shader->m_DefaultProperties.m_Floats[Name("_Gain")] = 5.0f;

    TypeTree tree;
    BuildClassTypeTree(*shader, tree, 0);
    std::vector<std::string> names;
    for (const TypeTree& field : tree.m_Children)
        names.push_back(field.m_Name + " " + field.m_Type);
    // Compares order as well as names and types; the round trip below reads the fields back by
    // position.
    EXPECT_EQ(names, (std::vector<std::string>{"m_Name string", "m_Script string", "m_PathName string",
                                               "m_DefaultProperties ZorvaPropertySheet",
                                               "m_StaticProperties ZorvaPropertySheet"}));

    ::Shader* loaded = NewShader("");
    ReadPositional(*loaded, WritePositional(*shader));
    loaded->OnAfterLoad(1);
    EXPECT_TRUE(loaded->IsSupported());
    EXPECT_EQ(loaded->GetShaderName(), "Stored");
    // Stored values win over the declarations.
    EXPECT_FLOAT_EQ(loaded->m_DefaultProperties.m_Floats.at(Name("_Gain")), 5.0f);
}
