// What cameras add to the ordinary render, on a real driver without a display (the batch
// player's EGL context; llvmpipe on the test machines). Cube maps: the camera sits inside a box
// whose six walls have six colours, so every face must show the one wall in its direction.
// Halos and lens flares: the built-in materials brighten the picture where they are drawn.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Halo.h"
#include "Runtime/Camera/LensFlare.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/GfxDevice/GLFunctions.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Tests/Common/HeadlessGfx.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Camera/CameraTestSupport.h"
#include "Tests/Common/DriverFeatures.h"
#include "Tests/Common/LogCapture.h"

using Zorva::Material;

namespace
{
const int kSize = 32;

// The wall colours in face order: +X, -X, +Y, -Y, +Z, -Z.
const int kWallColours[6][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {255, 0, 255}, {0, 255, 255}};
// In the same order as the wall colours, so one face index selects the wall, its colour and the
// expected view direction.
const Vector3f kFaceDirections[6] = {Vector3f(1, 0, 0),  Vector3f(-1, 0, 0), Vector3f(0, 1, 0),
                                     Vector3f(0, -1, 0), Vector3f(0, 0, 1),  Vector3f(0, 0, -1)};

struct FaceRender
{
    int activeFace;
    Vector3f direction; // the view direction in world space
};
// Filled by FaceRecorder during a render. SetUp empties it, and a test that renders more than once
// must empty it again before each render it counts.
std::vector<FaceRender> gRenders;

// A layer on the camera: each render writes down the face being drawn and where it looks.
class FaceRecorder : public CameraRenderable
{
public:
    // Registers itself with the camera and never unregisters, so a recorder must live at least as
    // long as its camera.
    explicit FaceRecorder(Camera& camera) : m_Camera(camera) { camera.AddCameraRenderable(this); }
    void PreRender() override
    {
        // A camera looks along its own negative Z axis, so the negated third row of the
        // world-to-camera matrix is the view direction in world space. An identity view gives (0,
        // 0, -1).
        const Matrix4x4f& view = m_Camera.GetWorldToCameraMatrix();
        gRenders.push_back(
            {RenderTexture::GetActiveCubemapFace(), Vector3f(-view.Get(2, 0), -view.Get(2, 1), -view.Get(2, 2))});
    }

private:
    Camera& m_Camera;
};

// Allows each channel to be off by 2 for rounding in the driver; alpha is not compared.
bool NearColour(const UInt8* rgb, const int want[3])
{
    for (int c = 0; c < 3; c++)
        if (std::abs((int)rgb[c] - want[c]) > 2)
            return false;
    return true;
}

std::string Describe(const UInt8* rgb)
{
    return std::to_string(rgb[0]) + " " + std::to_string(rgb[1]) + " " + std::to_string(rgb[2]);
}

class CameraEffectsGLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Replaces a process-wide service, so TearDown must put the default back, even after a
        // skip.
        InstallSeam<PlayerLoopServices>().getScreenSize = [](int& w, int& h) { w = h = 64; };
        ASSERT_TRUE(StartHeadlessGfxDevice());
        const GraphicsCaps& caps = GetGraphicsCaps();
        // Leaving here, or at the failed assertion above, happens before the world is made.
        // TearDown takes a null world as the sign that there is no scene to dismantle.
        SKIP_WITHOUT_DRIVER_FEATURE(caps.hasRenderTextures && caps.hasRenderToCubemap && caps.hasCubeMaps,
                                    "rendering into cube maps");
        world.reset(new scenetest::World());
        settings = new RenderSettings();
        SetManagerByIndex(ManagerTable::kRenderSettings, settings);
        gRenders.clear();
        camera = world->Make("camera", {"Transform", "Camera"})->QueryComponent<Camera>();
        recorder.reset(new FaceRecorder(*camera));
        // The range has to hold the whole box seen from its centre: the walls are 5 units away and
        // the corners 5 × √3, about 8.7.
        camera->SetNear(0.5f);
        camera->SetFar(50.0f);
        camera->SetClearFlags(Camera::kSolidColor);
    }
    void TearDown() override
    {
        if (world != nullptr)
        {
            // The world owns the render textures, so the active one is let go before they are
            // destroyed.
            RenderTexture::SetActive(nullptr);
            world.reset();
            // Shaders and materials go after the world whose renderers use them. The reverse order
            // deletes each material before the shader it was made from.
            for (auto i = m_Assets.rbegin(); i != m_Assets.rend(); ++i)
                UnpersistAndDeleteObject(ResolveInstanceID(*i));
            // The table entry is cleared first, so the manager table never points at a deleted
            // object.
            SetManagerByIndex(ManagerTable::kRenderSettings, nullptr);
            UnpersistAndDeleteObject(settings);
        }
        // Outside the condition, because the device may have started even when the test was
        // skipped.
        StopHeadlessGfxDevice();
        InstallSeam<PlayerLoopServices>() = GetDefaultPlayerLoopServices();
    }

    // Makes a material of one flat colour and records it and its shader for TearDown. The integer
    // divisions by 255 leave 1 for 255 and 0 for anything lower, so only fully on or fully off
    // channels can be asked for.
    Material* SolidMaterial(const int rgb[3])
    {
        // Culling is off so that a wall shows from inside the box whatever the winding of its
        // triangles.
        const std::string text = "Shader \"Wall\" { SubShader { Pass { Cull Off Color (" +
                                 std::to_string(rgb[0] / 255) + "," + std::to_string(rgb[1] / 255) + "," +
                                 std::to_string(rgb[2] / 255) + ",1) } } }";
        auto* shader = static_cast<Shader*>(Object::CreateInstanceOfClass(ClassID_Shader));
        shader->SetScriptText(text);
        // The shader is recorded before the material, which is the order TearDown's reverse walk
        // relies on.
        m_Assets.push_back(shader->GetInstanceID());
        Material* material = Material::CreateMaterial(shader, 0);
        m_Assets.push_back(material->GetInstanceID());
        return material;
    }

    // A box of half-size 5 around the origin, one sub-mesh (and colour) per wall.
    void MakeColouredBox()
    {
        std::vector<Vector3f> vertices;
        for (const Vector3f& n : kFaceDirections)
        {
            const Vector3f u = n.x != 0.0f ? Vector3f(0, 1, 0) : Vector3f(1, 0, 0);
            // n, u and v are perpendicular unit vectors, so the corners span the whole wall. For
            // +X, u is (0, 1, 0) and v is (0, 0, 1), and the corner (-1, -1) becomes (5, -5, -5).
            const Vector3f v = Cross(n, u);
            const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (const auto& c : corners)
                vertices.push_back((n + u * c[0] + v * c[1]) * 5.0f);
        }
        Mesh* mesh = new Mesh();
        world->Own(mesh);
        mesh->SetVertices(vertices.data(), (int)vertices.size());
        mesh->SetSubMeshCount(6);
        for (int face = 0; face < 6; face++)
        {
            // Walls share no vertices; each has four of its own. Face 2 starts at vertex 8 and
            // uses the triangles 8, 9, 10 and 8, 10, 11.
            const SInt32 b = face * 4;
            const SInt32 triangles[6] = {b, b + 1, b + 2, b, b + 2, b + 3};
            mesh->SetTriangles(triangles, 6, face, false);
        }
        mesh->RecalculateBounds();
        GameObject* box = world->Make("box", {"Transform", "MeshFilter", "MeshRenderer"});
        box->QueryComponent<MeshFilter>()->SetSharedMesh(PPtr<Mesh>(mesh));
        MeshRenderer* renderer = box->QueryComponent<MeshRenderer>();
        renderer->SetMaterialCount(6);
        // The material index equals the sub-mesh index, which ties each colour to its wall.
        for (int face = 0; face < 6; face++)
            renderer->SetMaterial(SolidMaterial(kWallColours[face])->GetInstanceID(), face);
        Renderer::UpdateAllRenderers();
    }

    // Makes a square render texture with depth, either a cube map or a flat one, and hands it to
    // the world. The size and kind are set before OnAfterLoad.
    RenderTexture* MakeTexture(bool cube)
    {
        RenderTexture* texture = new RenderTexture();
        texture->SetWidth(kSize);
        texture->SetHeight(kSize);
        texture->SetDepthFormat(2);
        texture->SetIsCubemap(cube);
        texture->SetIsPowerOfTwo(cube);
        texture->OnAfterLoad(0);
        world->Own(texture);
        return texture;
    }

    // Pixels near the centre and towards each corner of a square of kSize, away from the
    // walls' edges.
    static std::vector<std::pair<int, int>> Probes()
    {
        // The offsets are symmetric: 6 leaves six pixels before it, and kSize - 7 = 25 leaves six
        // after it.
        return {{kSize / 2, kSize / 2}, {6, 6}, {kSize - 7, 6}, {6, kSize - 7}, {kSize - 7, kSize - 7}};
    }

    // Checks that the last call rendered all six faces once, in face order, each looking along its
    // own axis. It needs a record that was empty before the call.
    void ExpectFaceOrder()
    {
        // The size is asserted before the loop indexes the record.
        ASSERT_EQ(gRenders.size(), 6u);
        for (int face = 0; face < 6; face++)
        {
            EXPECT_NEAR(gRenders[face].direction.x, kFaceDirections[face].x, 1e-6f) << "face " << face;
            EXPECT_NEAR(gRenders[face].direction.y, kFaceDirections[face].y, 1e-6f) << "face " << face;
            EXPECT_NEAR(gRenders[face].direction.z, kFaceDirections[face].z, 1e-6f) << "face " << face;
        }
    }

    // Outlives the world: the camera holds it until it goes.
    std::unique_ptr<FaceRecorder> recorder;
    std::unique_ptr<scenetest::World> world;
    // Created in SetUp and deleted in TearDown; the manager table holds it in between.
    RenderSettings* settings = nullptr;
    // Belongs to an object of the world and is gone once the world is reset.
    Camera* camera = nullptr;

