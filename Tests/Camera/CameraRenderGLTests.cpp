// Whole camera renders on a real driver without a display (the batch player's EGL context;
// llvmpipe on the test machines): a lit cube compared with a small reference picture, and
// the sky box's faces in their directions. The pictures are rendered into a render texture,
// so their size does not depend on the context's own surface; only the copy filter's test
// draws onto that surface, the screen.
//
// ZORVA_UPDATE_REFERENCES=1 writes the rendered pictures over the references in
// Tests/Data/render/ instead of comparing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraServices.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/Projector.h"
#include "Runtime/Camera/RenderLayers/Skybox.h"
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/GfxDevice/GLFunctions.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/ImmediateDrawing.h"
#include "Tests/Common/HeadlessGfx.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/ImageCodec.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/R2TPass.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Camera/CameraTestSupport.h"
#include "Tests/Camera/CubeMeshSupport.h"
#include "Tests/Camera/GLWorldSupport.h"
#include "Tests/Camera/RenderLoopTestSupport.h"
#include "Tests/Common/DriverFeatures.h"

using Zorva::Material;

namespace
{
const int kWidth = 160;
const int kHeight = 120;

struct Rgb
{
    int r, g, b;
};

// 8-bit RGBA, bottom row first.
struct Picture
{
    std::vector<UInt8> rgba = std::vector<UInt8>((size_t)kWidth * kHeight * 4);
    Rgb At(int x, int y) const
    {
        const UInt8* p = &rgba[((size_t)y * kWidth + (size_t)x) * 4];
        return {p[0], p[1], p[2]};
    }
};

std::string DriverVersion()
{
    const GLubyte* version = gGL.glGetString(GL_VERSION);
    const GLubyte* renderer = gGL.glGetString(GL_RENDERER);
    return std::string(renderer != nullptr ? (const char*)renderer : "?") + " / " +
           (version != nullptr ? (const char*)version : "?");
}

bool Near(Rgb a, Rgb b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::string ReferencePath(const std::string& name)
{
    const char* root = std::getenv("ZORVA_TEST_DATA");
    return std::string(root != nullptr ? root : "Tests/Data") + "/render/" + name;
}

class CameraRenderGLTest : public scenetest::GLWorldTest
{
protected:
    CameraRenderGLTest() : GLWorldTest(kWidth, kHeight) {}
    void SetUp() override
    {
        GLWorldTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        settings->SetAmbientLight(ColorRGBA(0.1f, 0.1f, 0.1f, 1.0f));
    }

    Mesh* MakeCube()
    {
        Mesh* mesh = scenetest::NewFaceNormalCube();
        world->Own(mesh);
        return mesh;
    }

    // A cube of the face-normal mesh at the position, drawn with a material of the shader text.
    GameObject* MakeShadedCube(const char* name, const Vector3f& position, const char* shaderText)
    {
        GameObject* cube = world->Make(name, {"Transform", "MeshFilter", "MeshRenderer"});
        cube->QueryComponent<Transform>()->SetPosition(position);
        cube->QueryComponent<MeshFilter>()->SetSharedMesh(PPtr<Mesh>(MakeCube()));
        MeshRenderer* renderer = cube->QueryComponent<MeshRenderer>();
        renderer->SetMaterialCount(1);
        renderer->SetMaterial(MaterialFromText(shaderText)->GetInstanceID(), 0);
        return cube;
    }

    Camera* MakeTargetCamera(const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> components = {"Transform", "Camera"};
        components.insert(components.end(), extra.begin(), extra.end());
        Camera* camera = world->Make("camera", components)->QueryComponent<Camera>();
        camera->SetTargetTexture(target->GetInstanceID());
        camera->SetBackgroundColor(ColorRGBA(0.1f, 0.2f, 0.3f, 1.0f));
        camera->SetClearFlags(Camera::kSolidColor);
        return camera;
    }

    // The target's pixels after the frame's offscreen cameras rendered.
    Picture RenderFrame()
    {
        Picture picture;
        picture.rgba = RenderTarget();
        return picture;
    }

    // Compares with the reference, or writes it when asked to.
    void ExpectMatchesReference(const Picture& picture, const std::string& name)
    {
        ImageReference rendered(kWidth, kHeight, kWidth * 4, kTexFormatRGBA32, (void*)picture.rgba.data());
        const std::string path = ReferencePath(name);
        const char* update = std::getenv("ZORVA_UPDATE_REFERENCES");
        if (update != nullptr && std::string(update) == "1")
        {
            std::vector<UInt8> png;
            ASSERT_TRUE(ConvertImageToPNGBuffer(rendered, png));
            std::ofstream(path, std::ios::binary).write((const char*)png.data(), (std::streamsize)png.size());
            std::printf("wrote %s\n", path.c_str());
            return;
        }
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in.good()) << path << " is missing: run with ZORVA_UPDATE_REFERENCES=1";
        const std::vector<UInt8> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Image reference;
        ImageRecordDecodeTarget decode(reference);
        ASSERT_TRUE(LoadPNGIntoTarget(decode, png.data(), png.size()));
        ASSERT_EQ(reference.GetWidth(), kWidth);
        ASSERT_EQ(reference.GetHeight(), kHeight);
        // Rasterisation differs a little between driver versions: a small tolerance per
        // channel, and a few pixels (edges) may differ more.
        const int tolerance = 6;
        int differing = 0;
        Rgb worst = {0, 0, 0};
        for (int y = 0; y < kHeight; y++)
            for (int x = 0; x < kWidth; x++)
            {
                const UInt8* p = reference.GetRowPtr(y) + x * 4; // ARGB
                const Rgb want = {p[1], p[2], p[3]};
                const Rgb got = picture.At(x, y);
                if (!Near(got, want, tolerance))
                {
                    differing++;
                    worst = {std::max(worst.r, std::abs(got.r - want.r)), std::max(worst.g, std::abs(got.g - want.g)),
                             std::max(worst.b, std::abs(got.b - want.b))};
                }
            }
        EXPECT_LE(differing, kWidth * kHeight / 100)
            << "pixels beyond the tolerance; largest differences " << worst.r << " " << worst.g << " " << worst.b
            << "; driver " << DriverVersion();
    }

};
} // namespace

