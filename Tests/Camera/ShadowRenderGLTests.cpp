// Shadows on a real driver without a display (the batch player's EGL context; llvmpipe on the
// test machines): a cube floating over a ground plate, lit from the side and above, seen from
// straight above. The plate's receiver pass compares against the light's shadow map itself,
// so the probes show exactly what the shadow map holds.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraServices.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/GfxDevice/GLFunctions.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/RenderSurfaceGL.h"
#include "Tests/Common/HeadlessGfx.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Camera/CameraTestSupport.h"
#include "Tests/Camera/CubeMeshSupport.h"
#include "Tests/Common/DriverFeatures.h"
#include "Tests/Common/LogEntryRecorder.h"

using Zorva::Material;

namespace
{
const int kShadowTargetWidth = 160;
const int kShadowTargetHeight = 120;

// One GLSL sub-program (for the keyword, when given) with the world position at hand.
std::string SubProgram(const char* keyword, const std::string& declarations, const std::string& vertex,
                       const std::string& fragment)
{
    std::string text = "   SubProgram \"opengl \" {\n";
    if (keyword != nullptr)
        text += std::string("    Keywords { \"") + keyword + "\" }\n";
    return text + "    \"!!GLSL\n" + declarations +
           "uniform mat4 _Object2World;\n"
           "varying vec4 worldPos;\n"
           "#ifdef VERTEX\n"
           "void main() {\n"
           "  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
           "  worldPos = _Object2World * gl_Vertex;\n" +
           vertex +
           "}\n"
           "#endif\n"
           "#ifdef FRAGMENT\n"
           "void main() {\n" +
           fragment +
           "}\n"
           "#endif\n"
           "\"\n   }\n";
}

const char* const kShade = "  gl_FragColor = vec4(vec3(0.2 + 0.8 * lit), 1.0);\n";

// Receivers are lit 1.0 and shadowed 0.2, read straight from the shadow map (spot and single
// directional), the screen-space texture (cascades) or the distance cube (point). Casters
// write depth, and for point lights their distance from the light. With `screenWithoutBlue`
// the receivers that read the screen-space texture leave blue out, which tells the two apart.
std::string ShadowProbeShaderText(bool screenWithoutBlue = false)
{
    const std::string native =
        SubProgram("SHADOWS_NATIVE", "uniform mat4 _World2Shadow;\nuniform sampler2D _ShadowMapTexture;\n", "",
                   "  vec4 c = _World2Shadow * worldPos;\n"
                   "  c.xyz /= c.w;\n"
                   "  float lit = c.z - 0.004 <= texture2D(_ShadowMapTexture, c.xy).r ? 1.0 : 0.0;\n" +
                       std::string(kShade));
    const std::string screen =
        SubProgram("SHADOWS_SCREEN",
                   "#extension GL_ARB_texture_rectangle : enable\nuniform sampler2DRect _ShadowMapTexture;\n", "",
                   "  float lit = texture2DRect(_ShadowMapTexture, gl_FragCoord.xy).r;\n" + std::string(kShade) +
                       (screenWithoutBlue ? "  gl_FragColor.b = 0.0;\n" : ""));
    const std::string cube =
        SubProgram("SHADOWS_CUBE", "uniform vec4 _LightPositionRange;\nuniform samplerCube _ShadowMapTexture;\n", "",
                   "  vec3 d = worldPos.xyz - _LightPositionRange.xyz;\n"
                   "  float stored = textureCube(_ShadowMapTexture, d).r;\n"
                   "  float lit = length(d) * _LightPositionRange.w - 0.02 <= stored ? 1.0 : 0.0;\n" +
                       std::string(kShade));
    const std::string off = SubProgram("SHADOWS_OFF", "", "", "  gl_FragColor = vec4(1.0);\n");
    const std::string collector =
        SubProgram(nullptr,
                   "uniform mat4 _World2Shadow;\nuniform mat4 _World2Shadow1;\nuniform mat4 _World2Shadow2;\n"
                   "uniform mat4 _World2Shadow3;\nuniform vec4 _LightSplitsNear;\nuniform vec4 _LightSplitsFar;\n"
                   "uniform sampler2D _ShadowMapTexture;\nvarying float viewDepth;\n",
                   "  viewDepth = -(gl_ModelViewMatrix * gl_Vertex).z;\n",
                   "  vec4 w = vec4(greaterThanEqual(vec4(viewDepth), _LightSplitsNear)) *\n"
                   "           vec4(lessThan(vec4(viewDepth), _LightSplitsFar));\n"
                   "  vec4 c = w.x * (_World2Shadow * worldPos) + w.y * (_World2Shadow1 * worldPos) +\n"
                   "           w.z * (_World2Shadow2 * worldPos) + w.w * (_World2Shadow3 * worldPos);\n"
                   "  float lit = c.z - 0.004 <= texture2D(_ShadowMapTexture, c.xy).r ? 1.0 : 0.0;\n"
                   "  gl_FragColor = vec4(lit);\n");
    const std::string depthCaster = SubProgram("SHADOWS_NATIVE", "", "", "  gl_FragColor = vec4(1.0);\n");
    const std::string distanceCaster =
        SubProgram("SHADOWS_CUBE", "uniform vec4 _LightPositionRange;\n", "",
                   "  gl_FragColor = vec4(length(worldPos.xyz - _LightPositionRange.xyz) * _LightPositionRange.w);\n");
    return "Shader \"ShadowProbe\" {\n SubShader {\n"
           "  Pass {\n   Tags { \"LightMode\" = \"Pixel\" }\n   Program \"\" {\n" +
           native + screen + cube + off +
           "   }\n  }\n"
           "  Pass {\n   Tags { \"LightMode\" = \"ShadowCaster\" }\n   Offset 1, 1\n   Program \"\" {\n" +
           depthCaster + distanceCaster +
           "   }\n  }\n"
           "  Pass {\n   Tags { \"LightMode\" = \"ShadowCollector\" }\n   Program \"\" {\n" +
           collector + "   }\n  }\n }\n}\n";
}

struct ProbeRgb
{
    int r, g, b;
};

class ShadowRenderGLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InstallSeam<PlayerLoopServices>().getScreenSize = [](int& w, int& h) { w = h = 64; };
        ASSERT_TRUE(StartHeadlessGfxDevice());
        const GraphicsCaps& caps = GetGraphicsCaps();
        SKIP_WITHOUT_DRIVER_FEATURE(caps.hasRenderTextures && caps.hasDepthTextures && caps.hasGLSL &&
                                        caps.hasFragmentPrograms,
                                    "depth render textures or GLSL");
        world.reset(new scenetest::World());
        settings = new RenderSettings();
        SetManagerByIndex(ManagerTable::kRenderSettings, settings);
        quality = new QualitySettings();
        SetManagerByIndex(ManagerTable::kQualitySettings, quality);
        QualitySetting& level = quality->GetRecord(quality->GetCurrentLevel());
        level.pixelLightCount = 2;
        level.shadows = 1;
        level.shadowResolution = 2;
        level.shadowCascades = 1;

