/*
 * Parses shader texts, some written inline and some read from the test data folder, and checks the
 * sub-shaders, passes, stages, tags, programs and properties that come out. The fixture puts a
 * script mapper of its own into the manager table, so a test first registers the shaders that a
 * Fallback or UsePass names and then parses the text that refers to them. A refused text shows as
 * a null result, and depending on the case also as a stored error or a log line. Errors, base
 * state, graphics capabilities, global properties and the log sink are shared by the whole
 * process, so tests set what they depend on before they parse.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "External/lumacraft/Library/LumacraftErrors.h"
#include "Runtime/Misc/ScriptMapper.h"
#include "Runtime/Shaders/GpuProgramShader.h"
#include "Runtime/Shaders/ParsedShader.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Shaders/ShaderTestSupport.h"

using namespace Lumacraft;

namespace
{
// What the shader assets known to the script mapper parse to, by name.
Lumacraft::Shader* FindRegistered(const std::string& name)
{
    return FindParsedShaderByName(name);
}

// Without ZORVA_TEST_DATA the path is relative, so the working directory matters. A file that
// cannot be opened gives an empty string rather than an error here.
std::string ReadBuiltin(const std::string& file)
{
    const char* root = std::getenv("ZORVA_TEST_DATA");
    std::ifstream in(std::string(root != nullptr ? root : "Tests/Data") + "/shaders/builtin/" + file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Parsed shaders from Parse belong to the test, while those from Register stay with their asset,
// which the fixture deletes.
class ParsedShaderTest : public ShaderLibraryTest
{
protected:
    ParsedShaderTest()
    {
        // The error list is global and HasStoredError searches all of it, so entries left by an
        // earlier test could satisfy a check in this one.
        LumacraftErrors::ClearStoredErrors();
        m_Mapper = static_cast<ScriptMapper*>(Object::CreateInstanceOfClass(ScriptMapper::kClassID));
        m_PreviousMapper = GetManagerByIndexIfPresent(ManagerTable::kScriptMapper);
        SetManagerByIndex(ManagerTable::kScriptMapper, m_Mapper);
    }
    ~ParsedShaderTest() override
    {
        // The previous mapper returns to the table first, so the table does not point to m_Mapper
        // once that is deleted below.
        SetManagerByIndex(ManagerTable::kScriptMapper, m_PreviousMapper);
        for (SInt32 id : m_Assets)
            UnpersistAndDeleteObject(InstanceIDToObject(id));
        UnpersistAndDeleteObject(m_Mapper);
    }

    // The caller owns the result; null means that the parse failed.
    std::unique_ptr<Lumacraft::Shader> Parse(const std::string& text)
    {
        return std::unique_ptr<Lumacraft::Shader>(ParseShader(text));
    }
    // A shader asset the script mapper knows by its name; its parsed form.
    Lumacraft::Shader* Register(const std::string& text)
    {
        auto* asset = static_cast<::Shader*>(Object::CreateInstanceOfClass(ClassID_Shader));
        m_Assets.push_back(asset->GetInstanceID());
        // The text is the only place the asset gets a shader name from, so it is set before the
        // mapper takes the asset in.
        asset->SetScriptText(text);
        m_Mapper->AddShader(asset);
        return asset->GetParsedShader();
    }
    ScriptMapper* m_Mapper = nullptr;
    GameManager* m_PreviousMapper = nullptr;
    // Instance IDs of the registered assets, turned back into objects when the fixture deletes
    // them.
    std::vector<SInt32> m_Assets;

    // Both the message and the line must match exactly, but other errors may be stored beside it.
    // An error that belongs to no line is looked up with -1.
    static bool HasStoredError(const std::string& message, int line)
    {
        for (const LumacraftErrors::Entry& entry : LumacraftErrors::GetErrors())
            if (entry.message == message && entry.line == line)
                return true;
        return false;
    }
};

// A sub-shader that cannot run here: its only pass names a shader nobody has.
const char* const kCannotRun = "SubShader { UsePass \"Nowhere/PASS\" }";
} // namespace

TEST_F(ParsedShaderTest, EveryBuiltinShaderTextConstructs)
{
    const char* root = std::getenv("ZORVA_TEST_DATA");
    const std::filesystem::path folder = std::filesystem::path(root != nullptr ? root : "Tests/Data") / "shaders/builtin";
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        std::unique_ptr<Lumacraft::Shader> shader = Parse(ReadBuiltin(entry.path().filename().string()));
        ASSERT_NE(shader, nullptr) << entry.path();
        EXPECT_GT(shader->GetPassCount(), 0) << entry.path();
        count++;
    }
    // Guards against a folder that lost its files, where the loop would check little or nothing
    // and still pass.
    EXPECT_GE(count, 12);
}

TEST_F(ParsedShaderTest, EachPassCopiesTheSubShaderStateAtItsStart)
{
    std::unique_ptr<Lumacraft::Shader> base = Parse(ReadBuiltin("BaseState.shader"));
    ASSERT_NE(base, nullptr);
    // A copy of the state is kept, not the pointer, so that what is restored at the end does not
    // depend on what SetBaseState does to the old one. Null stands for no base state.
    std::unique_ptr<ShaderState> previous(GetBaseState() != nullptr ? new ShaderState(*GetBaseState()) : nullptr);
    SetBaseState(base->GetActiveSubShader());
    EXPECT_EQ(GetBaseState()->fogMode, -1);
    EXPECT_EQ(GetBaseState()->fogStart.propertyID, FastPropertyName("_FogStart").index);

    std::unique_ptr<Lumacraft::Shader> shader = Parse(ReadBuiltin("Default.shader"));
    ASSERT_NE(shader, nullptr);
    const SubShader& sub = *shader->GetActiveSubShader();
    EXPECT_TRUE(sub.lighting);
    ASSERT_EQ(shader->GetPassCount(), 2);
    const Pass& first = *shader->GetActivePass(0);
    const Pass& second = *shader->GetActivePass(1);
    // Inherited from the base state.
    EXPECT_EQ(first.fogMode, -1);
    EXPECT_EQ(first.cull, sub.cull);
    // The second pass sets its own values over the inherited ones; the first still has the
    // sub-shader's cull mode, so one pass's settings do not leak into the other.
    EXPECT_EQ(second.cull, 1);
    EXPECT_EQ(second.zWrite, 1);
    EXPECT_TRUE(second.lighting);
    float diffuse[4];
    second.diffuse.Evaluate(diffuse);
    EXPECT_FLOAT_EQ(diffuse[0], 0.5f);
    EXPECT_FLOAT_EQ(diffuse[1], 0.0f);
    EXPECT_FLOAT_EQ(diffuse[3], 1.0f);
    first.diffuse.Evaluate(diffuse);
    // Green tells the two materials apart: 0.5 in the first pass, 0 in the second.
    EXPECT_FLOAT_EQ(diffuse[1], 0.5f);
    float specular[4];
    first.specular.Evaluate(specular);
    EXPECT_FLOAT_EQ(specular[0], 0.1f);
    EXPECT_FLOAT_EQ(specular[3], 1.0f);
    SetBaseState(previous.get());
}

TEST_F(ParsedShaderTest, ZWriteAfterSetTextureFailsAtItsLine)
{
    EXPECT_EQ(Parse("Shader \"Late\" {\n"
                    "SubShader { Pass {\n"
                    "  SetTexture [_MainTex]\n"
                    "  ZWrite Off\n"
                    "} } }"),
              nullptr);
    EXPECT_TRUE(HasStoredError("Syntax error in Late: ZWrite at line 4", 4));
}

TEST_F(ParsedShaderTest, StagesAndDeclarationsComeThroughIntact)
{
    std::unique_ptr<Lumacraft::Shader> shader = Parse(ReadBuiltin("GUITextClip.shader"));
    ASSERT_NE(shader, nullptr);
    const Pass& pass = *shader->GetActivePass(0);
    ASSERT_EQ(pass.GetTextureStages().size(), 2u);
    const TextureStage& stage = pass.GetTextureStages()[0];
    EXPECT_EQ(stage.textureProperty, FastPropertyName("_MainTex").index);
    EXPECT_TRUE(stage.hasConstantColor);
    // The constant colour is kept as a reference to the _Color property, not as a fixed value.
    EXPECT_EQ(stage.constantColor.propertyID, FastPropertyName("_Color").index);
    EXPECT_EQ(stage.colorCombine, 0x01020000);
    EXPECT_EQ(stage.alphaCombine, 0x01060105);
    EXPECT_EQ(pass.zTest, 8);
    EXPECT_EQ(pass.fogMode, 0);

    ASSERT_EQ(shader->GetPropertyInfos().size(), 1u);
    // The dimension and the default texture name are read from the shader's default sheet, not
    // from the texture stage.
    TexEnv* env = shader->GetDefaultSheet()->FindTexEnv(FastPropertyName("_MainTex"));
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(env->GetDeclaredDimension(), kTexDim2D);
    EXPECT_EQ(env->GetDefaultTextureName(), FastPropertyName("white").index);
}

// An outer tag beats an inner one, and keys ignore case. The category's Queue "Transparent"
// therefore survives the sub-shader's QUEUE "Geometry". Inside a single block the later entry
// wins, so LightMode goes from "Pixel" to "Vertex", and that in turn beats the pass's own
// "Always".
TEST_F(ParsedShaderTest, TagsKeepTheEnclosingValue)
{
    std::unique_ptr<Lumacraft::Shader> shader = Parse(
        "Shader \"T\" { Category { Tags { \"Queue\" = \"Transparent\" }\n"
        "  SubShader { Tags { \"QUEUE\" = \"Geometry\" \"LightMode\" = \"Pixel\" \"lightmode\" = \"Vertex\" }\n"
        "    Pass { Tags { \"LightMode\" = \"Always\" } Name \"Base\" }\n"
        "  } } }");
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->GetTag("queue", true, ""), "Transparent");
    EXPECT_EQ(shader->GetTag("LightMode", false, ""), "Vertex");
    EXPECT_EQ(shader->GetTag("Missing", false, "none"), "none");
    const Pass& pass = *shader->GetActivePass(0);
    EXPECT_EQ(pass.GetTags().at("LIGHTMODE"), "Vertex");
    EXPECT_EQ(pass.GetName(), "BASE");
    // The search by light mode goes by the tag that was kept, so the overruled "Always" finds
    // nothing.
    EXPECT_EQ(shader->FindPassByLightMode(kLightModeVertex), &pass);
    EXPECT_EQ(shader->FindPassByLightMode(kLightModeAlways), nullptr);
}

TEST_F(ParsedShaderTest, FallbackSubShadersComeWithTheLODOffset)
{
    ASSERT_NE(Register("Shader \"Base\" { SubShader { LOD 100 Pass { } } SubShader { LOD 200 Pass { Cull Off } } }"),
              nullptr);
    std::unique_ptr<Lumacraft::Shader> shader =
        Parse(std::string("Shader \"Child\" { ") + kCannotRun + " Fallback \"Base\", 100 }");
    ASSERT_NE(shader, nullptr);
    // Child's own sub-shader cannot run and is dropped, leaving the two from Base. The 100 after
    // the fallback name is added to each LOD: 100 becomes 200 and 200 becomes 300.
    ASSERT_EQ(shader->GetSubShaders().size(), 2u);
    EXPECT_EQ(shader->GetSubShaders()[0]->lod, 200);
    EXPECT_EQ(shader->GetSubShaders()[1]->lod, 300);
    EXPECT_EQ(shader->GetActiveSubShaderIndex(), 0);
    // The copies are the shader's own.
    EXPECT_NE(shader->GetSubShaders()[0], FindRegistered("Base")->GetSubShaders()[0]);
}

TEST_F(ParsedShaderTest, AShaderThatCannotRun)
{
    // "Fallback Off" accepts that nothing can run, so the parse fails silently. With no fallback,
    // or one that cannot be found, the same failure is logged and stored as an error.
    struct Case
    {
        const char* fallback;
        bool reported;
    } cases[] = {
        {"Fallback Off", false},
        {"", true},
        {"Fallback \"Missing\"", true},
    };
    for (const Case& c : cases)
    {
        // Cleared for each case, since HasErrors would otherwise still see the errors of the case
        // before.
        LumacraftErrors::ClearStoredErrors();
        LogCapture log;
        EXPECT_EQ(Parse(std::string("Shader \"Broken\" { ") + kCannotRun + " " + c.fallback + " }"), nullptr);
        EXPECT_EQ(log.Contains("Shader 'Broken': no subshaders can run on this graphics card"), c.reported)
            << c.fallback << log.Text();
        EXPECT_EQ(LumacraftErrors::HasErrors(), c.reported) << c.fallback;
    }
    LogCapture log;
    // With a sub-shader that runs, a missing fallback costs only a log line and the parse
    // succeeds.
    std::unique_ptr<Lumacraft::Shader> shader = Parse("Shader \"Fine\" { SubShader { Pass { } } Fallback \"Missing\" }");
    EXPECT_NE(shader, nullptr);
    EXPECT_TRUE(log.Contains("Unable to load fallback shader 'Missing'"));
}

TEST_F(ParsedShaderTest, UsePassTakesTheNamedPassesOfTheFirstSubShader)
{
    ASSERT_NE(Register("Shader \"Lib/A\" { SubShader { Pass { Name \"Twice\" Cull Off } Pass { Name \"other\" }"
                       " Pass { Name \"twice\" Cull Front } } }"),
              nullptr);
    std::unique_ptr<Lumacraft::Shader> shader =
        Parse("Shader \"User\" { SubShader { UsePass \"Lib/A/TWICE\" Pass { } } }");
    ASSERT_NE(shader, nullptr);
    // "Twice" and "twice" are both stored as TWICE, so the one reference brings in two passes and
    // leaves out "other"; the pass written in User itself is the third.
    ASSERT_EQ(shader->GetPassCount(), 3);
    EXPECT_EQ(shader->GetActivePass(0)->GetName(), "TWICE");
    // Unlike fallback sub-shaders, used passes are shared: one reference is held by Lib/A and one
    // by User.
    EXPECT_EQ(FindRegistered("Lib/A")->GetActivePass(0)->GetRefCount(), 2);
    // Lower-case pass names never match: names are stored upper-cased.
    EXPECT_EQ(Parse("Shader \"U2\" { SubShader { UsePass \"Lib/A/twice\" } Fallback Off }"), nullptr);
}

// Resolving a reference directly: what it names, and references that name nothing.
TEST_F(ParsedShaderTest, UsePassReferencesResolveToPassesOrNothing)
{
    ASSERT_NE(Register("Shader \"Lib/A\" { SubShader { Pass { Name \"Twice\" } Pass { Name \"twice\" } } }"), nullptr);
    // Resolved tells whether the shader was found, not whether a pass was: "Lib/A/twice" finds its
    // shader but no pass and still returns true. "TWICE" has no shader part and "/TWICE" an empty
    // one, so both fail.
    struct Case
    {
        const char* reference;
        bool resolved;
        size_t passes;
    } cases[] = {
        {"Lib/A/TWICE", true, 2},
        {"Lib/A/twice", true, 0},
        {"Nowhere/TWICE", false, 0},
        {"TWICE", false, 0},
        {"/TWICE", false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.reference);
        UsePass use(c.reference);
        std::vector<Pass*> out;
        EXPECT_EQ(use.ResolveReference(out), c.resolved);
        ASSERT_EQ(out.size(), c.passes);
        for (Pass* pass : out)
        {
            EXPECT_EQ(pass->GetName(), "TWICE");
            // Each resolved pass arrives with a reference that the caller must give back.
            pass->Release();
        }
    }
}

// A reference stands for its pass: the vertex inputs and the grab flag are the referenced pass's.
TEST_F(ParsedShaderTest, UsePassReferencesActLikeTheirPasses)
{
    // Set before parsing, because the parse already decides which sub-shaders can run with these
    // capabilities.
    GetGraphicsCaps().hasRenderTextures = GetGraphicsCaps().hasScreenRenderTextures = true;
    ASSERT_NE(Register("Shader \"Lib/B\" { SubShader { GrabPass { Name \"Behind\" }"
                       " Pass { Name \"Textured\" SetTexture [_MainTex] { combine texture } } } }"),
              nullptr);
    std::unique_ptr<Lumacraft::Shader> shader =
        Parse("Shader \"User\" { SubShader { UsePass \"Lib/B/BEHIND\" UsePass \"Lib/B/TEXTURED\" } }");
    ASSERT_NE(shader, nullptr);
    EXPECT_TRUE(shader->UsesGrabPass());
    EXPECT_TRUE(shader->GetActivePass(0)->IsGrabPass());
    // Source 3 is the one that Bind "texcoord" gives. User's text binds no channels, so the value
    // comes from the referenced pass.
    EXPECT_EQ(shader->GetActivePass(1)->channels.GetSourceForTarget(kBindTargetTexCoord0), 3);
}

// The message names the source in upper case and the target by number, here 3 for normal and 2 for
// color. An unknown source fails even after a valid binding, and a known source fails when it is
// paired with a target it cannot feed.
TEST_F(ParsedShaderTest, ConstructionErrorsFailTheParse)
{
    struct Case
    {
        const char* body;
        const char* message;
    } cases[] = {
        {"SubShader { BindChannels { Bind \"Vertex\", vertex Bind \"Spline\", normal } Pass { } }",
         "Invalid channel binding (SPLINE to 3)"},
        {"SubShader { BindChannels { Bind \"normal\", color } Pass { } }", "Invalid channel binding (NORMAL to 2)"},
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        EXPECT_EQ(Parse(std::string("Shader \"E\" { ") + c.body + " }"), nullptr) << c.body;
        EXPECT_TRUE(log.Contains(c.message)) << log.Text();
    }
    std::unique_ptr<Lumacraft::Shader> bound =
        Parse("Shader \"B\" { SubShader { BindChannels { Bind \"vertex\", vertex Bind \"texcoord\", texcoord1 }"
              " Pass { } } }");
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(bound->GetActivePass(0)->channels.GetSourceForTarget(kBindTargetTexCoord0 + 1), 3);
    // Vertex is source bit 0 and texcoord bit 3, giving a mask of 9. The mask counts sources, so
    // sending texcoord to texcoord1 does not change its bit.
    EXPECT_EQ(bound->GetActiveSubShader()->channels.GetSourceMask(), (1u << 0) | (1u << 3));
}

TEST_F(ParsedShaderTest, PropertiesAreReadFromTheBoundSheetThenTheGlobalOnes)
{
    std::unique_ptr<Lumacraft::Shader> shader =
        Parse("Shader \"P\" { Properties { _Shine (\"Shine\", Float) = 0.25 _Tint (\"Tint\", Color) = (1,0,0) }"
              " SubShader { Pass { } } }");
    ASSERT_NE(shader, nullptr);
    PropertySheet global;
    global.SetFloat(Name("_Shine"), 9.0f);
    global.SetFloat(Name("_OnlyGlobal"), 3.0f);
    SetGlobalPropertySheet(1, &global);
    const int shine = Name("_Shine").index;
    // No sheet has been bound yet, so the shader's own default of 0.25 answers and hides the
    // global 9. Only a name the shader does not declare reaches the global sheet.
    EXPECT_FLOAT_EQ(shader->GetFloatProperty(shine), 0.25f);
    EXPECT_FLOAT_EQ(shader->GetFloatProperty(Name("_OnlyGlobal").index), 3.0f);
    // The colour is declared with three components; the fourth is filled with 1.
    EXPECT_FLOAT_EQ(shader->GetVectorProperty(Name("_Tint").index).w, 1.0f);

    std::unique_ptr<PropertySheet> material(shader->CreatePropertySheet());
    material->SetFloat(Name("_Shine"), 0.5f);
    shader->SetCurrentSheet(material.get());
    EXPECT_FLOAT_EQ(shader->GetFloatProperty(shine), 0.5f);
    // SetPass makes this shader the current one, which is what LookupFloat reads through from here
    // on.
    EXPECT_TRUE(shader->SetPass(0));
    EXPECT_EQ(GetCurrentParsedShader(), shader.get());
    EXPECT_FLOAT_EQ(LookupFloat(shine), 0.5f);
    shader->SetCurrentSheet(nullptr);
    // Unbinding the material brings back the default sheet at once, without another SetPass.
    EXPECT_FLOAT_EQ(LookupFloat(shine), 0.25f);
    // Destroying the current shader must also clear the current pointer, or later lookups would go
    // through a deleted object.
    shader.reset();
    EXPECT_EQ(GetCurrentParsedShader(), nullptr);
    EXPECT_FALSE(HasCurrentShader());
}

TEST_F(ParsedShaderTest, OtherRenderersSubProgramsAreSkipped)
{
    GetGraphicsCaps().hasFragmentPrograms = true;
    // OpenGL reports error position -1 for an ARB program that loaded without a syntax error.
    m_GL.integers[GL_PROGRAM_ERROR_POSITION_ARB] = -1;
    // Starts from an empty cache, so programs left by other tests play no part.
    CleanupGpuProgramCache();
    const std::string body = "\"!!ARBfp1.0\nMOV result.color, fragment.color;\nEND\n\"";
    std::unique_ptr<Lumacraft::Shader> shader =
        Parse("Shader \"Prog\" { SubShader { Pass { Program \"fp\" {"
              " SubProgram \"d3d9\" { \"ps_2_0 this is no text for this renderer\" }"
              " SubProgram \"opengl\" { " + body + " Local 0, (1,2,3,4) }"
              " SubProgram { " + body + " Keywords { \"POINT\" } } } } } }");
    ASSERT_NE(shader, nullptr);
    ASSERT_EQ(shader->GetPrograms().size(), 1u);
    const auto* program = static_cast<const ShaderProgram*>(shader->GetPrograms()[0]);
    // The "opengl" sub-program and the one naming no renderer are kept. The "d3d9" one is passed
    // over without its text being loaded as a program, so its nonsense does not fail the parse.
    EXPECT_EQ(program->GetFragmentSubPrograms().size(), 2u);
    EXPECT_EQ(shader->GetActivePass(0)->fragmentProgram, program);
    EXPECT_EQ(shader->GetActivePass(0)->vertexProgram, nullptr);
    // The shader goes before the cache is emptied, so it no longer holds programs from it.
    shader.reset();
    CleanupGpuProgramCache();
}

TEST_F(ParsedShaderTest, UsePassShaderNamesAreBounded)
{
    for (size_t length : {size_t(255), size_t(256)})
    {
        const std::string name(length, 'N');
        // Registering succeeds at both lengths; the limit applies to the shader name inside a
        // UsePass reference.
        ASSERT_NE(Register("Shader \"" + name + "\" { SubShader { Pass { Name \"P\" } } }"), nullptr);
        std::unique_ptr<Lumacraft::Shader> user =
            Parse("Shader \"U\" { SubShader { UsePass \"" + name + "/P\" } Fallback Off }");
        EXPECT_EQ(user != nullptr, length <= UsePass::kMaxShaderNameLength) << length;
    }
    // The last "/" splits: the shader name keeps the first one.
    ASSERT_NE(Register("Shader \"A/B\" { SubShader { Pass { Name \"C\" } } }"), nullptr);
    EXPECT_NE(Parse("Shader \"U\" { SubShader { UsePass \"A/B/C\" } }"), nullptr);
}

namespace
{
// Starts as a non-null dummy that is only compared, so a null afterwards proves that the nested
// parse returned it.
Lumacraft::Shader* gNestedResult = reinterpret_cast<Lumacraft::Shader*>(1);
bool gNestedTried = false;

// Something called back while a parse runs (here: the log) asks for another parse.
void ParseAgainFromTheLog(const char*, size_t)
{
    if (gNestedTried)
        return;
    // Set before parsing, because the nested parse may write to the log itself and call this
    // function again.
    gNestedTried = true;
    gNestedResult = ParseShader("Shader \"Inner\" { SubShader { Pass { } } }");
}
} // namespace

TEST_F(ParsedShaderTest, AParseStartedDuringAParseIsRefused)
{
    LogOutputSink previous = SetLogOutputSink(&ParseAgainFromTheLog);
    // The unknown source "Nothing" makes the outer parse write to the log while it is still
    // running, which triggers the nested one. The outer result is null because of that binding.
    std::unique_ptr<Lumacraft::Shader> outer =
        Parse("Shader \"Outer\" { SubShader { BindChannels { Bind \"Nothing\", normal } Pass { } } }");
    SetLogOutputSink(previous);
    EXPECT_TRUE(gNestedTried);
    EXPECT_EQ(gNestedResult, nullptr);
    EXPECT_EQ(outer, nullptr);
    EXPECT_TRUE(HasStoredError("Already parsing (parser is not re-entrant)", -1));
    // Once the parse is over, parsing works again.
    EXPECT_NE(Parse("Shader \"After\" { SubShader { Pass { } } }"), nullptr);
}