TEST_F(CameraRenderGLTest, ALitCubeMatchesItsReferencePicture)
{
    Camera* camera = MakeTargetCamera();
    camera->GetGameObject()->QueryComponent<Transform>()->SetPosition(Vector3f(0, 0, -3));

    GameObject* lightObject = world->Make("light", {"Transform", "Light"});
    Quaternionf down;
    ASSERT_TRUE(QuaternionFromLookDirection(Vector3f(0.4f, -0.7f, 0.6f), Vector3f(0, 1, 0), down));
    lightObject->QueryComponent<Transform>()->SetRotation(down);
    Light* light = lightObject->QueryComponent<Light>();
    light->SetType(Light::kDirectional);
    light->SetColor(ColorRGBA(1, 1, 1, 1));

    GameObject* cube = MakeShadedCube("cube", Vector3f::zero, scenetest::kVertexLitText);
    Quaternionf turned;
    ASSERT_TRUE(QuaternionFromLookDirection(Vector3f(-0.5f, -0.5f, 0.7f), Vector3f(0, 1, 0), turned));
    cube->QueryComponent<Transform>()->SetRotation(turned);

    const Picture picture = RenderFrame();
    const Rgb clear = {26, 51, 77};
    const Rgb centre = picture.At(kWidth / 2, kHeight / 2);
    for (const auto& corner : {std::pair<int, int>{0, 0}, {kWidth - 1, 0}, {0, kHeight - 1}, {kWidth - 1, kHeight - 1}})
        EXPECT_TRUE(Near(picture.At(corner.first, corner.second), clear, 2))
            << "corner " << corner.first << " " << corner.second << "; driver " << DriverVersion();
    // Lit: the material's orange, brighter than its ambient share alone.
    EXPECT_GT(centre.r, 60) << DriverVersion();
    EXPECT_GT(centre.r, centre.b + 30) << centre.r << " " << centre.g << " " << centre.b << "; " << DriverVersion();
    ExpectMatchesReference(picture, "lit-cube.png");
}