        // Screen-space shadows are camera-sized temporary textures, as the player sizes them.
        InstallSeam<RenderBufferCameraQueries>().getCurrentCameraPixelSize = &CurrentCameraPixelSize;

        target = new RenderTexture();
        target->SetIsPowerOfTwo(false);
        target->SetWidth(kShadowTargetWidth);
        target->SetHeight(kShadowTargetHeight);
        target->SetDepthFormat(2);
        target->OnAfterLoad(0);
        world->Own(target);
    }
    void TearDown() override
    {
        if (world != nullptr)
        {
            RenderTexture::SetActive(nullptr);
            world.reset();
            for (auto i = m_Assets.rbegin(); i != m_Assets.rend(); ++i)
                UnpersistAndDeleteObject(ResolveInstanceID(*i));
            SetManagerByIndex(ManagerTable::kRenderSettings, nullptr);
            UnpersistAndDeleteObject(settings);
            SetManagerByIndex(ManagerTable::kQualitySettings, nullptr);
            UnpersistAndDeleteObject(quality);
            RenderBufferManager::Cleanup();
            InstallSeam<RenderBufferCameraQueries>() = GetDefaultRenderBufferCameraQueries();
        }
        StopHeadlessGfxDevice();
        InstallSeam<PlayerLoopServices>() = GetDefaultPlayerLoopServices();
    }

    Material* MaterialFromText(const std::string& text)
    {
        auto* shader = static_cast<Shader*>(Object::CreateInstanceOfClass(ClassID_Shader));
        EXPECT_TRUE(shader->SetScriptText(text)) << text;
        m_Assets.push_back(shader->GetInstanceID());
        Material* material = Material::CreateMaterial(shader, 0);
        m_Assets.push_back(material->GetInstanceID());
        return material;
    }

    Mesh* MakeCube()
    {
        Mesh* mesh = scenetest::NewFaceNormalCube();
        world->Own(mesh);
        return mesh;
    }

    GameObject* MakeBox(const char* name, Mesh* mesh, Material* material, const Vector3f& position,
                        const Vector3f& scale)
    {
        GameObject* go = world->Make(name, {"Transform", "MeshFilter", "MeshRenderer"});
        go->QueryComponent<Transform>()->SetPosition(position);
        go->QueryComponent<Transform>()->SetLocalScale(scale);
        go->QueryComponent<MeshFilter>()->SetSharedMesh(PPtr<Mesh>(mesh));
        MeshRenderer* renderer = go->QueryComponent<MeshRenderer>();
        renderer->SetMaterialCount(1);
        renderer->SetMaterial(material->GetInstanceID(), 0);
        return go;
    }

    // The scene's pixel at a point of the ground, after one frame.
    std::vector<ProbeRgb> RenderAndProbe(Camera& camera, const std::vector<Vector3f>& points)
    {
        Renderer::UpdateAllRenderers();
        world->renderManager->RenderOffscreenCameras();
        EXPECT_EQ(RenderTexture::GetActive(), target);
        return Probe(camera, points);
    }
    // The target's pixels at the points as drawn so far.
    static std::vector<ProbeRgb> Probe(Camera& camera, const std::vector<Vector3f>& points)
    {
        std::vector<UInt8> rgba((size_t)kShadowTargetWidth * kShadowTargetHeight * 4);
        GetGfxDevice()->ReadPixels(0, 0, kShadowTargetWidth, kShadowTargetHeight, rgba.data());
        std::vector<ProbeRgb> probes;
        for (const Vector3f& point : points)
        {
            Vector3f ndc;
            EXPECT_TRUE(camera.GetWorldToClipMatrix().PerspectiveMultiplyPoint3(point, ndc));
            const int x = (int)std::floor((ndc.x * 0.5f + 0.5f) * kShadowTargetWidth);
            const int y = (int)std::floor((ndc.y * 0.5f + 0.5f) * kShadowTargetHeight);
            EXPECT_TRUE(x >= 0 && x < kShadowTargetWidth && y >= 0 && y < kShadowTargetHeight) << x << " " << y;
            const UInt8* p = &rgba[((size_t)std::clamp(y, 0, kShadowTargetHeight - 1) * kShadowTargetWidth + (size_t)std::clamp(x, 0, kShadowTargetWidth - 1)) * 4];
            probes.push_back({p[0], p[1], p[2]});
        }
        return probes;
    }

    // A cube floating over a ground plate, seen from straight above, and a pixel light above
    // and to the side of it.
    void MakeScene(Material* material)
    {
        camera = world->Make("camera", {"Transform", "Camera"})->QueryComponent<Camera>();
        camera->SetTargetTexture(target->GetInstanceID());
        camera->SetClearFlags(Camera::kSolidColor);
        camera->SetBackgroundColor(ColorRGBA(0, 0, 0, 1));
        Transform* cameraTransform = camera->GetGameObject()->QueryComponent<Transform>();
        cameraTransform->SetPosition(Vector3f(0, 10, 0));
        Quaternionf down;
        EXPECT_TRUE(QuaternionFromLookDirection(Vector3f(0, -1, 0), Vector3f(0, 0, 1), down));
        cameraTransform->SetRotation(down);

        Mesh* cube = MakeCube();
        groundObject = MakeBox("ground", cube, material, Vector3f(0, -0.05f, 0), Vector3f(10, 0.1f, 10));
        cubeObject = MakeBox("cube", cube, material, Vector3f(0, 1, 0), Vector3f(1, 1, 1));

        GameObject* lightObject = world->Make("light", {"Transform", "Light"});
        Transform* lightTransform = lightObject->QueryComponent<Transform>();
        lightTransform->SetPosition(Vector3f(4, 5, 0));
        Quaternionf aim;
        EXPECT_TRUE(QuaternionFromLookDirection(Vector3f(-4, -5, 0), Vector3f(0, 1, 0), aim));
        lightTransform->SetRotation(aim);
        light = lightObject->QueryComponent<Light>();
        light->SetRenderMode(Light::kRenderForcePixel);
        light->SetRange(20.0f);
        light->SetSpotAngle(60.0f);
    }

    std::unique_ptr<scenetest::World> world;
    Camera* camera = nullptr;
    Light* light = nullptr;
    GameObject* cubeObject = nullptr;
    GameObject* groundObject = nullptr;
    RenderSettings* settings = nullptr;
    QualitySettings* quality = nullptr;
    RenderTexture* target = nullptr;