private:
    // Instance IDs in creation order, resolved to objects again when TearDown deletes them.
    std::vector<SInt32> m_Assets;
};
} // namespace

TEST_F(CameraEffectsGLTest, EveryFaceOfACubeRenderTextureShowsTheWallInItsDirection)
{
    MakeColouredBox();
    RenderTexture* cube = MakeTexture(true);
    // 63 has the six lowest bits set, one per face.
    ASSERT_TRUE(camera->RenderToCubemap(cube, 63));
    ExpectFaceOrder();
    for (int face = 0; face < 6; face++)
        EXPECT_EQ(gRenders[face].activeFace, face);

    std::vector<UInt8> pixels((size_t)kSize * kSize * 4);
    for (int face = 0; face < 6; face++)
    {
        // Making one face the active target lets ReadPixels read that face.
        RenderTexture::SetActive(cube, face);
        ASSERT_TRUE(GetGfxDevice()->ReadPixels(0, 0, kSize, kSize, pixels.data()));
        for (const auto& probe : Probes())
        {
            // Four bytes a pixel, row after row: the probe (6, 25) starts at byte (25 × 32 + 6) ×
            // 4 = 3224.
            const UInt8* p = &pixels[((size_t)probe.second * kSize + (size_t)probe.first) * 4];
            EXPECT_TRUE(NearColour(p, kWallColours[face]))
                << "face " << face << " at " << probe.first << " " << probe.second << ": " << Describe(p);
        }
    }
}