// Scaled cubes lit from the camera's side: each shows its lit front face at its centre and the
// background just past its scaled edge (where the unscaled cube would still be). Two cubes at
// one scale in different orientations draw from one buffer; the mirrored ones must still show
// their front faces lit (a wrong winding or normal shows the far face's unlit inside).
TEST_F(CameraRenderGLTest, ScaledCubesShowTheirScaledShapesLitFromTheFront)
{
    Camera* camera = MakeTargetCamera();
    camera->GetGameObject()->QueryComponent<Transform>()->SetPosition(Vector3f(0, 0, -6));
    GameObject* lightObject = world->Make("light", {"Transform", "Light"});
    Light* light = lightObject->QueryComponent<Light>();
    light->SetType(Light::kDirectional);
    light->SetColor(ColorRGBA(1, 1, 1, 1));

    Mesh* mesh = MakeCube();
    Material* lit = MaterialFromText(scenetest::kVertexLitText);
    auto aboutZ = [](float degrees) {
        Quaternionf q;
        EXPECT_TRUE(QuaternionFromLookDirection(Vector3f(0, 0, 1),
                                                Vector3f(-std::sin(degrees * 0.0174533f), std::cos(degrees * 0.0174533f), 0),
                                                q));
        return q;
    };
    struct Case
    {
        const char* name;
        Vector3f position;
        Vector3f scale;
        float turn;
        Vector3f inside;  // offset from the centre still on the cube
        Vector3f outside; // offset past the scaled edge, inside the unscaled cube
    };
    const Case cases[] = {
        {"uniform", Vector3f(-2.4f, 1.2f, 0), Vector3f(0.4f, 0.4f, 0.4f), 30, Vector3f(0, 0, 0), Vector3f(-0.45f, 0, 0)},
        {"uniform, turned further", Vector3f(-0.6f, 1.2f, 0), Vector3f(0.4f, 0.4f, 0.4f), 60, Vector3f(0, 0, 0),
         Vector3f(0, 0.45f, 0)},
        {"non-uniform", Vector3f(1.8f, 1.2f, 0), Vector3f(2.0f, 0.4f, 1.0f), 0, Vector3f(0.8f, 0, 0),
         Vector3f(0, 0.45f, 0)},
        {"mirrored on one axis", Vector3f(-1.6f, -1.2f, 0), Vector3f(-0.4f, 0.4f, 0.4f), 0, Vector3f(0, 0, 0),
         Vector3f(-0.45f, 0, 0)},
        {"mirrored on all axes", Vector3f(1.6f, -1.2f, 0), Vector3f(-0.4f, -0.4f, -0.4f), 0, Vector3f(0, 0, 0),
         Vector3f(0.45f, 0, 0)},
    };
    std::vector<MeshRenderer*> renderers;
    for (const Case& c : cases)
    {
        GameObject* cube = world->Make(c.name, {"Transform", "MeshFilter", "MeshRenderer"});
        Transform* transform = cube->QueryComponent<Transform>();
        transform->SetPosition(c.position);
        transform->SetRotation(aboutZ(c.turn));
        transform->SetLocalScale(c.scale);
        cube->QueryComponent<MeshFilter>()->SetSharedMesh(PPtr<Mesh>(mesh));
        MeshRenderer* renderer = cube->QueryComponent<MeshRenderer>();
        renderer->SetMaterialCount(1);
        renderer->SetMaterial(lit->GetInstanceID(), 0);
        renderers.push_back(renderer);
    }

    const std::vector<UInt8> rgba = RenderTarget();
    auto at = [&](const Vector3f& point) {
        const UInt8* p = PixelAt(rgba, *camera, point);
        return Rgb{p[0], p[1], p[2]};
    };
    const Rgb clear = {26, 51, 77};
    const Rgb front = at(cases[0].position);
    EXPECT_GT(front.r, 200) << "a face turned to the light is lit; driver " << DriverVersion();
    EXPECT_GT(front.r, front.b + 100) << DriverVersion();
    for (const Case& c : cases)
    {
        const Rgb inside = at(c.position + c.inside), outside = at(c.position + c.outside);
        EXPECT_TRUE(Near(inside, front, 8)) << c.name << ": " << inside.r << " " << inside.g << " " << inside.b
                                            << "; driver " << DriverVersion();
        EXPECT_TRUE(Near(outside, clear, 2)) << c.name << ": " << outside.r << " " << outside.g << " " << outside.b
                                             << "; driver " << DriverVersion();
    }
    UInt32 missing = 0;
    ASSERT_TRUE(renderers[0]->GetScaledMesh() != nullptr && renderers[1]->GetScaledMesh() != nullptr);
    EXPECT_EQ(renderers[0]->GetScaledMesh()->GetVBO(kVertexChannelMaskVertex, missing),
              renderers[1]->GetScaledMesh()->GetVBO(kVertexChannelMaskVertex, missing));
}

// Objects of one material drawn one after another share the pass set-up only while nothing
// of their own reaches it: a colour read from each object's own built-in value, and the
// vertex lights each object picks, must still differ between two cubes of one material.
TEST_F(CameraRenderGLTest, CubesOfOneMaterialKeepTheirOwnBuiltinValuesAndLights)
{
    // The camera's position in the object's frame, as a colour (clamped to 0..1).
    const char* const kCameraInObjectText =
        "Shader \"CameraInObject\" { SubShader { Pass { Color [_ObjectSpaceCameraPos] } } }";
    // Drawn with whatever lights the object has, none included.
    const char* const kAlwaysLitText =
        "Shader \"AlwaysLit\" { SubShader { Pass { Tags { \"LightMode\"=\"Always\" }"
        " Material { Diffuse (1, 0.6, 0.2, 1) Ambient (1, 0.6, 0.2, 1) } Lighting On } } }";
    const unsigned kUnlitLayer = 8;
    Camera* camera = MakeTargetCamera();
    camera->GetGameObject()->QueryComponent<Transform>()->SetPosition(Vector3f(0, 0, -6));
    // Shines at the cubes' front faces, on every layer but one.
    Light* light = world->Make("light", {"Transform", "Light"})->QueryComponent<Light>();
    light->SetType(Light::kDirectional);
    light->SetColor(ColorRGBA(1, 1, 1, 1));
    light->SetCullingMask(~(1u << kUnlitLayer));

    Mesh* mesh = MakeCube();
    Material* cameraInObject = MaterialFromText(kCameraInObjectText);
    Material* lit = MaterialFromText(kAlwaysLitText);
    const struct
    {
        Vector3f position;
        Material* material;
        unsigned layer;
    } cubes[] = {
        {Vector3f(-1.5f, -0.8f, 0), cameraInObject, 0},
        {Vector3f(1.5f, -0.8f, 0), cameraInObject, 0},
        {Vector3f(-1.5f, 1.2f, 0), lit, 0},
        {Vector3f(1.5f, 1.2f, 0), lit, kUnlitLayer},
    };
    for (const auto& cube : cubes)
    {
        GameObject* go = world->Make("cube", {"Transform", "MeshFilter", "MeshRenderer"});
        go->SetLayer(cube.layer);
        go->QueryComponent<Transform>()->SetPosition(cube.position);
        go->QueryComponent<MeshFilter>()->SetSharedMesh(PPtr<Mesh>(mesh));
        MeshRenderer* renderer = go->QueryComponent<MeshRenderer>();
        renderer->SetMaterialCount(1);
        renderer->SetMaterial(cube.material->GetInstanceID(), 0);
    }

    const std::vector<UInt8> rgba = RenderTarget();
    Rgb got[4];
    for (int i = 0; i < 4; i++)
    {
        const UInt8* p = PixelAt(rgba, *camera, cubes[i].position - Vector3f(0, 0, 0.5f));
        got[i] = {p[0], p[1], p[2]};
    }
    const Rgb want[2] = {{255, 204, 0}, {0, 204, 0}};
    for (int i = 0; i < 2; i++)
        EXPECT_TRUE(Near(got[i], want[i], 8))
            << "cube " << i << ": " << got[i].r << " " << got[i].g << " " << got[i].b << "; " << DriverVersion();
    // Lit orange against the ambient share alone (drawn: darker than the background's blue).
    EXPECT_GT(got[2].r, 200) << DriverVersion();
    EXPECT_LT(got[3].r, 60) << DriverVersion();
    EXPECT_LT(got[3].b, 40) << DriverVersion();
}

