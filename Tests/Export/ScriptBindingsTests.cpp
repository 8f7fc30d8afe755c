// The bindings as game scripts use them: the probes of BindingScripts.dll make the calls from
// managed code, so raised exceptions travel the way they do in a game.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/BaseClasses/Tags.h"
#include "Runtime/Camera/CameraServices.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Export/ScriptRenderHooks.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/LineRenderer.h"
#include "Runtime/Filters/Misc/TextMesh.h"
#include "Runtime/GfxDevice/GLFunctions.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Tests/Common/HeadlessGfx.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Mono/PassScripts.h"
#include "Runtime/Mono/ScriptRenderCalls.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/PassDrawContext.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/ScriptPass.h"
#include "Runtime/Shaders/ShaderState.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/LogEntryRecorder.h"
#include "Tests/Export/BindingProbeSupport.h"
#include "Tests/Mono/MonoTestSupport.h"
#include "Tests/Mono/ScriptProbeSupport.h"
#include "Tests/Mono/ScriptWorldSupport.h"

namespace
{
class ScriptBindings : public bindingtest::BindingProbeTest
{
};

TEST_F(ScriptBindings, DestroyedObjectsStayReadableUntilTheDestructionPass)
{
    EXPECT_EQ(Probe("DestroyLeavesTheObjectUntilThePass"), "Doomed False");
    static_cast<DelayedCallManager*>(GetManagerByIndex(ManagerTable::kDelayedCallManager))
        ->Update(DelayedCallManager::kRunDynamicFrameRate);
    EXPECT_EQ(Probe("AfterTheDestructionPass"), "NullReferenceException:  | True");
}

TEST_F(ScriptBindings, TagNamesAndKeyNamesRaiseTheirTexts)
{
    // The tag is checked before the target is resolved, so a dead target still names the tag.
    EXPECT_EQ(Probe("TagNamesAreCheckedFirst"),
              "ZorvaException: Tag: NoSuchTag is not defined! | ZorvaException: Tag: NoSuchTag is not defined! | "
              "ZorvaException: Tag: NoSuchTag is not defined! | NullReferenceException: ");

    InputManager* input = static_cast<InputManager*>(Object::CreateInstanceOfClass(InputManager::kClassID));
    input->ResetToDefaults();
    SetManagerByIndex(ManagerTable::kInputManager, input);
    input->SetKeyState('a', true);
    EXPECT_EQ(Probe("KeyNames"), "True | ZorvaException: Input Key named: no such key is unknown | "
                                 "ZorvaException: Input Key named:  is unknown | False");
    SetManagerByIndex(ManagerTable::kInputManager, nullptr);
    UnpersistAndDeleteObject(input);
}

// A component that has no game object raises the text of the shortcut properties from every
// call that needs the owner, and never reaches through the missing owner.
TEST_F(ScriptBindings, ComponentsWithoutAGameObjectRaiseNotAttached)
{
    Transform* loose = static_cast<Transform*>(Object::CreateInstanceOfClass(Transform::kClassID));
    void* arguments[] = {ObjectToManaged(loose)};
    const std::string notAttached = "ZorvaException: The component is not attached to any game object!";
    EXPECT_EQ(Probe("NotAttached", arguments, 1),
              notAttached + " | " + notAttached + " | " + notAttached + " | " + notAttached + " | null");
    UnpersistAndDeleteObject(loose);
}

TEST_F(ScriptBindings, FastPathsFallBackToTheOrdinaryCalls)
{
    Transform* loose = static_cast<Transform*>(Object::CreateInstanceOfClass(Transform::kClassID));
    void* arguments[] = {ObjectToManaged(loose)};
    // Like an ordinary call (the first), each shows its caller as the top frame.
    std::string dead;
    for (int i = 0; i < 8; i++)
        dead += "NullReferenceException:  at the caller | ";
    EXPECT_EQ(Probe("FastPathsFallBack", arguments, 1),
              "True True True True True True True True True 1.000 2.000 3.000 2.000 2.000 2.000 True | True True True | " + dead +
                  "ZorvaException: The component is not attached to any game object! | null");
    UnpersistAndDeleteObject(loose);
}

TEST_F(ScriptBindings, AddComponentOfAnUnknownClassLogsAndGivesNull)
{
    LogCapture log;
    EXPECT_EQ(Probe("AddUnknownComponent"), "null 1");
    EXPECT_TRUE(log.Contains("Can't add component because class 'Nope' doesn't exist!")) << log.Text();
}

TEST_F(ScriptBindings, TransformChildrenByIndexAndDetaching)
{
    EXPECT_EQ(Probe("ChildIndices"),
              "B | ZorvaException: Transform child out of bounds | ZorvaException: Transform child out of bounds");
    EXPECT_EQ(Probe("DetachKeepsWorldPoses"), "1.000 2.000 1.000 | 0 True True True True");
}

// The memory size and the features scripts read are the device's capabilities: render
// textures must be on for image effects and shadows, which need more of the device besides.
TEST_F(ScriptBindings, SystemInfoReportsTheDevicesCapabilities)
{
    const GraphicsCaps saved = GetGraphicsCaps();
    struct Case
    {
        float memory;
        bool vertexPrograms, renderTextures, rectangles, fragmentPrograms, depthTextures, renderToCubemap;
        const char* expected;
    };
    const Case cases[] = {
        {256.7f, true, true, true, true, true, false, "256 True True True True"},
        {256.0f, true, false, true, true, true, true, "256 True False False False"},
        {128.0f, false, true, false, true, false, true, "128 False True False True"},
        {128.0f, false, true, true, false, true, true, "128 False True True False"},
        {0.0f, false, false, false, false, false, false, "64 False False False False"},
    };
    for (const Case& c : cases)
    {
        GraphicsCaps& caps = GetGraphicsCaps();
        caps = GraphicsCaps();
        caps.videoMemoryMB = c.memory;
        caps.hasVertexPrograms = c.vertexPrograms;
        caps.hasRenderTextures = c.renderTextures;
        caps.hasScreenRenderTextures = c.renderTextures;
        caps.hasRectangleTextures = c.rectangles;
        caps.hasFragmentPrograms = c.fragmentPrograms;
        caps.hasDepthTextures = c.depthTextures;
        caps.hasRenderToCubemap = c.renderToCubemap;
        EXPECT_EQ(Probe("SystemFeatures"), c.expected);
    }
    GetGraphicsCaps() = saved;
}

TEST_F(ScriptBindings, DebugLogModesAndContexts)
{
    Transform* context = static_cast<Transform*>(Object::CreateInstanceOfClass(Transform::kClassID));
    MonoObject* live = ObjectToManaged(context);
    std::vector<LoggedEntry> entries;
    {
        LogEntryRecorder recorder;
        void* arguments[] = {live};
        Probe("Log", arguments, 1);
        // A destroyed context is passed on as none.
        UnpersistAndDeleteObject(context);
        Probe("Log", arguments, 1);
        entries = recorder.Get();
    }
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[0].message, "hello");
    EXPECT_EQ(entries[0].mode, 0x4400);
    EXPECT_EQ(entries[0].context, context);
    EXPECT_EQ(entries[1].mode, 0x4200);
    EXPECT_EQ(entries[2].mode, 0x4100);
    EXPECT_EQ(entries[3].context, nullptr);
}