TEST_F(CameraEffectsGLTest, EveryFaceOfACubemapTextureShowsTheWallInItsDirection)
{
    MakeColouredBox();
    // Both uncompressed formats that the call accepts have to give the same picture.
    for (int format : {kTexFormatARGB32, kTexFormatRGB24})
    {
        SCOPED_TRACE(format);
        // Without this the second format would find twelve renders where six are expected.
        gRenders.clear();
        Cubemap* cubemap = new Cubemap();
        world->Own(cubemap);
        ASSERT_TRUE(cubemap->InitTexture(kSize, kSize, format, false));
        ASSERT_TRUE(camera->RenderToCubemap(cubemap, 63));
        ExpectFaceOrder();
        for (int face = 0; face < 6; face++)
            for (const auto& probe : Probes())
            {
                const ColorRGBA c = cubemap->GetPixel(face, probe.first, probe.second);
                // The added 0.5 rounds to the nearest byte, where a plain cast would cut down:
                // 0.999 gives 255 instead of 254.
                const UInt8 rgb[3] = {(UInt8)(c.r * 255.0f + 0.5f), (UInt8)(c.g * 255.0f + 0.5f),
                                      (UInt8)(c.b * 255.0f + 0.5f)};
                EXPECT_TRUE(NearColour(rgb, kWallColours[face]))
                    << "face " << face << " at " << probe.first << " " << probe.second << ": " << Describe(rgb);
            }
    }
}