TEST_F(CameraRenderGLTest, EachSkyboxFaceShowsItsColourInItsDirection)
{
    // One pass per face: +z, -z, +x, -x, +y, -y.
    const Rgb colours[6] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {255, 0, 255}, {0, 255, 255}};
    std::string text = "Shader \"Six\" { SubShader {";
    for (const Rgb& c : colours)
        text += " Pass { Color (" + std::to_string(c.r / 255) + "," + std::to_string(c.g / 255) + "," +
                std::to_string(c.b / 255) + ",1) }";
    text += " } }";
    Material* sky = MaterialFromText(text.c_str());
    ASSERT_EQ(sky->GetPassCount(), 6);

    Camera* camera = MakeTargetCamera({"Skybox"});
    camera->SetClearFlags(Camera::kSkybox);
    camera->GetGameObject()->QueryComponent<Skybox>()->SetMaterial(sky);
    ASSERT_EQ(camera->GetSkyboxMaterial(), sky);

    const Vector3f directions[6] = {Vector3f(0, 0, 1),  Vector3f(0, 0, -1), Vector3f(1, 0, 0),
                                    Vector3f(-1, 0, 0), Vector3f(0, 1, 0),  Vector3f(0, -1, 0)};
    // Drawn over a cleared depth buffer, and (a device without combiners) as the clear itself.
    const bool combiners = GetGraphicsCaps().hasCombinerCapability;
    for (int form = 0; form < 12; form++)
    {
        const int face = form % 6;
        GetGraphicsCaps().hasCombinerCapability = form < 6 ? combiners : !combiners;
        Quaternionf look;
        const Vector3f up = face >= 4 ? Vector3f(0, 0, 1) : Vector3f(0, 1, 0);
        ASSERT_TRUE(QuaternionFromLookDirection(directions[face], up, look));
        camera->GetGameObject()->QueryComponent<Transform>()->SetRotation(look);
        const Picture picture = RenderFrame();
        for (const auto& probe : {std::pair<int, int>{kWidth / 2, kHeight / 2}, {kWidth / 2 + 20, kHeight / 2 - 15}})
        {
            const Rgb got = picture.At(probe.first, probe.second);
            EXPECT_TRUE(Near(got, colours[face], 2)) << "face " << face << " combiners "
                                                     << GetGraphicsCaps().hasCombinerCapability << " at " << probe.first
                                                     << " " << probe.second
                                                     << ": " << got.r << " " << got.g << " " << got.b << "; driver "
                                                     << DriverVersion();
        }
    }

    GetGraphicsCaps().hasCombinerCapability = combiners;

    // Without a material the sky-box clear becomes the background colour.
    camera->GetGameObject()->QueryComponent<Skybox>()->SetMaterial(nullptr);
    const Picture cleared = RenderFrame();
    EXPECT_TRUE(Near(cleared.At(kWidth / 2, kHeight / 2), Rgb{26, 51, 77}, 2));
}

