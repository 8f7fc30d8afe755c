// GPU programs inside shaders over the recording GL table: the shared program cache,
// sub-program selection by keywords, stage bookkeeping, and what a render state does with them.
#include <memory>
#include <string>

#include "External/lumacraft/Library/LumacraftErrors.h"
#include "Runtime/Shaders/GpuProgramShader.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/GfxDevice/GfxTestSupport.h"

using Lumacraft::ShaderProgram;
using Lumacraft::ShaderSubProgram;

namespace
{
// Fragment program texts that differ only in a comment.
std::string FragmentText(int variant)
{
    // Programs are shared by their exact text, so a different number in the comment is enough to
    // get a separate program that does the same work.
    return "!!ARBfp1.0\n# variant " + std::to_string(variant) + "\nMOV result.color, fragment.color;\nEND\n";
}
std::string VertexText(int variant)
{
    // The text writes no position itself; the position-invariant option leaves that to the
    // fixed-function transform.
    return "!!ARBvp1.0\n# variant " + std::to_string(variant) + "\nOPTION ARB_position_invariant;\nEND\n";
}

// Runs shader programs against the recording GL table, with the GL answers preset to success.
// Keywords, the program cache, the stored errors and the current device are all global, so the
// constructor starts from a clean set and the destructor puts it back.
class ShaderProgramTest : public RecordingDeviceTest
{
protected:
    ShaderProgramTest()
    {
        // Ownership leaves the base fixture here: from now on the device is reached through
        // GetGfxDevice().
        SetGfxDevice(m_Device.release());
        // The recording table compiles nothing, so the test supplies the verdict. An error
        // position of -1 is how GL says that an ARB program text was accepted; a test sets another
        // value to make a compile fail.
        m_GL.integers[GL_PROGRAM_ERROR_POSITION_ARB] = -1;
        m_GL.objectIntegers[GL_OBJECT_COMPILE_STATUS_ARB] = GL_TRUE;
        m_GL.objectIntegers[GL_OBJECT_LINK_STATUS_ARB] = GL_TRUE;
        CleanupShaderKeywords();
        Lumacraft::CleanupGpuProgramCache();
        LumacraftErrors::ClearStoredErrors();
        LumacraftErrors::ResetErrorFlag();
    }
    ~ShaderProgramTest() override
    {
        // Cached programs stand for GL objects, so the cache is emptied while the device is still
        // set, and the device is let go last.
        Lumacraft::CleanupGpuProgramCache();
        CleanupShaderKeywords();
        LumacraftErrors::ClearStoredErrors();
        LumacraftErrors::ResetErrorFlag();
        SetGfxDevice(nullptr);
    }
    GfxDevice& Device() { return *GetGfxDevice(); }

    // Returns a sub-program the caller must own, by adding it to a ShaderProgram or holding it in
    // a unique_ptr. The result of SetProgramText is dropped on purpose, because some tests pass
    // texts that cannot give a program.
    static ShaderSubProgram* MakeSubProgram(const std::string& text, const std::vector<std::string>& keywords = {})
    {
        ShaderSubProgram* sub = new ShaderSubProgram();
        sub->AddKeywords(keywords);
        sub->SetProgramText(text);
        return sub;
    }
};
} // namespace

TEST_F(ShaderProgramTest, TheSubProgramWithTheMostEnabledKeywordsIsSelected)
{
    ShaderProgram program;
    program.AddSubProgram(MakeSubProgram(FragmentText(0), {"POINT"}));
    program.AddSubProgram(MakeSubProgram(FragmentText(1), {"POINT", "SHADOWS_NATIVE"}));
    ASSERT_EQ(program.GetFragmentSubPrograms().size(), 2u);
    ShaderSubProgram* first = program.GetFragmentSubPrograms()[0].get();
    ShaderSubProgram* second = program.GetFragmentSubPrograms()[1].get();

    EnableShaderKeyword(kKeywordPoint);
    EnableShaderKeyword(kKeywordShadowsNative);
    // The argument is a stage bit: 1 for vertex, 2 for fragment. With both keywords on the
    // candidates count 1 and 2, so the second wins. Asking for the vertex stage in between finds
    // nothing and must not disturb the fragment answer.
    EXPECT_EQ(program.SelectSubProgram(2), second);
    EXPECT_EQ(program.SelectSubProgram(1), nullptr);
    EXPECT_EQ(program.SelectSubProgram(2), second);

    // Both count one: the first written wins.
    DisableShaderKeyword(kKeywordShadowsNative);
    EXPECT_EQ(program.SelectSubProgram(2), first);
    // Nothing enabled: every candidate counts 0, still the first.
    DisableShaderKeyword(kKeywordPoint);
    EXPECT_EQ(program.SelectSubProgram(2), first);
    // With SHADOWS_NATIVE alone the counts are 0 and 1, so the choice moves back to the second.
    // Selection has to follow each keyword change and may not keep an earlier answer.
    EnableShaderKeyword(kKeywordShadowsNative);
    EXPECT_EQ(program.SelectSubProgram(2), second);
}