TEST_F(CameraEffectsGLTest, TheMaskPicksFacesAndTheCameraGetsItsOwnStateBack)
{
    MakeColouredBox();
    // The state a script may have set before the call.
    RenderTexture* flat = MakeTexture(false);
    // From here to SetPass the test sets up state that rendering into the cube map has to change
    // for a while: target, projection, current camera and current material.
    camera->SetTargetTexture(flat->GetInstanceID());
    Matrix4x4f scripted;
    scripted.SetOrtho(-1, 1, -1, 1, 0.1f, 10.0f);
    camera->SetProjectionMatrix(scripted);
    Camera* other = world->Make("other", {"Transform", "Camera"})->QueryComponent<Camera>();
    world->renderManager->SetCurrentCamera(other);
    // Taken after the camera got its flat target, so it is the list that each call has to leave
    // behind.
    const std::vector<SInt32> offscreenBefore = world->renderManager->GetOffscreenCameraIDs();
    const int walls[3] = {255, 255, 255};
    Material* material = SolidMaterial(walls);
    // Makes this material and its pass 0 current, which the checks after each call look for.
    ASSERT_TRUE(material->SetPass(0));

    RenderTexture* cube = MakeTexture(true);
    struct Case
    {
        int mask;
        std::vector<int> faces;
    };
    // Bit n picks face n, and faces are drawn in ascending order: 2 + 8 + 32 = 42 gives 1, 3 and
    // 5. An empty mask draws nothing and still succeeds.
    const Case cases[] = {{0, {}}, {1 << 4, {4}}, {(1 << 1) | (1 << 3) | (1 << 5), {1, 3, 5}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mask);
        gRenders.clear();
        EXPECT_TRUE(camera->RenderToCubemap(cube, c.mask));
        std::vector<int> faces;
        for (const FaceRender& r : gRenders)
            faces.push_back(r.activeFace);
        EXPECT_EQ(faces, c.faces);

        // The scripted matrix does not survive the call: the projection is implicit afterwards,
        // even with an empty mask. The other settings come back as they were.
        EXPECT_TRUE(camera->IsProjectionImplicit());
        EXPECT_EQ(camera->GetTargetTextureInstanceID(), flat->GetInstanceID());
        EXPECT_EQ(world->renderManager->GetCurrentCamera(), other);
        EXPECT_EQ(world->renderManager->GetOffscreenCameraIDs(), offscreenBefore);
        EXPECT_EQ(Material::GetCurrentMaterial(), material);
        EXPECT_EQ(Material::GetCurrentPassIndex(), 0);
    }
}