TEST_F(CameraRenderGLTest, TheCopyFilterPutsTheCameraPictureOnTheScreenUnchanged)
{
    // The screen is the context's own surface (a small pbuffer); a driver without one has none.
    RenderTexture::SetActive(nullptr);
    SKIP_WITHOUT_DRIVER_FEATURE(gGL.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT,
                                "a surface of the context to draw the screen into");
    SKIP_WITHOUT_DRIVER_FEATURE(GetGraphicsCaps().hasScreenRenderTextures, "rendering the screen into textures");
    const int size = 64;
    world->renderManager->SetWindowRect(Rectf(0, 0, (float)size, (float)size));
    // Temporaries of the camera's size, as the player's camera services answer it; they go
    // before the device does.
    InstallSeam<RenderBufferCameraQueries>().getCurrentCameraPixelSize = [](int& w, int& h) {
        w = h = 64;
        return true;
    };
    struct ForgetTemporaries
    {
        ~ForgetTemporaries()
        {
            SetShadersNeedScreenTexture(false);
            RenderBufferManager::Cleanup();
            InstallSeam<RenderBufferCameraQueries>() = GetDefaultRenderBufferCameraQueries();
        }
    } forget;

    // A screen camera and a lit cube in the upper left of its picture, so that a copy turned
    // over in either direction shows.
    Camera* camera = world->MakeCamera("screen camera", Vector3f(0, 0, -3));
    camera->SetBackgroundColor(ColorRGBA(0.1f, 0.2f, 0.3f, 1.0f));
    camera->SetClearFlags(Camera::kSolidColor);
    GameObject* lightObject = world->Make("light", {"Transform", "Light"});
    Quaternionf down;
    ASSERT_TRUE(QuaternionFromLookDirection(Vector3f(0.4f, -0.7f, 0.6f), Vector3f(0, 1, 0), down));
    lightObject->QueryComponent<Transform>()->SetRotation(down);
    lightObject->QueryComponent<Light>()->SetType(Light::kDirectional);
    MakeShadedCube("cube", Vector3f(-0.6f, 0.5f, 0), scenetest::kVertexLitText);

    auto renderScreen = [&] {
        Renderer::UpdateAllRenderers();
        world->renderManager->RenderCameras();
        RenderTexture::SetActive(nullptr);
        std::vector<UInt8> rgba((size_t)size * size * 4);
        EXPECT_TRUE(GetGfxDevice()->ReadPixels(0, 0, size, size, rgba.data()));
        return rgba;
    };
    auto at = [&](const std::vector<UInt8>& rgba, int x, int y) {
        const UInt8* p = &rgba[((size_t)y * size + (size_t)x) * 4];
        return Rgb{p[0], p[1], p[2]};
    };

    // Straight to the screen: the source picture.
    const std::vector<UInt8> direct = renderScreen();
    ASSERT_TRUE(camera->GetImageFilters().GetFilters().empty());
    const Rgb background = {26, 51, 77};
    EXPECT_FALSE(Near(at(direct, size / 4, size * 3 / 4), background, 2)) << "no cube upper left";
    EXPECT_TRUE(Near(at(direct, size * 3 / 4, size / 4), background, 2)) << "the lower right shows more than the sky";

    // A material that reads the screen puts the copy filter on the camera: the scene goes into
    // a temporary texture and the copy draws it onto the screen, which starts out magenta.
    SetShadersNeedScreenTexture(true);
    const float magenta[4] = {1, 0, 1, 1};
    GetGfxDevice()->Clear(true, false, magenta, 1.0f);
    const std::vector<UInt8> copied = renderScreen();
    ASSERT_EQ(camera->GetImageFilters().GetFilters(), std::vector<ImageFilter*>{GetCameraCopyFilter()});

    int differing = 0;
    int firstX = 0, firstY = 0;
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++)
            if (!Near(at(copied, x, y), at(direct, x, y), 1) && differing++ == 0)
            {
                firstX = x;
                firstY = y;
            }
    const Rgb got = at(copied, firstX, firstY);
    const Rgb want = at(direct, firstX, firstY);
    EXPECT_EQ(differing, 0) << "first at " << firstX << " " << firstY << ": " << got.r << " " << got.g << " " << got.b
                            << " instead of " << want.r << " " << want.g << " " << want.b << "; driver "
                            << DriverVersion();
}

namespace
{
// A cube drawn in one flat colour.
const char* const kRedText = "Shader \"Red\" { SubShader { Pass { Color (1,0,0,1) } } }";
const char* const kBlackText = "Shader \"Black\" { SubShader { Pass { Color (0,0,0,1) } } }";
const char* const kMagentaText = "Shader \"Magenta\" { SubShader { Pass { Color (1,0,1,1) } } }";
// The second pass cannot be set for a projection (a grab pass never lets its caller draw).
const char* const kMagentaThenGrabText = "Shader \"MagentaGrab\" { SubShader { Pass { Color (1,0,1,1) } GrabPass { } } }";
// Shows whatever was drawn behind it, after the opaque geometry. (White: the fixed-function
// stage modulates the texture by the current colour.)
const char* const kGrabText = "Shader \"Glass\" { SubShader { Tags { \"Queue\"=\"Transparent\" } GrabPass { }"
                              " Pass { Color (1,1,1,1) ZTest Always Cull Off SetTexture [_GrabTexture] { combine texture } }"
                              " } }";

// The scene's view of the drawn object and camera, for the passes, while a test runs.
class ScenePassContext
{
public:
    ScenePassContext()
    {
        InstallSeam<Lumacraft::PassDrawContext>() = GetScenePassDrawContext();
        Lumacraft::GrabPass::ForgetLastGrab();
    }
    ~ScenePassContext()
    {
        InstallSeam<Lumacraft::PassDrawContext>() = Lumacraft::GetDefaultPassDrawContext();
        Lumacraft::R2TPass::ClearTextureSlots();
        RenderBufferManager::Cleanup();
    }
    ScenePassContext(const ScenePassContext&) = delete;
    ScenePassContext& operator=(const ScenePassContext&) = delete;
};
} // namespace