TEST_F(ShaderProgramTest, ABothStageProgramAnswersForBothStagesAndIsChosenBeforeStagePrograms)
{
    ShaderProgram program;
    // A GLSL text is filed as a both-stage program even though this one has just a FRAGMENT
    // section, which is why the supported stages come to 1 + 2 = 3.
    program.AddSubProgram(MakeSubProgram("!!GLSL\n#ifdef FRAGMENT\nvoid main() {}\n#endif\n"));
    program.AddSubProgram(MakeSubProgram(VertexText(0), {"SPOT"}));
    EXPECT_EQ(program.GetSupportedStages(), 3);
    ASSERT_EQ(program.GetBothStageSubPrograms().size(), 1u);
    ShaderSubProgram* glsl = program.GetBothStageSubPrograms()[0].get();
    // SPOT is still off, so the vertex program counts 0 like the GLSL one. The tie goes to the
    // both-stage program, although a vertex program exists.
    EXPECT_EQ(program.SelectSubProgram(1), glsl);
    EXPECT_EQ(program.SelectSubProgram(2), glsl);
    // A stage program with more matching keywords replaces it for its stage only.
    EnableShaderKeyword(kKeywordSpot);
    EXPECT_EQ(program.SelectSubProgram(1), program.GetVertexSubPrograms()[0].get());
    EXPECT_EQ(program.SelectSubProgram(2), glsl);
}

TEST_F(ShaderProgramTest, IdenticalTextSharesOneProgramFreedWithItsLastHolder)
{
    const std::string text = VertexText(7);
    // The second sub-program finds the text in the cache, so GL creates one program and the count
    // of holders goes to 2.
    std::unique_ptr<ShaderSubProgram> a(MakeSubProgram(text));
    std::unique_ptr<ShaderSubProgram> b(MakeSubProgram(text));
    ASSERT_NE(a->GetGpuProgram(), nullptr);
    EXPECT_EQ(a->GetGpuProgram(), b->GetGpuProgram());
    EXPECT_EQ(Lumacraft::GetGpuProgramReferenceCount(a->GetGpuProgram()), 2);
    EXPECT_EQ(m_GL.CountOf("glGenProgramsARB"), 1);

    // The raw pointer is kept because the first holder is about to go; it stays valid for as long
    // as the second one holds the program.
    const GpuProgram* shared = a->GetGpuProgram();
    a.reset();
    EXPECT_EQ(Lumacraft::GetGpuProgramReferenceCount(shared), 1);
    EXPECT_EQ(m_GL.CountOf("glDeleteProgramsARB"), 0);
    // The last holder takes the GL program and the cache entry with it. The pointer saved above
    // must not be used after this.
    b.reset();
    EXPECT_EQ(m_GL.CountOf("glDeleteProgramsARB"), 1);
    EXPECT_FALSE(Lumacraft::IsGpuProgramTextCached(text));
    EXPECT_EQ(Lumacraft::GetGpuProgramCacheSize(), 0u);

    // The text is compiled anew once nothing holds it.
    std::unique_ptr<ShaderSubProgram> c(MakeSubProgram(text));
    EXPECT_EQ(m_GL.CountOf("glGenProgramsARB"), 2);
    EXPECT_EQ(Lumacraft::GetGpuProgramReferenceCount(c->GetGpuProgram()), 1);
}