TEST_F(CameraEffectsGLTest, TargetsThatCannotTakeTheFacesAreRefusedWithTheirMessage)
{
    // A block-compressed format, which cannot take rendered faces.
    Cubemap* compressed = new Cubemap();
    world->Own(compressed);
    ASSERT_TRUE(compressed->InitTexture(kSize, kSize, kTexFormatDXT1, false));
    RenderTexture* flat = MakeTexture(false);
    struct Case
    {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing. Each gets both
        // textures and uses the one its case is about.
        bool (*render)(Camera&, RenderTexture*, Cubemap*);
        const char* message;
    };
    const Case cases[] = {
        {"2-D render texture", [](Camera& c, RenderTexture* t, Cubemap*) { return c.RenderToCubemap(t, 63); },
         "Render texture must be a cubemap"},
        {"no cube map", [](Camera& c, RenderTexture*, Cubemap*) { return c.RenderToCubemap((Cubemap*)nullptr, 63); },
         "Cubemap is null"},
        {"DXT cube map", [](Camera& c, RenderTexture*, Cubemap* m) { return c.RenderToCubemap(m, 63); },
         "Unsupported cubemap format - needs to be ARGB32 or RGB24"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        LogCapture log;
        gRenders.clear();
        EXPECT_FALSE(c.render(*camera, flat, compressed));
        EXPECT_TRUE(log.Contains(c.message)) << log.Text();
        // The refusal has to come before any face is drawn, not after a partial render.
        EXPECT_TRUE(gRenders.empty());
    }

    // Without the capability nothing is rendered and nothing is said.
    GraphicsCaps& caps = GetGraphicsCaps();
    // This changes the shared capabilities themselves. No check between here and the restoring
    // line leaves the test early, so later tests see the real value again.
    caps.hasRenderToCubemap = false;
    LogCapture log;
    EXPECT_FALSE(camera->RenderToCubemap(MakeTexture(true), 63));
    caps.hasRenderToCubemap = true;
    EXPECT_EQ(log.Text(), "");
    EXPECT_TRUE(gRenders.empty());
}

TEST_F(CameraEffectsGLTest, AHaloAndALensFlareBrightenThePictureWhereTheyAre)
{
    const int size = 128;
    RenderTexture* target = new RenderTexture();
    world->Own(target);
    target->SetWidth(size);
    target->SetHeight(size);
    target->SetDepthFormat(2);
    target->OnAfterLoad(0);
    GameObject* eye = world->Make("eye", {"Transform", "Camera", "FlareLayer"});
    Camera* flareCamera = eye->QueryComponent<Camera>();
    flareCamera->SetTargetTexture(target->GetInstanceID());
    flareCamera->SetClearFlags(Camera::kSolidColor);
    flareCamera->SetBackgroundColor(ColorRGBA(0.1f, 0.2f, 0.3f, 1.0f));
    // Leaves the camera with the flare layer as the one enabled camera.
    camera->SetEnabled(false);

    // Frames of 0.1 s: the flare is fully faded in after four renders.
    TimeManager* time = new TimeManager();
    SetManagerByIndex(ManagerTable::kTimeManager, time);
    time->SetCaptureFramerate(10);
    time->Update();
    HaloManager* halos = static_cast<HaloManager*>(Object::CreateInstanceOfClass(ClassID_HaloManager));
    SetManagerByIndex(ManagerTable::kHaloManager, halos);

    Texture2D* white = new Texture2D();
    world->Own(white);
    // A white texture serves both effects, so the expected colours depend on the tints and the
    // blending alone.
    ASSERT_TRUE(white->InitTexture(8, 8, kTexFormatARGB32, false, 1));
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            white->SetPixel(0, x, y, ColorRGBA(1, 1, 1, 1));
    white->Apply();
    settings->SetHaloTexture(white);

    // A halo left of the view axis, a flare right of it, both 10 units away.
    const int handle = halos->AddHalo();
    halos->UpdateHalo(handle, Vector3f(-3, 0, 10), ColorRGBA32(128, 128, 128, 255), 1.0f, 1);
    Flare* flare = static_cast<Flare*>(Object::CreateInstanceOfClass(ClassID_Flare));
    world->Own(flare);
    FlareElement element;
    element.m_Size = 10.0f;
    element.m_Color = ColorRGBA(1, 1, 1, 1);
    // The source object has no light, so the element uses its own white.
    element.m_UseLightColor = false;
    element.m_Zoom = false;
    flare->GetElements().assign(1, element);
    flare->SetTexture(white);
    flare->SetTextureLayout(2);
    flare->OnAfterLoad(0);
    GameObject* source = world->Make("source", {"Transform"});
    source->QueryComponent<Transform>()->SetPosition(Vector3f(3, 0, 10));
    GameObjectUtility::AddComponentByName(*source, "LensFlare", nullptr);
    source->QueryComponent<LensFlare>()->SetFlare(flare);

    for (int frame = 0; frame < 4; frame++)
        world->renderManager->RenderOffscreenCameras();
    std::vector<UInt8> pixels((size_t)size * size * 4);
    RenderTexture::SetActive(target);
    ASSERT_TRUE(GetGfxDevice()->ReadPixels(0, 0, size, size, pixels.data()));
    // Gives the first of the four bytes of a pixel, so a result can be passed to NearColour and
    // Describe.
    auto at = [&](int x, int y) { return &pixels[((size_t)y * size + (size_t)x) * 4]; };

    // Halo: grey added as one minus the destination, over the background.
    const int haloColour[3] = {140, 153, 166};
    const int flareColour[3] = {255, 255, 255};
    // The clear colour in bytes: 0.1, 0.2 and 0.3 times 255, rounded, are 26, 51 and 77.
    const int background[3] = {26, 51, 77};
    // The halo's grey is 128, weighted by what the background leaves free. For green that is 51 +
    // 128 × (1 - 51 / 255), about 153. The halo and the flare stand at x = -3 and 3, so their
    // probes lie 33 pixels to either side of the centre column, 64.
    EXPECT_TRUE(NearColour(at(31, 64), haloColour)) << Describe(at(31, 64));
    EXPECT_TRUE(NearColour(at(97, 64), flareColour)) << Describe(at(97, 64));
    // Far from both effects the picture must stay the plain background, so a brightening of the
    // whole frame would fail here.
    EXPECT_TRUE(NearColour(at(64, 110), background)) << Describe(at(64, 110));

    // The camera and the flare are switched off while both managers are still in place. Each
    // manager then leaves the table before it is deleted.
    eye->Deactivate();
    source->Deactivate();
    SetManagerByIndex(ManagerTable::kHaloManager, nullptr);
    UnpersistAndDeleteObject(halos);
    SetManagerByIndex(ManagerTable::kTimeManager, nullptr);
    UnpersistAndDeleteObject(time);
}