TEST_F(CameraRenderGLTest, AGrabPassShowsWhatWasDrawnBehindTheObject)
{
    ScenePassContext context;
    Camera* camera = MakeTargetCamera();
    camera->GetGameObject()->QueryComponent<Transform>()->SetPosition(Vector3f(0, 0, -3));
    // The red cube covers the left half of the glass cube's picture, the background the right.
    MakeShadedCube("red", Vector3f(-0.5f, 0, 1.5f), kRedText);
    MakeShadedCube("glass", Vector3f(0, 0, 0), kGrabText);

    const Picture picture = RenderFrame();
    const Rgb background = {26, 51, 77};
    const struct
    {
        int x, y;
        Rgb want;
        const char* where;
    } probes[] = {
        {65, 60, {255, 0, 0}, "glass over red"},
        {95, 60, background, "glass over the background"},
        {75, 68, {255, 0, 0}, "glass over red, off centre"},
        {30, 60, background, "background beside both"},
    };
    for (const auto& probe : probes)
    {
        const Rgb got = picture.At(probe.x, probe.y);
        EXPECT_TRUE(Near(got, probe.want, 8)) << probe.where << ": " << got.r << " " << got.g << " " << got.b
                                              << "; driver " << DriverVersion();
    }
}

TEST_F(CameraRenderGLTest, AProjectorDrawsItsMaterialOverTheObjectsInItsVolume)
{
    ScenePassContext context;
    Camera* camera = MakeTargetCamera();
    camera->GetGameObject()->QueryComponent<Transform>()->SetPosition(Vector3f(0, 0, -3));
    GameObject* cube = MakeShadedCube("cube", Vector3f::zero, kBlackText);

    GameObject* projectorObject = world->Make("projector", {"Transform", "Projector"});
    projectorObject->QueryComponent<Transform>()->SetPosition(Vector3f(0, 0, -2));
    Projector* projector = projectorObject->QueryComponent<Projector>();
    ASSERT_NE(projector, nullptr);
    projector->SetMaterial(MaterialFromText(kMagentaText));

    const Rgb black = {0, 0, 0};
    const Rgb magenta = {255, 0, 255};
    Quaternionf away;
    ASSERT_TRUE(QuaternionFromLookDirection(Vector3f(0, 0, -1), Vector3f(0, 1, 0), away));
    struct Case
    {
        const char* name;
        std::function<void()> change;
        std::function<void()> undo;
        Rgb want;
    };
    const Case cases[] = {
        {"inside the volume", [] {}, [] {}, magenta},
        {"its layer ignored", [&] { projector->SetIgnoreLayers(1u << cube->GetLayer()); },
         [&] { projector->SetIgnoreLayers(0); }, black},
        {"projector outside the camera's mask", [&] { projectorObject->SetLayer(5); camera->SetCullingMask(~(1u << 5)); },
         [&] { projectorObject->SetLayer(0); camera->SetCullingMask(~0u); }, black},
        {"looking away", [&] { projectorObject->QueryComponent<Transform>()->SetRotation(away); },
         [&] { projectorObject->QueryComponent<Transform>()->SetRotation(Quaternionf::identity); }, black},
        {"disabled", [&] { projector->SetEnabled(false); }, [&] { projector->SetEnabled(true); }, black},
        {"a pass that cannot be set", [&] { projector->SetMaterial(MaterialFromText(kMagentaThenGrabText)); },
         [] {}, magenta},
        {"without a material", [&] { projector->SetMaterial(nullptr); }, [] {}, black},
    };
    // A scene entry whose object is no renderer (any more) is passed over.
    looptest::FakeRenderer stale("stale", *cube->QueryComponent<Transform>(), Vector3f::zero, {});
    SceneNode* staleNode = world->scene->AddRenderer(stale);
    for (const Case& c : cases)
    {
        c.change();
        const Rgb got = RenderFrame().At(kWidth / 2, kHeight / 2);
        EXPECT_TRUE(Near(got, c.want, 2)) << c.name << ": " << got.r << " " << got.g << " " << got.b << "; driver "
                                          << DriverVersion();
        c.undo();
    }
    world->scene->RemoveNode(staleNode);
}