TEST_F(ScriptBindings, MathValuesCrossTheBoundaryWordForWord)
{
    EXPECT_EQ(Probe("MathAcrossTheBoundary"), "True False True -1.000 | True False 4.000 | True False | "
                                              "90.000 0.000 0.000 1.000 | 0.000 0.000 1.000 1.000 0.000 0.000 | "
                                              "True True");
}
// Script-facing checks of the graphics calls: a bad primitive mode raises, the plane array
// must hold six planes, an oversized vertex array changes nothing, pixel blocks of negative
// size are refused, compressed formats cannot be created, sub-mesh counts stay positive.
TEST_F(ScriptBindings, GraphicsCallsCheckWhatScriptsPass)
{
    LogCapture log;
    EXPECT_EQ(Probe("GraphicsChecks"),
              "ZorvaException: Invalid mode for GL.Begin | six | TargetInvocationException: Exception has been "
              "thrown by the target of an invocation. | 3 | 0 6 | ZorvaException: Failed to create texture (can't "
              "create with compressed format). | 1 1");
    EXPECT_TRUE(log.Contains("Mesh.vertices is too large")) << log.Text();
    EXPECT_TRUE(log.Contains("Width and height must be positive")) << log.Text();
    EXPECT_TRUE(log.Contains("Mesh.subMeshCount can not be negative")) << log.Text();
    EXPECT_TRUE(log.Contains("Mesh.subMeshCount is out of range")) << log.Text();
}

// A viewport rectangle is clipped to the target, a script's aspect stays while rectangles
// change, and the stored clear flags and depth read back as set.
TEST_F(ScriptBindings, CameraRectanglesClipAndAspectsStay)
{
    EXPECT_EQ(Probe("CameraRectsAndAspect"), "0.000 0.250 1.000 0.500 | 3.000 | 8.000 7 | quads");
}

// Depth bits read back as the depth buffer kept; a compressed texture's pixels cannot be
// read and say why; creation refuses sizes and formats out of range; pixel blocks hold one
// colour per pixel even when the block leaves the texture.
TEST_F(ScriptBindings, TexturePixelsDepthsAndCreation)
{
    LogCapture log;
    EXPECT_EQ(Probe("TextureChecks"),
              "16 24 0 | 10 1.000 | ZorvaException: Failed to create texture because of invalid parameters. | "
              "ZorvaException: Failed to create texture because of invalid parameters. | 8 0.502 8 | 4x2 5 1");
    EXPECT_TRUE(log.Contains("Unsupported image format")) << log.Text();
    EXPECT_TRUE(log.Contains("Texture has out of range widht / height")) << log.Text();
    EXPECT_TRUE(log.Contains("TextureFormat is invalid!")) << log.Text();
    EXPECT_TRUE(log.Contains("Texture rectangle is out of bounds")) << log.Text();
}