private:
    std::vector<SInt32> m_Assets;
};
} // namespace

TEST_F(ShadowRenderGLTest, ACubeShadowsTheGroundUnderEachKindOfLight)
{
    Material* material = MaterialFromText(ShadowProbeShaderText());
    Shader* shader = material->GetShader();
    ASSERT_NE(shader->GetShadowCasterPass(), nullptr);
    ASSERT_NE(shader->GetShadowCollectorPass(), nullptr);
    ASSERT_EQ(shader->GetShadowFlags(), 7) << "native, screen-space and cube receivers";

    MakeScene(material);

    struct Case
    {
        int type;
        int cascades;
        float shadowDistance;
        const char* what;
    };
    // The ground lies 10 units from the camera: with two cascades over 25 units it falls in
    // the second (the right cell of the map), with four over 30 in the third (lower left).
    const Case cases[] = {
        {Light::kSpot, 1, 30.0f, "spot"},
        {Light::kDirectional, 1, 30.0f, "directional"},
        {Light::kDirectional, 2, 25.0f, "directional, two cascades"},
        {Light::kDirectional, 4, 30.0f, "directional, four cascades"},
        {Light::kPoint, 1, 30.0f, "point"},
    };
    // Along the light's rays the cube's shadow covers x from about -1.7 to 0.1 at z = 0 (-2.4
    // to 0.1 from the spot and point position); the cube hides the part over x > -0.5.
    const Vector3f shadowed(-1.2f, 0, 0), lit(1.5f, 0, 0), litBeside(-1.2f, 0, 2.5f);
    for (const Case& c : cases)
    {
        if (c.type == Light::kPoint && !(GetGraphicsCaps().hasRenderToCubemap && GetGraphicsCaps().hasCubeMaps))
            continue;
        QualitySetting& level = quality->GetRecord(quality->GetCurrentLevel());
        level.shadowCascades = c.cascades;
        level.shadowDistance = c.shadowDistance;
        light->SetType(c.type);
        light->SetShadowType(1);
        const std::vector<ProbeRgb> probes = RenderAndProbe(*camera, {shadowed, lit, litBeside});
        const float dark = (float)probes[0].r, bright = (float)probes[1].r;
        EXPECT_GT(bright, 200.0f) << c.what;
        EXPECT_NEAR(probes[2].r, bright, 4.0f) << c.what << ": beside the shadow";
        EXPECT_LT(dark, 0.7f * bright) << c.what << ": the shadowed ground is over 30% darker";
        EXPECT_TRUE(IsShaderKeywordEnabled(kKeywordShadowsOff)) << c.what << ": keywords back at rest";
        for (int keyword : {kKeywordShadowsNative, kKeywordShadowsScreen, kKeywordShadowsCube, kKeywordShadowsPCF4})
            EXPECT_FALSE(IsShaderKeywordEnabled(keyword)) << c.what;

        // Without shadows the same spot is as bright as the rest.
        light->SetShadowType(0);
        const std::vector<ProbeRgb> plain = RenderAndProbe(*camera, {shadowed, lit});
        EXPECT_NEAR(plain[0].r, plain[1].r, 4.0f) << c.what;
    }
    EXPECT_EQ(gGL.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ShadowRenderGLTest, ShadowsFallOnlyFromCastersTheLightAndCameraSeeOntoReceivers)
{
    Material* material = MaterialFromText(ShadowProbeShaderText());
    MakeScene(material);
    light->SetType(Light::kSpot);
    light->SetShadowType(1);
    cubeObject->SetLayer(5);
    MeshRenderer* cubeRenderer = cubeObject->QueryComponent<MeshRenderer>();
    MeshRenderer* groundRenderer = groundObject->QueryComponent<MeshRenderer>();

    struct Case
    {
        const char* what;
        bool castShadows, receiveShadows;
        UInt32 lightMask, cameraMask;
        bool shadow;
    };
    const Case cases[] = {
        {"everything", true, true, ~0u, ~0u, true},
        {"the cube casts no shadows", false, true, ~0u, ~0u, false},
        {"the ground receives no shadows", true, false, ~0u, ~0u, false},
        {"the light leaves out the cube's layer", true, true, ~(1u << 5), ~0u, false},
        {"the camera leaves out the cube's layer", true, true, ~0u, ~(1u << 5), false},
    };
    for (const Case& c : cases)
    {
        cubeRenderer->SetCastShadows(c.castShadows);
        groundRenderer->SetReceiveShadows(c.receiveShadows);
        light->SetCullingMask(c.lightMask);
        camera->SetCullingMask(c.cameraMask);
        const std::vector<ProbeRgb> probes = RenderAndProbe(*camera, {Vector3f(-1.2f, 0, 0), Vector3f(1.5f, 0, 0)});
        EXPECT_GT(probes[1].r, 200) << c.what;
        if (c.shadow)
            EXPECT_LT(probes[0].r, probes[1].r * 7 / 10) << c.what;
        else
            EXPECT_NEAR(probes[0].r, probes[1].r, 4) << c.what;
    }
}

TEST_F(ShadowRenderGLTest, ALightDestroyedBeforeTheShadowStepIsSkipped)
{
    Material* material = MaterialFromText(ShadowProbeShaderText());
    MakeScene(material);
    light->SetType(Light::kSpot);
    light->SetShadowType(1);

    // A script object drawn with the opaque queues destroys the light before its shadows are
    // due (an unshadowed box opens those queues); the receivers it gathered are then drawn by
    // nobody, and nothing touches the light.
    Material* plain = MaterialFromText("Shader \"Plain\" { SubShader { Pass { Color (0,0,1,1) } } }");
    MakeBox("marker", MakeCube(), plain, Vector3f(3, 0.5f, 3), Vector3f(0.5f, 0.5f, 0.5f));
    struct Destroyer : public Renderable
    {
        SInt32 lightObjectID = 0;
        void RenderObject(int) override
        {
            if (Object* object = InstanceIDToObject(lightObjectID))
                UnpersistAndDeleteObject(object);
        }
    } destroyer;
    destroyer.lightObjectID = light->GetGameObject()->GetInstanceID();
    const SInt32 lightID = light->GetInstanceID();
    world->renderManager->AddCameraRenderable(&destroyer, 1000);
    const std::vector<ProbeRgb> probes = RenderAndProbe(*camera, {Vector3f(1.5f, 0, 0), Vector3f(3, 0.5f, 3)});
    world->renderManager->RemoveCameraRenderable(&destroyer);
    EXPECT_EQ(InstanceIDToObject(lightID), nullptr);
    EXPECT_EQ(probes[0].r, 0) << "the ground was lit by nothing";
    EXPECT_EQ(probes[1].b, 255) << "the frame went on with the marker";
    EXPECT_TRUE(IsShaderKeywordEnabled(kKeywordShadowsOff));
}

// Cascaded shadows reach their receivers through the screen-space texture, hard ones too,
// wherever the receivers (the ground and the cube, 8.5 to 10.1 units from the camera) lie:
// before a split boundary, across one, or all in the last split. The probe shader leaves blue
// out when it reads that texture, and keeps it when it reads the map itself.
TEST_F(ShadowRenderGLTest, CascadedShadowsAreReadFromTheScreenSpaceTextureWhereverTheReceiversLie)
{
    Material* material = MaterialFromText(ShadowProbeShaderText(true));
    MakeScene(material);
    light->SetType(Light::kDirectional);
    light->SetShadowType(1);
    QualitySetting& level = quality->GetRecord(quality->GetCurrentLevel());
    struct Case
    {
        int cascades;
        float shadowDistance; // two splits: the boundary at 0.3 + (distance - 0.3) / 3
        const char* what;
    };
    const Case cases[] = {
        {2, 30.0f, "all receivers before the boundary at 10.2"},
        {2, 25.0f, "the boundary at 8.5 runs through the receivers"},
        {2, 20.0f, "all receivers in the last split (from 6.9)"},
        {4, 14.0f, "all receivers in the last of four splits (from 6.7)"},
    };
    const Vector3f shadowed(-1.2f, 0, 0), lit(1.5f, 0, 0), litBeside(-1.2f, 0, 2.5f);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        level.shadowCascades = c.cascades;
        level.shadowDistance = c.shadowDistance;
        const std::vector<ProbeRgb> probes = RenderAndProbe(*camera, {shadowed, lit, litBeside});
        EXPECT_GT(probes[1].r, 200);
        EXPECT_NEAR(probes[2].r, probes[1].r, 4) << "beside the shadow";
        EXPECT_LT(probes[0].r, probes[1].r * 7 / 10) << "the shadowed ground is over 30% darker";
        for (const ProbeRgb& probe : probes)
            EXPECT_EQ(probe.b, 0) << "read from the screen-space texture";
    }
    EXPECT_EQ(gGL.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The shadow step draws its receivers after the opaque queues and before anything later: an
// entry of the render-queue map between the last opaque records sees none of them yet (the
// receivers are not in the main list), one after the opaque queues sees them shadowed.
TEST_F(ShadowRenderGLTest, TheShadowStepDrawsItsReceiversBetweenTheOpaqueAndTheLaterQueues)
{
    Material* material = MaterialFromText(ShadowProbeShaderText());
    MakeScene(material);
    light->SetType(Light::kDirectional);
    light->SetShadowType(1);
    // A plain object in a later opaque queue, off to the side, so that an entry runs between
    // the first opaque queue and the shadow step.
    Material* later = MaterialFromText("Shader \"Later\" { SubShader { Tags { \"Queue\"=\"Geometry+100\" } "
                                       "Pass { Color (0, 0, 1, 1) } } }");
    MakeBox("later", MakeCube(), later, Vector3f(3, 0.5f, 3), Vector3f(0.5f, 0.5f, 0.5f));

    const Vector3f shadowed(-1.2f, 0, 0), lit(1.5f, 0, 0);
    struct Peek : Renderable
    {
        Peek(Camera& c, std::vector<Vector3f> p) : camera(c), points(std::move(p)) {}
        void RenderObject(int) override { seen = Probe(camera, points); }
        Camera& camera;
        std::vector<Vector3f> points;
        std::vector<ProbeRgb> seen;
    };
    Peek between(*camera, {shadowed, lit}), after(*camera, {shadowed, lit});
    world->renderManager->AddCameraRenderable(&between, 2050);
    world->renderManager->AddCameraRenderable(&after, 2501);
    RenderAndProbe(*camera, {});
    world->renderManager->RemoveCameraRenderable(&between);
    world->renderManager->RemoveCameraRenderable(&after);

    ASSERT_EQ(between.seen.size(), 2u);
    ASSERT_EQ(after.seen.size(), 2u);
    for (const ProbeRgb& probe : between.seen)
        EXPECT_EQ(probe.r, 0) << "the ground is drawn only by the shadow step";
    EXPECT_GT(after.seen[1].r, 200);
    EXPECT_LT(after.seen[0].r, after.seen[1].r * 7 / 10) << "the shadowed ground is over 30% darker";
    EXPECT_EQ(gGL.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The camera looks down beside the cube, which is out of its view, onto ground the cube's
// shadow reaches: the caster still darkens it, also when it is the only caster (the ground
// casting nothing leaves no caster in view).
TEST_F(ShadowRenderGLTest, ACasterOutOfViewStillShadowsTheGroundInView)
{
    Material* material = MaterialFromText(ShadowProbeShaderText());
    MakeScene(material);
    light->SetType(Light::kDirectional);
    light->SetShadowType(1);
    Transform* cameraTransform = camera->GetGameObject()->QueryComponent<Transform>();
    cameraTransform->SetPosition(Vector3f(-3, 3, 0));

    // The view reaches x up to about -1.3 on the ground and -2.1 at the cube's top; the
    // shadow covers x from -1.7 to 0.1.
    const Vector3f shadowed(-1.45f, 0, 0), lit(-2.5f, 0, 0), litBeside(-1.45f, 0, 1.2f);
    Vector3f ndc;
    ASSERT_TRUE(camera->GetWorldToClipMatrix().PerspectiveMultiplyPoint3(Vector3f(-0.5f, 1.5f, 0), ndc));
    ASSERT_GT(std::fabs(ndc.x), 1.0f) << "the cube is out of view";
    QualitySetting& level = quality->GetRecord(quality->GetCurrentLevel());
    MeshRenderer* groundRenderer = groundObject->QueryComponent<MeshRenderer>();
    for (int cascades : {1, 2, 4})
        for (bool groundCasts : {true, false})
        {
            SCOPED_TRACE(testing::Message() << cascades << " cascades, ground casts " << groundCasts);
            groundRenderer->SetCastShadows(groundCasts);
            level.shadowCascades = cascades;
            level.shadowDistance = 20.0f;
            const std::vector<ProbeRgb> probes = RenderAndProbe(*camera, {shadowed, lit, litBeside});
            EXPECT_GT(probes[1].r, 200);
            EXPECT_NEAR(probes[2].r, probes[1].r, 4) << "beside the shadow";
            EXPECT_LT(probes[0].r, probes[1].r * 7 / 10) << "the shadowed ground is over 30% darker";
        }
    EXPECT_EQ(gGL.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A directional light's map takes its edge from the camera's whole viewport, whatever part of
// it the receivers cover (seen from 40 units up, the ground and the cube cover about a quarter
// of the view's height): the larger side x 1.9, up to a power of two, shifted down by the
// resolution level's distance from the highest, between 32 and 2048; two cascades halve its
// height. Read from the shadow map the frame made (a depth texture back in the pool after it).
TEST_F(ShadowRenderGLTest, TheDirectionalMapIsSizedByTheWholeViewport)
{
    Material* material = MaterialFromText(ShadowProbeShaderText());
    MakeScene(material);
    light->SetType(Light::kDirectional);
    light->SetShadowType(1);
    camera->GetGameObject()->QueryComponent<Transform>()->SetPosition(Vector3f(0, 40, 0));
    QualitySetting& level = quality->GetRecord(quality->GetCurrentLevel());
    level.shadowDistance = 60.0f;
    struct Case
    {
        int width, height, resolution, cascades;
        int mapWidth, mapHeight;
    };
    const Case cases[] = {
        {160, 120, 2, 1, 512, 512},    // 304 up to 512
        {160, 120, 1, 1, 256, 256},    // one level down: half
        {160, 120, 0, 1, 128, 128},    // the lowest: a quarter
        {90, 200, 2, 1, 512, 512},     // the taller side counts: 380 up to 512
        {400, 60, 2, 1, 1024, 1024},   // 760 up to 1024
        {1100, 80, 2, 1, 2048, 2048},  // 2090 up to 4096, at most 2048
        {1100, 80, 0, 1, 1024, 1024},  // the clamp is made after the shift
        {30, 20, 0, 1, 32, 32},        // 57 up to 64, a quarter is 16: at least 32
        {160, 120, 2, 2, 512, 256},    // two cascades side by side
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", level " << c.resolution << ", "
                                        << c.cascades << " cascades");
        level.shadowResolution = c.resolution;
        level.shadowCascades = c.cascades;
        RenderTexture* view = new RenderTexture();
        view->SetIsPowerOfTwo(false);
        view->SetWidth(c.width);
        view->SetHeight(c.height);
        view->SetDepthFormat(2);
        view->OnAfterLoad(0);
        world->Own(view);
        camera->SetTargetTexture(view->GetInstanceID());
        RenderBufferManager::Cleanup();

        Renderer::UpdateAllRenderers();
        world->renderManager->RenderOffscreenCameras();

        std::vector<SInt32> textures;
        Object::FindAllDerivedObjects(ClassID_RenderTexture, &textures);
        std::vector<std::pair<int, int>> maps;
        for (SInt32 id : textures)
        {
            RenderTexture* texture = dynamic_cast<RenderTexture*>(ResolveInstanceID(id));
            if (texture != nullptr && RenderBufferManager::IsPooled(id) && texture->GetColorFormat() == kRTFormatDepth)
                maps.emplace_back(texture->GetWidth(), texture->GetHeight());
        }
        ASSERT_EQ(maps.size(), 1u) << "one shadow map made";
        EXPECT_EQ(maps[0].first, c.mapWidth);
        EXPECT_EQ(maps[0].second, c.mapHeight);
    }
    camera->SetTargetTexture(target->GetInstanceID());
    EXPECT_EQ(gGL.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The render loop replays last frame's draw list while nothing it watches changed; the
// driver's capabilities are not among that (they stay as they are for a device's life). A
// debug build builds every replayed frame afresh as well: when depth textures become
// available under a live camera, the replay (no shadow receivers, as the list was built
// without them) is reported, naming the first record that differs, and the frame is drawn
// from the fresh build, with the cube's shadow.
TEST_F(ShadowRenderGLTest, AStaleReplayIsReportedAndTheFrameBuiltAfresh)
{
#ifdef NDEBUG
    GTEST_SKIP() << "release builds take the replay as it is";
#endif
    Material* material = MaterialFromText(ShadowProbeShaderText());
    MakeScene(material);
    light->SetType(Light::kDirectional);
    light->SetShadowType(1);
    const Vector3f shadowed(-1.2f, 0, 0), lit(1.5f, 0, 0);
    GraphicsCaps& caps = GetGraphicsCaps();
    caps.hasDepthTextures = false;
    // Built, then replayed: no shadows without depth textures.
    for (int frame = 0; frame < 2; frame++)
    {
        const std::vector<ProbeRgb> probes = RenderAndProbe(*camera, {shadowed, lit});
        EXPECT_NEAR(probes[0].r, probes[1].r, 4) << "frame " << frame;
    }
    caps.hasDepthTextures = true;
    std::vector<ProbeRgb> probes;
    LogEntryRecorder log;
    EXPECT_NONFATAL_FAILURE(probes = RenderAndProbe(*camera, {shadowed, lit}), "Stale render loop replay");
    // The first record is the cube's or the ground's, as the scene orders them; both are lit by
    // the light whose shadows the replay lacks.
    ASSERT_EQ(log.Get().size(), 1u);
    const LoggedEntry& report = log.Get()[0];
    const std::string& message = report.message;
    const size_t open = message.find("(\""), close = message.find("\", material slot 0)");
    ASSERT_TRUE(open != std::string::npos && close != std::string::npos && open < close) << message;
    const std::string name = message.substr(open + 2, close - open - 2);
    EXPECT_TRUE(name == "ground" || name == "cube") << message;
    EXPECT_TRUE(message.rfind("Stale render loop replay: object record ", 0) == 0) << message;
    EXPECT_NE(message.find(") differs from a fresh build's in its lights"), std::string::npos) << message;
    EXPECT_EQ(report.mode & kLogError, kLogError);
    ASSERT_NE(report.context, nullptr);
    EXPECT_EQ(report.context->GetName(), name) << "the record's object";
    ASSERT_EQ(probes.size(), 2u);
    EXPECT_GT(probes[1].r, 200);
    EXPECT_LT(probes[0].r, probes[1].r * 7 / 10) << "the fresh build's frame has the shadow";
}