// The off-screen pass draws the object into a texture of its own (cleared to its colour), the
// drawing returns to the camera's target, and the next pass shows the texture at the object.
TEST_F(CameraRenderGLTest, AnOffScreenPassDrawsIntoATextureTheNextPassShows)
{
    ScenePassContext context;
    Camera* camera = MakeTargetCamera();
    camera->GetGameObject()->QueryComponent<Transform>()->SetPosition(Vector3f(0, 0, -3));
    MakeShadedCube("cube", Vector3f::zero,
                   "Shader \"Mirror\" { SubShader {"
                   " OffScreenPass { TextureScale 1 ClearColor (0,0,1,1) Color (1,1,0,1) }"
                   " Pass { Color (1,1,1,1) SetTexture [_OffScreenTexture] { combine texture } } } }");

    const Picture picture = RenderFrame();
    const Rgb yellow = {255, 255, 0};
    const Rgb background = {26, 51, 77};
    const Rgb centre = picture.At(kWidth / 2, kHeight / 2);
    EXPECT_TRUE(Near(centre, yellow, 8)) << centre.r << " " << centre.g << " " << centre.b << "; driver "
                                         << DriverVersion();
    const Rgb corner = picture.At(2, 2);
    EXPECT_TRUE(Near(corner, background, 2)) << corner.r << " " << corner.g << " " << corner.b;
    EXPECT_EQ(RenderTexture::GetActive(), target);
}

namespace
{
const char* const kShowTextureText = "Shader \"ShowTexture\" { SubShader { Pass { ZTest Always Cull Off ZWrite Off"
                                     " SetTexture [_MainTex] { combine texture } } } }";

// An image filter as a script's OnRenderImage makes one: the source drawn over the whole
// destination through a material.
class ShowSourceFilter : public ImageFilter
{
public:
    explicit ShowSourceFilter(Material* material) : m_Material(material) {}
    void RenderImage(RenderTexture* source, RenderTexture* destination) override
    {
        GfxDevice* device = GetGfxDevice();
        RenderTexture::SetActive(destination);
        m_Material->SetTexture(FastPropertyName("_MainTex"), source);
        device->PushMatrices();
        LoadOrthoMatrix(*device);
        if (m_Material->SetPass(0))
        {
            DrawUnitQuad(*device);
        }
        device->PopMatrices();
    }
    int GetImageFilterOrder() override { return 0; }

private:
    Material* m_Material;
};
} // namespace