// Channels read back empty until set and as long as the vertices after; colours come back
// clamped; sub-mesh reads out of range are empty and logged; the whole-mesh triangle setter
// leaves one sub-mesh; a null tangent array raises.
TEST_F(ScriptBindings, MeshChannelsAndSubMeshes)
{
    LogCapture log;
    EXPECT_EQ(Probe("MeshChannels"), "0 0 0 0 0 | 3 3 1.000 0.502 0.000 | 3 3 0 | 1 2 0 | NullReferenceException: ");
    EXPECT_TRUE(log.Contains("Failed getting triangles. Submesh index is out of bounds.")) << log.Text();
}
// Optimize turns the triangle list into the strip that GetTriangleStrip then returns, the
// triangles keeping their winding, and recalculates the bounds.
TEST_F(ScriptBindings, MeshOptimizeStoresTheStrip)
{
    LogCapture log;
    EXPECT_EQ(Probe("MeshOptimize"), "0 | 3 2 1 0 | 3 2 1 1 2 0 | 1.000 2.000 2.000");
    EXPECT_TRUE(log.Contains("Failed getting triangle strip, triangle indices are not stripified. use Optimize to "
                             "stripify them."))
        << log.Text();
}
// Bytes that are no picture load the placeholder; packing shares the rectangle of a texture
// listed twice and gives a null entry the empty one; PNG encoding needs a texture.
TEST_F(ScriptBindings, TextureLoadingPackingAndEncoding)
{
    LogCapture log;
    EXPECT_EQ(Probe("TextureLoadingAndPacking"), "True 8x8 3 | 3 True 0.000 0.000 0.000 0.000 True | 807871 null");
    EXPECT_TRUE(log.Contains("EncodeToPNG failed: texture is null")) << log.Text();
}
// Scripts drawing on a real driver: the batch player's EGL context (llvmpipe on the test
// machines).
class ScriptDrawing : public ScriptBindings
{
protected:
    void SetUp() override
    {
        ScriptBindings::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        InstallSeam<PlayerLoopServices>().getScreenSize = [](int& w, int& h) { w = h = 64; };
        ASSERT_TRUE(StartHeadlessGfxDevice());
        m_Device = true;
        GetGfxDevice()->SetViewport(0, 0, 64, 64);
    }
    void TearDown() override
    {
        if (m_Device)
        {
            StopHeadlessGfxDevice();
            InstallSeam<PlayerLoopServices>() = GetDefaultPlayerLoopServices();
        }
        ScriptBindings::TearDown();
    }
    bool m_Device = false;
};

TEST_F(ScriptDrawing, ImmediateQuadsAndMeshesReachTheScreen)
{
    EXPECT_EQ(Probe("DrawAndReadBack"), "1.000 0.000 0.000 | 0.000 1.000 0.000");
}
// Camera.DoClear is the camera's own clear: scissored to its rectangle of the screen.
TEST_F(ScriptDrawing, DoClearClearsOnlyTheCamerasRectangle)
{
    RenderManager* manager = new RenderManager();
    SetManagerByIndex(ManagerTable::kRenderManager, manager);
    manager->SetWindowRect(Rectf(0.0f, 0.0f, 64.0f, 64.0f));
    EXPECT_EQ(Probe("ClearCameraRect"), "1.000 0.000 0.000 | 0.000 0.000 0.000");
    SetManagerByIndex(ManagerTable::kRenderManager, nullptr);
    UnpersistAndDeleteObject(manager);
}
// The screen-camera list holds enabled cameras without a target texture in depth order; a
// camera made current is Camera.current until a null one clears it.
TEST_F(ScriptBindings, CameraListsAndTheCurrentCamera)
{
    SetManagerByIndex(ManagerTable::kRenderManager, new RenderManager());
    EXPECT_EQ(Probe("CameraLists"), "Near Far | Near True True");
    GameManager* manager = GetManagerByIndex(ManagerTable::kRenderManager);
    SetManagerByIndex(ManagerTable::kRenderManager, nullptr);
    UnpersistAndDeleteObject(manager);
}

// Plane tests: six frustum planes pass a box inside and refuse one outside; no planes pass
// everything; arrays longer than the plane mask are tested on their first planes only.
TEST_F(ScriptBindings, FrustumPlanesTestBoxes)
{
    EXPECT_EQ(Probe("PlaneChecks"), "True False True True False");
}

// Viewport values round to the nearest pixel, halves away from zero.
TEST_F(ScriptDrawing, ViewportsRoundHalvesAwayFromZero)
{
    Probe("SetViewport");
    GLint viewport[4] = {};
    gGL.glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], -2);
    EXPECT_EQ(viewport[1], 2);
    EXPECT_EQ(viewport[2], 30);
    EXPECT_EQ(viewport[3], 21);
}
// GUI elements from scripts: a null text is the empty one, anchors and alignments keep their
// low 16 bits, and a texture's screen rectangle includes its left and bottom edges only.
TEST_F(ScriptBindings, GUIElementFieldsAndHitTests)
{
    // Without a render manager there is no screen to measure against.
    EXPECT_EQ(Probe("GUIElements"), "'' 1 -1 3.000 4.000 1.500 | 0.000 0.000 0.000 0.000 | False False False False | "
                                    "1.000 True");
    SetManagerByIndex(ManagerTable::kRenderManager, new RenderManager());
    EXPECT_EQ(Probe("GUIElements"), "'' 1 -1 3.000 4.000 1.500 | 10.000 20.000 30.000 40.000 | True True False False | "
                                    "1.000 True");
    GameManager* manager = GetManagerByIndex(ManagerTable::kRenderManager);
    SetManagerByIndex(ManagerTable::kRenderManager, nullptr);
    UnpersistAndDeleteObject(manager);
}
// Graphics.DrawTexture draws in the caller's projection; a null texture only logs.
TEST_F(ScriptDrawing, TexturesDrawnFromScriptsReachTheScreen)
{
    LogCapture log;
    EXPECT_EQ(Probe("DrawTextureAndReadBack"), "1.000 0.000 0.000 | 0.000 0.000 0.000");
    EXPECT_TRUE(log.Contains("DrawGUITexture: texture is null")) << log.Text();
}
// Materials from scripts: interpolation clamps its fraction, names the sheet lacks still take
// run-time values, missing properties read their defaults, and the required arguments raise.
TEST_F(ScriptBindings, MaterialsMadeAndChangedByScripts)
{
    EXPECT_EQ(Probe("MaterialChecks"),
              "1.000 0.500 0.250 | 0.000 0.000 0.000 | 3.000 True False True 1.000 0.000 1 True | "
              "NullReferenceException:  | NullReferenceException:  | NullReferenceException:  | "
              "True");
}