TEST_F(ShaderProgramTest, TextsWithoutAProgramAreReportedOnce)
{
    // Direct3D style texts and !!TS texts are passed over in silence, while an unrecognized, empty
    // or !!error text is logged. The unrecognized message quotes the start of the text and not all
    // of it.
    const struct
    {
        std::string text;
        const char* message; // expected in the log; null: nothing logged
    } cases[] = {
        {"ps_2_0\ntexld r0, t0, s0\n", nullptr},
        {"vs_1_1 dcl_position v0", nullptr},
        {"!!TS1.0 texture_2d();", nullptr},
        {"!!ARBvp1", "Lumacraft error: Unrecognized program string: !!ARBvp1 ..."},
        {"!!ARBvp1.5 something long", "Lumacraft error: Unrecognized program string: !!ARBvp1.5 ..."},
        {"", "Lumacraft error: Empty program string"},
        {"!!error", "Shader had programs with errors, disabling subshader\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        LogCapture log;
        // Two separate sub-programs try the same text. The failure is remembered under the text,
        // so the second attempt fails from the cache, and the message count of 1 below covers both
        // attempts.
        ShaderSubProgram first;
        EXPECT_FALSE(first.SetProgramText(c.text));
        EXPECT_TRUE(Lumacraft::IsGpuProgramTextCached(c.text));
        ShaderSubProgram again;
        EXPECT_FALSE(again.SetProgramText(c.text));
        if (c.message == nullptr)
            EXPECT_EQ(log.Text(), "");
        else
            EXPECT_EQ(log.Count(c.message), 1u) << log.Text();

        // A sub-program without a program leaves the stage masks alone.
        ShaderProgram program;
        program.AddSubProgram(MakeSubProgram(c.text));
        EXPECT_EQ(program.GetRequestedStages(), 0);
        EXPECT_FALSE(program.IsSupported());
    }
}

TEST_F(ShaderProgramTest, RememberedFailuresAreBounded)
{
    // Goes 40 past the limit, with a different text each time so that every one needs its own
    // entry.
    const size_t count = Lumacraft::kMaxRememberedFailedPrograms + 40;
    for (size_t i = 0; i < count; i++)
    {
        // The sub-program is gone at the end of each round, so the entries counted below live on
        // without a holder, unlike those of working programs.
        ShaderSubProgram sub;
        sub.SetProgramText("vs_2_0 // generated " + std::to_string(i));
    }
    // The size stops at the limit. The first text has been dropped to make room and the last one
    // is still known.
    EXPECT_EQ(Lumacraft::GetGpuProgramCacheSize(), Lumacraft::kMaxRememberedFailedPrograms);
    EXPECT_FALSE(Lumacraft::IsGpuProgramTextCached("vs_2_0 // generated 0"));
    EXPECT_TRUE(Lumacraft::IsGpuProgramTextCached("vs_2_0 // generated " + std::to_string(count - 1)));

    // Live programs are not forgotten with the failures.
    std::unique_ptr<ShaderSubProgram> live(MakeSubProgram(VertexText(1)));
    // A second flood of new texts is long enough to push out any entry that counts against the
    // limit. The live program survives it, which gives the limit plus one.
    for (size_t i = 0; i < count; i++)
    {
        ShaderSubProgram sub;
        sub.SetProgramText("ps_3_0 // generated " + std::to_string(i));
    }
    EXPECT_TRUE(Lumacraft::IsGpuProgramTextCached(VertexText(1)));
    EXPECT_EQ(Lumacraft::GetGpuProgramCacheSize(), Lumacraft::kMaxRememberedFailedPrograms + 1);
}

TEST_F(ShaderProgramTest, StagesThatCannotRunMakeTheProgramUnsupported)
{
    // The capability is switched off before the programs are made and back on below, because the
    // last part of the test needs a failure that comes from compiling and not from the hardware.
    GetGraphicsCaps().hasFragmentPrograms = false;
    {
        ShaderProgram program;
        program.AddSubProgram(MakeSubProgram(FragmentText(2)));
        EXPECT_EQ(program.GetRequestedStages(), 2);
        EXPECT_EQ(program.GetSupportedStages(), 0);
        EXPECT_FALSE(program.IsSupported());
    }
    {
        // The vertex stage alone could run here: 3 is requested and 1 supported. One missing stage
        // is enough to make the whole program unsupported.
        ShaderProgram program;
        program.AddSubProgram(MakeSubProgram(VertexText(2)));
        program.AddSubProgram(MakeSubProgram(FragmentText(3)));
        EXPECT_EQ(program.GetRequestedStages(), 3);
        EXPECT_EQ(program.GetSupportedStages(), 1);
        EXPECT_FALSE(program.IsSupported());
    }
    GetGraphicsCaps().hasFragmentPrograms = true;

    // A program that does not compile still asks for its stage.
    m_GL.integers[GL_PROGRAM_ERROR_POSITION_ARB] = 3;
    LogCapture log;
    ShaderProgram broken;
    broken.AddSubProgram(MakeSubProgram(FragmentText(4)));
    EXPECT_EQ(broken.GetRequestedStages(), 2);
    EXPECT_FALSE(broken.IsSupported());
    // The sub-program still exists, yet the cache is empty: a text that failed to compile is not
    // remembered, unlike the texts above that are no program at all.
    EXPECT_EQ(Lumacraft::GetGpuProgramCacheSize(), 0u);
}

TEST_F(ShaderProgramTest, ShadowFlagsComeFromBothStageAndFragmentKeywords)
{
    // Native shadows give 1 and cube shadows 4. Screen shadows add 2 when native is there as well,
    // so the pair gives 3 and screen alone gives 0. In the last row the shadow keywords sit on the
    // vertex program and count for nothing.
    const struct
    {
        std::vector<std::string> fragmentKeywords;
        std::vector<std::string> vertexKeywords;
        int flags;
    } cases[] = {
        {{"SHADOWS_NATIVE"}, {}, 1},
        {{"SHADOWS_SCREEN"}, {}, 0},
        {{"SHADOWS_NATIVE", "SHADOWS_SCREEN"}, {}, 3},
        {{"SHADOWS_CUBE"}, {}, 4},
        {{"POINT"}, {"SHADOWS_NATIVE", "SHADOWS_CUBE"}, 0},
    };
    // Runs from 10 to 19 over the five rows, so no two sub-programs have the same text and share a
    // program.
    int variant = 10;
    for (const auto& c : cases)
    {
        ShaderProgram program;
        program.AddSubProgram(MakeSubProgram(FragmentText(variant++), c.fragmentKeywords));
        program.AddSubProgram(MakeSubProgram(VertexText(variant++), c.vertexKeywords));
        Lumacraft::ChannelAssigns channels;
        program.MergeChannelsInto(channels);
        EXPECT_EQ(program.GetShadowFlags(), c.flags) << c.flags;
    }
}

TEST_F(ShaderProgramTest, ChannelsOfVertexStagesMergeAndFragmentOnlyProgramsGetTexCoords)
{
    ShaderSubProgram* vertex = MakeSubProgram(VertexText(20));
    vertex->BindChannel("vertex", 1);
    vertex->BindChannel("tangent", 14);
    ShaderSubProgram* fragment = MakeSubProgram(FragmentText(21));
    // This binding sits on a fragment program and must not reach the merged set, whose mask is
    // expected without bit 2.
    fragment->BindChannel("color", 2);
    ShaderProgram program;
    program.AddSubProgram(vertex);
    program.AddSubProgram(fragment);
    Lumacraft::ChannelAssigns channels;
    program.MergeChannelsInto(channels);
    EXPECT_EQ(channels.GetTargetMask(), (1u << 1) | (1u << 14));
    // The program has a vertex stage that supplies the coordinates, so no default channels are
    // added.
    program.SetupFragmentTextureChannels(channels);
    EXPECT_EQ(channels.GetTargetMask(), (1u << 1) | (1u << 14));

    // Fragment programs only: each texture parameter's unit reads the first texture
    // coordinates, or the normal when its environment generates from it.
    Lumacraft::PropertySheet sheet;
    // The sheet is a local of this test, so the earlier global one is kept here and put back
    // before the checks.
    Lumacraft::PropertySheet* saved = Lumacraft::GetGlobalPropertySheet(0);
    Lumacraft::SetGlobalPropertySheet(0, &sheet);
    sheet.GetOrCreateTexEnv(FastPropertyName("_Cube")).texEnv->SetTexGen(kTexGenCubeReflect);
    sheet.GetOrCreateTexEnv(FastPropertyName("_Object")).texEnv->SetTexGen(kTexGenObject);
    ShaderSubProgram* textured = MakeSubProgram(FragmentText(22));
    // No unit is given (-1), so the parameters take units 0 to 3 in the order they are added.
    textured->AddTextureParam("_MainTex", kTexDim2D, -1);
    textured->AddTextureParam("_Cube", kTexDimCUBE, -1);
    textured->AddTextureParam("_Object", kTexDim2D, -1);
    textured->AddTextureParam("_Detail", kTexDim2D, -1);
    ShaderProgram fragmentOnly;
    fragmentOnly.AddSubProgram(textured);
    Lumacraft::ChannelAssigns defaults;
    fragmentOnly.SetupFragmentTextureChannels(defaults);
    Lumacraft::SetGlobalPropertySheet(0, saved);
    // A unit's coordinates are target 5 + unit: _MainTex on unit 0 gives 5 and _Detail on unit 3
    // gives 8. _Cube reflects, so it binds the normal to target 3 instead of using target 6.
    // _Object generates its coordinates and binds nothing, yet still uses up unit 2.
    EXPECT_EQ(defaults.GetTargetMask(), (1u << 5) | (1u << 3) | (1u << 8));
    EXPECT_EQ(defaults.GetSourceForTarget(5), 3);
    EXPECT_EQ(defaults.GetSourceForTarget(3), 1);
    EXPECT_EQ(defaults.GetSourceForTarget(8), 3);
}

TEST_F(ShaderProgramTest, AStateBindsItsProgramsAndUploadsTheSelectedParameters)
{
    ShaderProgram vertexProgram;
    ShaderSubProgram* vertex = MakeSubProgram(VertexText(30));
    vertex->AddVectorParam(3, Lumacraft::VectorValue(1, 2, 3, 4));
    // No sheet in this test sets _SomeMatrix, and its four rows are expected in the upload all the
    // same.
    vertex->AddMatrixParam(8, FastPropertyName("_SomeMatrix").index);
    vertexProgram.AddSubProgram(vertex);
    ShaderProgram fragmentProgram;
    ShaderSubProgram* fragment = MakeSubProgram(FragmentText(31));
    fragment->AddTextureParam("_MainTex", kTexDim2D, -1);
    fragment->AddTextureParam("_BumpMap", kTexDim2D, -1);
    fragmentProgram.AddSubProgram(fragment);

    Lumacraft::ShaderState state;
    // SetProgram fills the slots of the stages the program has and leaves the others alone. The
    // second call therefore adds the fragment program beside the vertex one, and HasPrograms(3)
    // holds.
    state.SetProgram(&vertexProgram);
    EXPECT_EQ(state.vertexProgram, &vertexProgram);
    EXPECT_EQ(state.fragmentProgram, nullptr);
    EXPECT_TRUE(state.HasPrograms(1));
    EXPECT_FALSE(state.HasPrograms(2));
    state.SetProgram(&fragmentProgram);
    EXPECT_TRUE(state.HasPrograms(3));

    // Drops the calls made while the programs were created, so that the counts below are those of
    // Apply alone.
    m_GL.Clear();
    // The counter of free texture units is global. Starting from 0, the two textures take units 0
    // and 1, and 2 is the next free one.
    Lumacraft::SetFirstFreeTextureUnit(0);
    state.Apply();
    EXPECT_TRUE(Device().IsProgramSlotBound(kProgramSlotVertex));
    EXPECT_TRUE(Device().IsProgramSlotBound(kProgramSlotFragment));
    EXPECT_EQ(m_GL.CountOf("glProgramLocalParameter4fvARB"), 1);
    // The matrix goes to four consecutive parameters, one row each.
    EXPECT_EQ(m_GL.CountOf("glProgramLocalParameter4fARB"), 4);
    EXPECT_EQ(Lumacraft::GetFirstFreeTextureUnit(), 2);
}