// The two highest quality levels force anisotropic filtering onto every texture (at least 9),
// as a script's Texture.anisotropicFiltering = 2 does at any level, and a script may give its
// own render texture an anisotropy level. Camera-sized render textures are rectangle textures,
// read one texel to a pixel by image filters, grab passes and a render texture shown on a
// screen-filling object: there anisotropic filtering is plain bilinear filtering, and the
// frame must come out as without it. A driver that works the anisotropic footprint of a
// rectangle texture as if its coordinates were 0..1 walks about 2 x width by 2 x height texels
// for every lookup, in the wrong place: a different picture, and at 640 x 480 over a minute a
// frame. The scenes are drawn without 2-D textures, whose anisotropic filtering is the
// driver's own business.
TEST_F(CameraRenderGLTest, CameraSizedTexturesReadOneToOneDrawTheSameUnderAnisotropicFiltering)
{
    ScenePassContext context;
    SKIP_WITHOUT_DRIVER_FEATURE(GetGraphicsCaps().hasScreenRenderTextures, "rendering the screen into textures");
    InstallSeam<RenderBufferCameraQueries>().getCurrentCameraPixelSize = [](int& w, int& h) {
        w = kWidth;
        h = kHeight;
        return true;
    };
    struct Restore
    {
        ~Restore()
        {
            Texture::SetAnisotropicFilteringMode(kAnisoEnable);
            InstallSeam<RenderBufferCameraQueries>() = GetDefaultRenderBufferCameraQueries();
        }
    } restore;
    Texture::SetAnisotropicFilteringMode(kAnisoEnable);

    // The scene: a lit cube and flat ones of other colours, each with sharp edges; the glass
    // cube shows what is behind it through a grab pass.
    Camera* camera = MakeTargetCamera();
    camera->GetGameObject()->QueryComponent<Transform>()->SetPosition(Vector3f(0, 0, -3));
    GameObject* lightObject = world->Make("light", {"Transform", "Light"});
    Quaternionf down;
    ASSERT_TRUE(QuaternionFromLookDirection(Vector3f(0.4f, -0.7f, 0.6f), Vector3f(0, 1, 0), down));
    lightObject->QueryComponent<Transform>()->SetRotation(down);
    lightObject->QueryComponent<Light>()->SetType(Light::kDirectional);
    MakeShadedCube("lit", Vector3f(-0.9f, 0.4f, 0.5f), scenetest::kVertexLitText);
    MakeShadedCube("red", Vector3f(0.7f, 0.2f, 1.5f), kRedText);
    MakeShadedCube("magenta", Vector3f(0.2f, -0.7f, 0), kMagentaText);
    GameObject* glass = MakeShadedCube("glass", Vector3f(0.4f, 0.3f, 0), kGrabText);
    glass->QueryComponent<MeshRenderer>()->SetEnabled(false);

    // A render texture of the view's size that a second camera fills with the scene, shown on
    // a quad that fills the first camera's orthographic view.
    RenderTexture* shown = new RenderTexture();
    shown->SetIsPowerOfTwo(false);
    shown->SetWidth(kWidth);
    shown->SetHeight(kHeight);
    shown->SetDepthFormat(2);
    shown->OnAfterLoad(0);
    world->Own(shown);
    // Made before a material takes it, so that the material reads it with its texel scale.
    ASSERT_TRUE(shown->Create());
    const int quadLayer = 9;
    Camera* filler = world->MakeCamera("filler", Vector3f(0, 0, -3));
    filler->SetTargetTexture(shown->GetInstanceID());
    filler->SetClearFlags(Camera::kSolidColor);
    filler->SetBackgroundColor(ColorRGBA(0.1f, 0.2f, 0.3f, 1.0f));
    filler->SetCullingMask(~(1u << quadLayer));
    filler->SetDepth(-1);
    filler->SetEnabled(false);
    Material* showShown = MaterialFromText(kShowTextureText);
    showShown->SetTexture(FastPropertyName("_MainTex"), shown);
    GameObject* quad = world->Make("quad", {"Transform", "MeshFilter", "MeshRenderer"});
    {
        const float w = (float)kWidth / (float)kHeight;
        const Vector3f vertices[4] = {Vector3f(-w, -1, 0), Vector3f(w, -1, 0), Vector3f(w, 1, 0), Vector3f(-w, 1, 0)};
        const Vector2f uv[4] = {Vector2f(0, 0), Vector2f(1, 0), Vector2f(1, 1), Vector2f(0, 1)};
        const SInt32 triangles[6] = {0, 2, 1, 0, 3, 2};
        Mesh* mesh = new Mesh();
        world->Own(mesh);
        mesh->SetVertices(vertices, 4);
        mesh->SetUV(uv, 4);
        mesh->SetSubMeshCount(1);
        mesh->SetTriangles(triangles, 6, 0, false);
        mesh->RecalculateBounds();
        quad->QueryComponent<MeshFilter>()->SetSharedMesh(PPtr<Mesh>(mesh));
        MeshRenderer* renderer = quad->QueryComponent<MeshRenderer>();
        renderer->SetMaterialCount(1);
        renderer->SetMaterial(showShown->GetInstanceID(), 0);
    }
    quad->SetLayer(quadLayer);
    quad->QueryComponent<MeshRenderer>()->SetEnabled(false);

    ShowSourceFilter filter(MaterialFromText(kShowTextureText));
    auto showRenderTexture = [&](bool on) {
        filler->SetEnabled(on);
        quad->QueryComponent<MeshRenderer>()->SetEnabled(on);
        camera->SetOrthographic(on);
        camera->SetOrthographicSize(1.0f);
        camera->SetCullingMask(on ? 1u << quadLayer : ~0u);
    };
    // Forced onto every texture, or a script's level for its own render texture.
    auto forced = [](bool on) { Texture::SetAnisotropicFilteringMode(on ? kAnisoForceEnable : kAnisoEnable); };
    auto ownLevel = [&](bool on) { shown->SetAnisoLevel(on ? 9 : 1); };
    struct Case
    {
        const char* name;
        std::function<void(bool)> scene;
        std::function<void(bool)> anisotropy;
    };
    const Case cases[] = {
        {"an image filter's source (the camera's picture), forced",
         [&](bool on) {
             if (on)
                 camera->GetImageFilters().AddImageFilter(&filter);
             else
                 camera->GetImageFilters().RemoveImageFilter(&filter);
         },
         forced},
        {"a grab pass (a copy of the camera's target, then the copy), forced",
         [&](bool on) { glass->QueryComponent<MeshRenderer>()->SetEnabled(on); }, forced},
        {"a render texture on an object that fills the view, forced", showRenderTexture, forced},
        {"a render texture on an object that fills the view, its own level", showRenderTexture, ownLevel},
    };
    const Rgb background = {26, 51, 77};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.scene(true);
        const Picture plain = RenderFrame();
        int shapes = 0;
        for (int y = 0; y < kHeight; y++)
            for (int x = 0; x < kWidth; x++)
                shapes += Near(plain.At(x, y), background, 2) ? 0 : 1;
        EXPECT_GT(shapes, kWidth * kHeight / 10) << "the cubes cover part of the picture";
        c.anisotropy(true);
        const Picture filtered = RenderFrame();
        c.anisotropy(false);
        c.scene(false);
        int differing = 0;
        for (size_t p = 0; p < plain.rgba.size(); p += 4)
            differing += std::memcmp(&plain.rgba[p], &filtered.rgba[p], 3) != 0 ? 1 : 0;
        EXPECT_EQ(differing, 0) << "pixels that differ with anisotropic filtering; driver " << DriverVersion();
    }
    EXPECT_EQ(gGL.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