// A renderer's own materials are copies named " (Instance)" that take the shared entries'
// places once; empty entries get copies of the default material.
TEST_F(ScriptBindings, RendererMaterialInstances)
{
    EXPECT_EQ(Probe("RendererMaterials"),
              "Paint (Instance) True True True | 3 Paint (Instance) True True | 3 True | True 1 True");
}

// Bones and bind poses stay the same length whichever is set; the quality is kept as given.
TEST_F(ScriptBindings, SkinnedMeshRendererBonesAndBindPoses)
{
    EXPECT_EQ(Probe("SkinnedMeshRendererProperties"),
              "0 0 0 True | 2 True | 4 True True 4 -1.000 1.000 0.000 | 3 True | 0 0 True | 0");
}

// A line's points, space and vertex count as scripts set them: bounds show what the line has
// to draw; indices outside the points are reported and a negative count is a count of none.
TEST_F(ScriptBindings, LineRendererCallsFromScripts)
{
    LogCapture log;
    EXPECT_EQ(Probe("LineRendererCalls"),
              "True 0.000 0.000 0.500 / 0.000 0.000 0.500 | 2.000 1.000 2.000 / 1.000 1.000 2.000 | "
              "2.000 1.000 2.000 / 1.000 1.000 2.000 | False 12.000 1.000 2.000 / 1.000 1.000 2.000 | "
              "0.000 0.000 0.000 / 0.000 0.000 0.000 | 0.000 0.000 0.000 / 0.000 0.000 0.000 | "
              "10.000 0.000 0.000 / 0.000 0.000 0.000 | NullReferenceException:  | NullReferenceException: ");
    EXPECT_EQ(log.Count("LineRenderer.SetPosition index out of bounds!"), 2u) << log.Text();
    std::vector<SInt32> lines;
    Object::FindAllDerivedObjects(ClassID_LineRenderer, &lines);
    ASSERT_EQ(lines.size(), 1u);
    const LineRenderer* line = static_cast<LineRenderer*>(InstanceIDToObject(lines[0]));
    const LineParameters& parameters = line->GetParameters();
    EXPECT_EQ(parameters.startWidth, 0.25f);
    EXPECT_EQ(parameters.endWidth, 2.0f);
    EXPECT_EQ(parameters.m_StartColor, ColorRGBA32(255, 0, 128, 255));
    EXPECT_EQ(parameters.m_EndColor, ColorRGBA32(0, 0, 255, 128));
}

// 20000 particles from a script: one error, at most the cap kept (fewer by those without
// energy); energies come back in whole 1/1024 s, colours clamped; a negative emission count
// emits nothing.
TEST_F(ScriptBindings, ParticleCallsFromScripts)
{
    LogCapture log;
    EXPECT_EQ(Probe("ParticleCalls"),
              "16249 | 16249 2.000 0.000 0.000 1.500 0.502 1.000 | 0 | 4 1.000 | 0.250 1.000 2.000 3.000 False False | "
              "True 0.500 0.000 -1.000 0.000 True | 7 4 1 2.000 2.000 | 2.000 0.500 1.000 True | "
              "NullReferenceException: ");
    EXPECT_EQ(log.Count("You are assigning more than 16250 particles"), 1u) << log.Text();
}

// Text and font read back as set; the mesh is rebuilt for a different text only, with the
// font set by then.
TEST_F(ScriptBindings, TextMeshCallsFromScripts)
{
    Font* font = static_cast<Font*>(Object::CreateInstanceOfClass(ClassID_Font));
    font->ResetToDefaults();
    font->SetAsciiStartOffset(32);
    font->OnAfterLoad(1);
    void* arguments[] = {ObjectToManaged(font)};
    EXPECT_EQ(Probe("TextMeshCalls", arguments, 1),
              "[] True AB [] | NullReferenceException:  | NullReferenceException: ");
    std::vector<SInt32> texts;
    Object::FindAllDerivedObjects(ClassID_TextMesh, &texts);
    ASSERT_EQ(texts.size(), 1u);
    TextMesh* text = static_cast<TextMesh*>(InstanceIDToObject(texts[0]));
    Mesh* mesh = text->GetMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetVertexCount(), 8);
    EXPECT_EQ(text->GetGameObject()->QueryComponent<MeshRenderer>()->GetCachedMesh(), mesh);

    mesh->ClearDirtyFlags();
    EXPECT_EQ(Probe("TextMeshSameTextAndNoFont"), "AB");
    EXPECT_FALSE(mesh->AreVerticesDirty());
    EXPECT_EQ(mesh->GetVertexCount(), 8);
    EXPECT_EQ(text->GetFontInstanceID(), 0);
    // The next text is laid out without the font: with the default font, or with none (and so
    // as nothing) where there is no default font.
    EXPECT_EQ(Probe("TextMeshNewText"), "ABC");
    EXPECT_TRUE(mesh->AreVerticesDirty());
    EXPECT_EQ(mesh->GetVertexCount(), GetDefaultFont() != nullptr ? 12 : 0);
    UnpersistAndDeleteObject(font);
}

// A lens flare keeps what scripts set; cube-map renders refuse a flat render texture and a
// missing cube map.
TEST_F(ScriptBindings, LensFlaresAndCubemapRendersFromScripts)
{
    LogCapture log;
    EXPECT_EQ(Probe("LensFlareChecks"), "0.500 1.000 0.500 0.250 True | False False False False");
    EXPECT_TRUE(log.Contains("Render texture must be a cubemap"));
    EXPECT_EQ(log.Count("Cubemap must not be null"), 3u) << log.Text();
}

// Material.SetPass sets the scene's lighting up first: pass 0 as a base pass with the ambient
// light and its product with the material's colour, any other pass as an added one.
TEST_F(ScriptDrawing, SetPassPreparesBaseAndAddedPassLighting)
{
    // The first pass set would start the shader system, whose global sheet would replace ours.
    Lumacraft::InitLumacraft();
    Lumacraft::PropertySheet* savedSheet = Lumacraft::GetGlobalPropertySheet(0);
    Lumacraft::PropertySheet sheet;
    Lumacraft::SetGlobalPropertySheet(0, &sheet);
    RenderSettings* settings = static_cast<RenderSettings*>(Object::CreateInstanceOfClass(RenderSettings::kClassID));
    SetManagerByIndex(ManagerTable::kRenderSettings, settings);
    settings->SetAmbientLight(ColorRGBA(0.2f, 0.4f, 0.6f, 1.0f));
    Zorva::Material* material = Zorva::Material::CreateMaterialFromShaderText(
        "Shader \"Two\" { Properties { _Color (\"Color\", Color) = (0.5,1,0.5,1) } SubShader { Pass { } Pass { } } }", 0);
    ASSERT_NE(material, nullptr);
    const FastPropertyName firstPass("_FirstPass");
    auto vector = [&](int index) {
        const Lumacraft::Vector4& v = sheet.GetBuiltinVector(index);
        return std::vector<float>{v.x, v.y, v.z, v.w};
    };

    int pass = 1;
    void* arguments[] = {ObjectToManaged(material), &pass};
    EXPECT_EQ(Probe("SetMaterialPass", arguments, 2), "");
    EXPECT_EQ(sheet.GetFloat(firstPass), 0.0f);
    EXPECT_EQ(vector(Lumacraft::kBuiltinMultiAmbient), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(vector(Lumacraft::kBuiltinModelAmbient), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(vector(Lumacraft::kBuiltinLightColor0), (std::vector<float>{1, 1, 1, 1}));

    pass = 0;
    EXPECT_EQ(Probe("SetMaterialPass", arguments, 2), "");
    EXPECT_EQ(sheet.GetFloat(firstPass), 1.0f);
    EXPECT_EQ(vector(Lumacraft::kBuiltinMultiAmbient), (std::vector<float>{0.2f, 0.4f, 0.6f, 1.0f}));
    EXPECT_EQ(vector(Lumacraft::kBuiltinModelAmbient), (std::vector<float>{0.2f * 0.5f, 0.4f, 0.6f * 0.5f, 1.0f}));

    Lumacraft::SetGlobalPropertySheet(0, savedSheet);
    SetManagerByIndex(ManagerTable::kRenderSettings, nullptr);
    UnpersistAndDeleteObject(settings);
    UnpersistAndDeleteObject(material);
}

// Renderer.Render draws a renderer where and as a camera does: its mirror flag keeps a
// mirrored renderer's front faces, and the scale, which the renderer's geometry carries, is
// not applied a second time (the squashed quad covers half the height, not a quarter).
TEST_F(ScriptDrawing, RendererRenderDrawsTheRendererAsTheCameraDoes)
{
    EXPECT_EQ(Probe("RendererRenderAsTheCameraDraws"), "1.000 0.000 0.000 / 1.000 0.000 0.000 | "
                                                       "1.000 0.000 0.000 / 1.000 0.000 0.000 | "
                                                       "1.000 0.000 0.000 / 0.000 0.000 0.000 | "
                                                       "0.000 0.000 0.000 / 0.000 0.000 0.000 | ");
}
// Graphics.DrawMesh with a sub-mesh index past the last draws the last sub-mesh.
TEST_F(ScriptDrawing, DrawMeshClampsTheSubMeshIndexToTheLast)
{
    EXPECT_EQ(Probe("DrawMeshSubMeshPastTheLast"), "0.000 0.000 0.000 | 0.000 0.000 0.000 | 1.000 0.000 0.000");
}
// Camera.SetupCurrent sets the camera's shader values besides its matrices.
TEST_F(ScriptDrawing, MakingACameraCurrentSetsItsShaderValues)
{
    Lumacraft::PropertySheet* savedSheet = Lumacraft::GetGlobalPropertySheet(0);
    Lumacraft::PropertySheet sheet;
    Lumacraft::SetGlobalPropertySheet(0, &sheet);
    EXPECT_EQ(Probe("MakeCameraCurrent"), "");
    const Matrix4x4f* cameraToWorld = sheet.FindMatrix(FastPropertyName("_CameraToWorld"));
    ASSERT_NE(cameraToWorld, nullptr);
    EXPECT_FLOAT_EQ(cameraToWorld->Get(1, 1), -1.0f);
    EXPECT_NE(sheet.FindMatrix(FastPropertyName("_WorldToCamera")), nullptr);
    Lumacraft::SetGlobalPropertySheet(0, savedSheet);
}
TEST_F(ScriptDrawing, MeshMaterialAndTextureMadeByAScriptRender)
{
    EXPECT_EQ(Probe("DrawWithMaterial"), "True | 1.000 0.000 0.000 | 0.000 0.000 0.000");
}
// Light values are clamped as they are set; the lights of a type are found by layer bit
// (layer mod 32); the level's render settings read back what scripts set.
TEST_F(ScriptBindings, LightsAndRenderSettingsFromScripts)
{
    SetManagerByIndex(ManagerTable::kRenderSettings,
                      static_cast<GameManager*>(Object::CreateInstanceOfClass(RenderSettings::kClassID)));
    EXPECT_EQ(Probe("LightChecks"),
              "8.000 0.000 0.000 0.000 179.000 1.000 | 1 Lamp 1 0 | True 0.500 0.250 0.000 0.125 True");
    GameManager* manager = GetManagerByIndex(ManagerTable::kRenderSettings);
    SetManagerByIndex(ManagerTable::kRenderSettings, nullptr);
    UnpersistAndDeleteObject(manager);
}
TEST_F(ScriptBindings, ProjectorsAndSkyboxesFromScripts)
{
    Zorva::Material* material = Zorva::Material::CreateMaterialFromShaderText("Shader \"Slide\" { SubShader { Pass { } } }", 0);
    ASSERT_NE(material, nullptr);
    void* arguments[] = {ObjectToManaged(material)};
    EXPECT_EQ(Probe("ProjectorChecks", arguments, 1),
              "0.100 100.000 60.000 1.000 False 10.000 0 True | 0.500 20.000 45.000 2.000 True 3.000 6 True | True");
    EXPECT_EQ(Probe("SkyboxChecks", arguments, 1), "True True True");
    Shader* shader = material->GetShader();
    UnpersistAndDeleteObject(material);
    UnpersistAndDeleteObject(shader);
}

// Script behaviours taking part in camera renders: a render manager and a scene over a 64 x 64
// screen, the behaviours' registry and the scripts the probes add by name.
class ScriptRenders : public ScriptDrawing
{
protected:
    void SetUp() override
    {
        ScriptDrawing::SetUp();
        if (!m_Device)
            return;
        for (const char* name : {"RenderCallRecorder", "RenderObjectRecorder", "EarlyRenderObject", "CyanFilter",
                                 "RedFilter", "WillRenderRecorder", "CameraHookRecorder", "AddsDrawnOnPreRender",
                                 "CurrentCameraRecorder"})
        {
            MonoScript* script = static_cast<MonoScript*>(Object::CreateInstanceOfClass(MonoScript::kClassID));
            script->SetName(name);
            script->Init(std::string(), name, "Assembly - Bindings", false);
            script->OnAfterLoad(0);
            m_Manager->GetScripts().insert(MonoScriptRef{script->GetInstanceID()});
            m_Scripts.push_back(script->GetInstanceID());
        }
        m_RenderManager = new RenderManager();
        SetManagerByIndex(ManagerTable::kRenderManager, m_RenderManager);
        m_RenderManager->SetWindowRect(Rectf(0.0f, 0.0f, 64.0f, 64.0f));
        m_Scene = new Zorva::Scene();
        SetManagerByIndex(ManagerTable::kScene, m_Scene);
        InstallSeam<RenderBufferCameraQueries>().getCurrentCameraPixelSize = &CurrentCameraPixelSize;
        InstallSeam<ScriptRenderRegistry>() = GetCameraScriptRenderRegistry();
    }
    void TearDown() override
    {
        if (m_RenderManager != nullptr)
        {
            InstallSeam<ScriptRenderRegistry>() = GetDefaultScriptRenderRegistry();
            InstallSeam<RenderBufferCameraQueries>() = GetDefaultRenderBufferCameraQueries();
            SetManagerByIndex(ManagerTable::kScene, nullptr);
            UnpersistAndDeleteObject(m_Scene);
            SetManagerByIndex(ManagerTable::kRenderManager, nullptr);
            UnpersistAndDeleteObject(m_RenderManager);
            for (SInt32 id : m_Scripts)
                UnpersistAndDeleteObject(InstanceIDToObject(id));
        }
        ScriptDrawing::TearDown();
    }
    RenderManager* m_RenderManager = nullptr;
    Zorva::Scene* m_Scene = nullptr;
    std::vector<SInt32> m_Scripts;
};

// One Camera.Render: the camera's scripts get OnPreRender and OnPostRender around the scene,
// OnRenderObject runs at its queues, and the grey picture goes through both filters in
// component order (times cyan, then plus red: (1, 0.5, 0.5); the other order would give
// (0, 0.5, 0.5)). Behaviours on inactive objects are out of the queues and the filter chain.
// The filters get the camera's rectangle buffers: a filter whose "_MainTex" is declared 2D is
// told so and still reads the picture.
TEST_F(ScriptRenders, ACameraRenderCallsItsScriptsAndFiltersThroughThemInOrder)
{
    for (const char* dimension : {"RECT", "2D"})
    {
        SCOPED_TRACE(dimension);
        LogCapture log;
        void* arguments[] = {StringToManaged(dimension)};
        EXPECT_EQ(Probe("ScriptRenderCalls", arguments, 1),
                  "PreRender Early RenderObject2501 Early PostRender Cyan Red | 1.000 0.502 0.502 | PreRender PostRender ");
        const bool declared2D = std::string(dimension) == "2D";
        EXPECT_EQ(log.Contains("Error assigning 2D rectangle texture to 2D texture property '_MainTex'"), declared2D)
            << log.Text();
    }
}

// A camera's scripts hear its OnPreRender and OnPostRender messages around the scene and
// before the image filters, enabled or not. A script does not join the camera's layers: the
// camera calls none of its methods named PreRender or PostRender, and a render is no first
// call that would run its Start.
TEST_F(ScriptRenders, ACameraSendsItsScriptsOnlyItsPreAndPostRenderMessages)
{
    const std::string render = "Hook:OnPreRender RenderObject2501 Hook:OnPostRender Cyan | ";
    EXPECT_EQ(Probe("CameraHookCalls"), render + render + render);
}

// A script enabled while a camera renders (here added in the first camera's OnPreRender) is
// drawn in that camera's scene, and in the next camera's.
TEST_F(ScriptRenders, AScriptAddedInTheFirstCamerasPreRenderIsDrawnByThatCamera)
{
    EXPECT_EQ(Probe("PlaceTwoCamerasAddingADrawnScript"), "");
    m_RenderManager->RenderCameras();
    EXPECT_EQ(Probe("TakeCallsAndRemoveTwoCameras"), "First:OnPreRender drawn by First drawn by Second ");
}

// A renderer's scripts hear OnWillRenderObject at every cull of a camera that sees it, before
// the camera's OnPreRender; a renderer out of view hears nothing.
TEST_F(ScriptRenders, ScriptsOfSeenRenderersHearTheyWillBeDrawnAtEachCull)
{
    EXPECT_EQ(Probe("PlaceSeenAndUnseenQuads"), "");
    Renderer::UpdateAllRenderers();
    EXPECT_EQ(Probe("RenderTwiceAndRemoveQuads"),
              "Seen:WillRender PreRender PostRender Seen:WillRender PreRender PostRender ");
}

// Script passes hand their pass to a script object made from the named class.
class ScriptPasses : public ScriptBindings
{
protected:
    void SetUp() override
    {
        ScriptBindings::SetUp();
        if (m_Manager == nullptr)
            return;
        InstallSeam<Lumacraft::PassScriptCalls>() = GetScriptRuntimePassScriptCalls();
        for (const char* name : {"ScriptPassProbe", "ScriptPassSilent", "ScriptPassWrongFields", "ScriptPassBehaviour"})
        {
            MonoScript* script = static_cast<MonoScript*>(Object::CreateInstanceOfClass(MonoScript::kClassID));
            script->Init(std::string(), name, "Assembly - Bindings", false);
            script->OnAfterLoad(0);
            m_Manager->GetScripts().insert(MonoScriptRef{script->GetInstanceID()});
            m_Owned.push_back(script->GetInstanceID());
        }
        // The scripts' material field reads the material drawn last, which an earlier test may
        // have left alive: one drawn here and destroyed leaves none.
        Zorva::Material* drawnLast = Zorva::Material::CreateMaterialFromShaderText(
            "Shader \"S\" { SubShader { " + Pass("ScriptPassSilent") + " } }", 0);
        const SInt32 shader = drawnLast->GetShader()->GetInstanceID();
        drawnLast->SetPass(0);
        Lumacraft::FinishPreviousPass();
        UnpersistAndDeleteObject(drawnLast);
        UnpersistAndDeleteObject(InstanceIDToObject(shader));
        Probe("TakeScriptPassLog");
    }
    void TearDown() override
    {
        InstallSeam<Lumacraft::PassDrawContext>() = Lumacraft::GetDefaultPassDrawContext();
        Lumacraft::FinishPreviousPass();
        for (auto i = m_Owned.rbegin(); i != m_Owned.rend(); ++i)
            UnpersistAndDeleteObject(InstanceIDToObject(*i));
        InstallSeam<Lumacraft::PassScriptCalls>() = Lumacraft::GetDefaultPassScriptCalls();
        ScriptBindings::TearDown();
    }

    // A material whose shader's only sub-shader holds the given passes.
    Zorva::Material* MaterialWith(const std::string& passes)
    {
        Zorva::Material* material =
            Zorva::Material::CreateMaterialFromShaderText("Shader \"S\" { SubShader { " + passes + " } }", 0);
        m_Owned.push_back(material->GetShader()->GetInstanceID());
        m_Owned.push_back(material->GetInstanceID());
        return material;
    }
    static std::string Pass(const char* script) { return std::string("ScriptPass { ScriptName \"") + script + "\" }"; }

    std::vector<SInt32> m_Owned;
};

TEST_F(ScriptPasses, EachCleanupRunsBeforeTheNextApply)
{
    Zorva::Material* material = MaterialWith(Pass("ScriptPassProbe") + " " + Pass("ScriptPassProbe"));
    ASSERT_EQ(material->GetPassCount(), 2);
    EXPECT_EQ(Probe("TakeScriptPassLog"), "supported1 supported2");
    // Nothing is being drawn: the renderer field stays empty.
    EXPECT_TRUE(material->SetPass(0));
    EXPECT_TRUE(material->SetPass(1));
    Lumacraft::FinishPreviousPass();
    EXPECT_EQ(Probe("TakeScriptPassLog"), "apply1(M-) cleanup1(M-) apply2(M-) cleanup2(M-)");
    EXPECT_EQ(Lumacraft::GetPendingScriptPass(), nullptr);

    // While an object is drawn its renderer reaches the script.
    GameObject* go = GameObjectUtility::CreateGameObjectWithComponents("drawn", {"Transform", "MeshRenderer"});
    m_Owned.push_back(go->GetInstanceID());
    static Object* drawn;
    drawn = go->FindComponentOfClass(ClassID_MeshRenderer);
    Lumacraft::PassDrawContext context = Lumacraft::GetDefaultPassDrawContext();
    context.isDrawingObject = [] { return true; };
    context.getDrawnRenderer = []() -> Object* { return drawn; };
    InstallSeam<Lumacraft::PassDrawContext>() = context;
    EXPECT_TRUE(material->SetPass(0));
    material->NotifyBecameVisible();
    Lumacraft::FinishPreviousPass();
    // Visibility reaches every script pass of the shader; only the applied one cleans up.
    EXPECT_EQ(Probe("TakeScriptPassLog"), "apply1(MR) visible1(MR) visible2(MR) cleanup1(MR)");
}

// A renderer that a first camera sees, and that the last one drops, tells those of its
// materials that have script passes; other materials and empty entries are passed over. A
// material learns that its shader has script passes when it is loaded, so a material made at
// run time is passed over too.
TEST_F(ScriptPasses, RenderersTellTheirScriptPassMaterialsWhenSeenAndDropped)
{
    Zorva::Material* scripted = MaterialWith(Pass("ScriptPassProbe"));
    Zorva::Material* made = MaterialWith(Pass("ScriptPassProbe"));
    Zorva::Material* plain = MaterialWith("Pass { }");
    for (Zorva::Material* loaded : {scripted, plain})
        loaded->OnAfterLoad(1);
    Probe("TakeScriptPassLog");
    GameObject* go = GameObjectUtility::CreateGameObjectWithComponents("seen", {"Transform", "MeshRenderer"});
    m_Owned.push_back(go->GetInstanceID());
    MeshRenderer* renderer = go->QueryComponent<MeshRenderer>();
    renderer->SetMaterialCount(4);
    renderer->SetMaterial(plain->GetInstanceID(), 0);
    renderer->SetMaterial(0, 1);
    renderer->SetMaterial(made->GetInstanceID(), 2);
    renderer->SetMaterial(scripted->GetInstanceID(), 3);
    renderer->SendMessageToGameObject(kBecameVisible, MessagePayload::Empty());
    EXPECT_EQ(Probe("TakeScriptPassLog"), "visible1(--)");
    renderer->SendMessageToGameObject(kBecameInvisible, MessagePayload::Empty());
    EXPECT_EQ(Probe("TakeScriptPassLog"), "invisible1(--)");
}

TEST_F(ScriptPasses, ClassesThatCannotServeAreRefused)
{
    struct Case
    {
        const char* script;
        bool supported; // the sub-shader is kept
        const char* logged;
    } cases[] = {
        {"ScriptPassSilent", true, nullptr},
        {"ScriptPassWrongFields", false, "must declare a Material field and then a Renderer field"},
        {"ScriptPassBehaviour", false, "The the script class needs to derive from ScriptableObject."},
        {"NoSuchScript", false, "because there is no script with that name."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.script);
        LogCapture log;
        std::unique_ptr<Lumacraft::Shader> parsed(
            Lumacraft::ParseShader("Shader \"S\" { SubShader { " + Pass(c.script) + " } Fallback Off }"));
        EXPECT_EQ(parsed != nullptr, c.supported);
        if (c.logged != nullptr)
        {
            EXPECT_TRUE(log.Contains(c.logged)) << log.Text();
        }
        if (parsed != nullptr)
        {
            // No "OnApply": the pass draws nothing.
            EXPECT_FALSE(parsed->SetPass(0));
            Lumacraft::FinishPreviousPass();
        }
    }
    // The field check stops the script before any of its methods runs, and says so once.
    LogCapture log;
    Lumacraft::ScriptPass pass{Lumacraft::ShaderState()};
    pass.SetScriptName("ScriptPassWrongFields");
    for (int draw = 0; draw < 2; draw++)
    {
        EXPECT_FALSE(pass.Apply());
        Lumacraft::FinishPreviousPass();
    }
    EXPECT_EQ(Probe("TakeScriptPassLog"), "");
    const std::string text = log.Text();
    const size_t first = text.find("must declare a Material field");
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find("must declare a Material field", first + 1), std::string::npos) << text;
}
} // namespace
