// Whole frames of N lit cubes casting shadows (N = 500 and 2000 of a 50 x 40 grid, turned,
// in front of a wall that receives their shadows) at 640x480 on the batch player's EGL context
// (llvmpipe on the benchmark machines), each ended by glFinish.
// The player's frame: a camera rendering the cube renderers (the primitive cube mesh, shared,
// and a material of the built-in diffuse shader) into a render texture, one directional light
// with shadows of full strength, at the player's default quality level ("Good": two shadow
// cascades, soft shadows allowed); /N/1 hard shadows, /N/2 soft ones.
// The baseline does the same picture the plainest way: a 1024 x 1024 depth texture rendered
// from the light with an orthographic projection fitted to the drawn cubes and the wall (one
// draw per object), then one lit pass per object that looks the shadow up in that texture, into
// a framebuffer object of the same size; one shared vertex buffer, one GLSL program per pass,
// the transforms as uniforms. Both shade ambient x 2 + N.L x light x 2 x shadow in one lit pass.
// The soft rows have a baseline of their own (BM_PlainGLSoftLitCubesFrame): the same frame whose
// lit pass filters the shadow over the footprint of the player's screen-space blur, nine
// lookups averaged (the centre and the blur's eight offsets of up to 4 pixels, carried into the
// map by the screen-space derivatives of the shadow coordinates), with no pass of its own.
// BM_LitCubesBeautifulSoftFrame/N/C draws the soft shadows at quality level 4 ("Beautiful": a
// 2048 map at this size, anisotropic filtering forced onto every texture) in C = 2 and 4
// cascades, beside the soft baseline.
// Counters: lit_pixels (grey pixels the light reaches) and dark_pixels (grey pixels in shadow
// or turned away) of the picture drawn, so that both are seen to draw the same scene; for the
// player gl_calls and draws per frame, and passes per cube (draws per cube, the wall's aside).
// The per-object slope is (frame at 2000 - frame at 500) / 1500.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/GfxDevice/GLFunctions.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Shaders/BuiltinTextures.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tools/BuiltinResources/BuiltinMeshes.h"
#include "Tools/BuiltinResources/BuiltinShaderTexts.h"
#include "bench/BenchRenderWorld.h"
#include "bench/CubeGridFrame.h"
#include "bench/GLCallCounter.h"

namespace
{
using namespace cubegrid;

const int kWidth = 640;
const int kHeight = 480;
const float kWallDistance = 4.0f; // behind the grid, seen from the camera
const Vector3f kWallScale(130.0f, 100.0f, 1.0f);
const int kShadowMapSize = 1024;
const float kAmbient = 0.1f;
const float kLightIntensity = 0.5f;

void Quiet(const char*, size_t) {}

Vector3f LightDirection()
{
    return Normalize(Vector3f(0.4f, -0.7f, 0.6f));
}

Vector3f WallPosition()
{
    return Vector3f(0, 0, kWallDistance);
}

struct Worlds
{
    std::string error;
    RenderManager* renderManager = nullptr;
    std::vector<MeshRenderer*> renderers;
    Light* light = nullptr;

    // The plain frame's objects.
    GLuint framebuffer = 0, shadowFramebuffer = 0, shadowMap = 0;
    GLuint vertexBuffer = 0, indexBuffer = 0;
    GLsizei indexCount = 0;
    GLhandleARB depthProgram = 0;
    GLint depthMVP = -1;
    // The lit pass, [0] with one shadow lookup, [1] with the soft filter.
    struct LitProgram
    {
        GLhandleARB program = 0;
        GLint mvp = -1, model = -1, shadow = -1, toLight = -1, map = -1;
    } lit[2];
    Matrix4x4f cameraClip;
    std::vector<Matrix4x4f> models; // the cubes', then the wall's
    std::vector<Matrix4x4f> cameraMVPs;
    std::vector<Matrix4x4f> lightMVPs; // for the count the light's projection was fitted to
    Matrix4x4f worldToShadow;
    int fittedCount = -1;

    Worlds()
    {
        SetLogOutputSink(Quiet);
        RenderSettings* settings = nullptr;
        error = StartBatchRenderWorld(kWidth, kHeight, renderManager, settings);
        if (!error.empty())
            return;
        settings->SetAmbientLight(ColorRGBA(kAmbient, kAmbient, kAmbient, 1.0f));
        // The built-in resource file, for the soft shadows' blur shader.
        error = OpenBuiltinResourceFile(ZORVA_BUILTIN_RESOURCES_FILE);
        if (!error.empty())
            return;
        if (GetQualitySettings() == nullptr)
            SetManagerByIndex(ManagerTable::kQualitySettings, new QualitySettings());
        // Rows that change the quality level leave the player's preferences alone.
        InstallSeam<PlayerLoopServices>().setPlayerPrefsInt = [](const char*, int) {};
        // As the player starts its shaders: untextured slots read the built-in white texture.
        Shader::LoadBuiltinShaders();
        InitializeBuiltinTextures();
        Lumacraft::GetGlobalPropertySheet(0)->SetTexture(FastPropertyName("white"), GetBuiltinWhiteTexture());

        MakeCameraIntoTexture(kWidth, kHeight);

        GameObject* lightObject = GameObjectUtility::CreateGameObjectWithComponents("light", {"Transform", "Light"});
        Quaternionf along;
        QuaternionFromLookDirection(LightDirection(), Vector3f(0, 1, 0), along);
        lightObject->QueryComponent<Transform>()->SetRotation(along);
        light = lightObject->QueryComponent<Light>();
        light->SetType(Light::kDirectional);
        light->SetColor(ColorRGBA(1, 1, 1, 1));
        light->SetIntensity(kLightIntensity);
        light->SetShadowStrength(1.0f);
        light->SetShadowType(1);

        auto* shader = static_cast<Shader*>(Object::CreateInstanceOfClass(ClassID_Shader));
        if (!shader->SetScriptText(BuiltinShaderText("Normal-Diffuse.shader")))
        {
            error = "the built-in diffuse shader did not parse";
            return;
        }
        const SInt32 material = Zorva::Material::CreateMaterial(shader, 0)->GetInstanceID();
        Mesh* cube = MakeBuiltinMesh(kBuiltinCube, 2, "Cube");
        auto place = [&](const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale)
        {
            GameObject* go =
                GameObjectUtility::CreateGameObjectWithComponents("cube", {"Transform", "MeshFilter", "MeshRenderer"});
            Transform* transform = go->QueryComponent<Transform>();
            transform->SetPosition(position);
            transform->SetRotation(rotation);
            transform->SetLocalScale(scale);
            go->QueryComponent<MeshFilter>()->SetSharedMesh(PPtr<Mesh>(cube));
            MeshRenderer* renderer = go->QueryComponent<MeshRenderer>();
            renderer->SetMaterialCount(1);
            renderer->SetMaterial(material, 0);
            return renderer;
        };
        for (int i = 0; i < kColumns * kRows; i++)
            renderers.push_back(place(CubePosition(i), CubeRotation(i), Vector3f(1, 1, 1)));
        place(WallPosition(), Quaternionf::identity, kWallScale);
        MakePlainFrame(*cube);
    }

    void EngineFrame() { DrawEngineFrame(*renderManager); }

    void Show(int count, int shadowType)
    {
        light->SetShadowType(shadowType);
        ShowFirst(renderers, count, *renderManager);
    }

    void MakePlainFrame(Mesh& cube)
    {
        framebuffer = MakePlainFramebuffer(kWidth, kHeight, error);

        gGL.glGenTextures(1, &shadowMap);
        gGL.glBindTexture(GL_TEXTURE_2D, shadowMap);
        gGL.glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, kShadowMapSize, kShadowMapSize, 0, GL_DEPTH_COMPONENT,
                         GL_UNSIGNED_INT, nullptr);
        gGL.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gGL.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gGL.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gGL.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        gGL.glBindTexture(GL_TEXTURE_2D, 0);
        gGL.glGenFramebuffersEXT(1, &shadowFramebuffer);
        gGL.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, shadowFramebuffer);
        gGL.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_TEXTURE_2D, shadowMap, 0);
        gGL.glDrawBuffer(GL_NONE);
        gGL.glReadBuffer(GL_NONE);
        if (gGL.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) != GL_FRAMEBUFFER_COMPLETE_EXT)
            error = "the plain frame's shadow framebuffer is incomplete";
        gGL.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);

        depthProgram = MakePlainProgram("attribute vec3 position; uniform mat4 mvp;\n"
                                        "void main() { gl_Position = mvp * vec4(position, 1.0); }\n",
                                        "void main() { gl_FragColor = vec4(1.0); }\n", error);
        depthMVP = gGL.glGetUniformLocationARB(depthProgram, "mvp");
        // The offsets of the player's blur, in pixels.
        const float blurOffsets[8][2] = {{-0.957152f, -0.387798f}, {-0.799006f, 0.953368f},   {0.940856f, 0.726248f},
                                         {0.59923f, -0.8810998f},  {-0.288248f, -0.8555254f}, {0.038728f, 0.890072f},
                                         {0.9541f, -0.130284f},    {-0.455428f, 0.317178f}};
        std::string softTaps = "  vec3 dx = 4.0 * dFdx(shadowCoord.xyz), dy = 4.0 * dFdy(shadowCoord.xyz);\n"
                               "  float lit = Tap(shadowCoord.xyz);\n";
        for (const auto& o : blurOffsets)
            softTaps += "  lit += Tap(shadowCoord.xyz + " + std::to_string(o[0]) + " * dx + " + std::to_string(o[1]) +
                        " * dy);\n";
        softTaps += "  lit *= 1.0 / 9.0;\n";
        for (int soft = 0; soft < 2; soft++)
        {
            LitProgram& p = lit[soft];
            p.program = MakePlainProgram(
                "attribute vec3 position; attribute vec3 normal;\n"
                "uniform mat4 mvp; uniform mat4 model; uniform mat4 worldToShadow;\n"
                "varying vec4 shadowCoord; varying vec3 worldNormal;\n"
                "void main() {\n"
                "  gl_Position = mvp * vec4(position, 1.0);\n"
                "  shadowCoord = worldToShadow * (model * vec4(position, 1.0));\n"
                "  worldNormal = (model * vec4(normal, 0.0)).xyz;\n"
                "}\n",
                "uniform vec3 toLight; uniform sampler2D shadowMap;\n"
                "varying vec4 shadowCoord; varying vec3 worldNormal;\n"
                "float Tap(vec3 at) { return at.z - 0.002 <= texture2D(shadowMap, at.xy).r ? 1.0 : 0.0; }\n"
                "void main() {\n" +
                    (soft ? softTaps : std::string("  float lit = Tap(shadowCoord.xyz);\n")) +
                    "  float diffuse = max(dot(normalize(worldNormal), toLight), 0.0);\n"
                    "  gl_FragColor = vec4(vec3(2.0 * " +
                    std::to_string(kAmbient).substr(0, 4) + " + 2.0 * " + std::to_string(kLightIntensity).substr(0, 4) +
                    " * diffuse * lit), 1.0);\n"
                    "}\n",
                error);
            p.mvp = gGL.glGetUniformLocationARB(p.program, "mvp");
            p.model = gGL.glGetUniformLocationARB(p.program, "model");
            p.shadow = gGL.glGetUniformLocationARB(p.program, "worldToShadow");
            p.toLight = gGL.glGetUniformLocationARB(p.program, "toLight");
            p.map = gGL.glGetUniformLocationARB(p.program, "shadowMap");
        }

        // The primitive cube's positions and normals, interleaved, and its triangles.
        std::vector<float> vertices;
        const std::vector<Vector3f>& positions = cube.GetVertices();
        const std::vector<Tangent>& tangents = cube.GetTangentSpace();
        for (size_t i = 0; i < positions.size() && i < tangents.size(); i++)
            for (const Vector3f* v : {&positions[i], &tangents[i].normal})
                vertices.insert(vertices.end(), {v->x, v->y, v->z});
        std::vector<SInt32> triangles;
        cube.GetSubMeshTriangles(triangles, 0);
        std::vector<UInt16> indices(triangles.begin(), triangles.end());
        indexCount = (GLsizei)indices.size();
        gGL.glGenBuffersARB(1, &vertexBuffer);
        gGL.glBindBufferARB(GL_ARRAY_BUFFER_ARB, vertexBuffer);
        gGL.glBufferDataARB(GL_ARRAY_BUFFER_ARB, (GLsizeiptrARB)(vertices.size() * sizeof(float)), vertices.data(),
                            GL_STATIC_DRAW_ARB);
        gGL.glGenBuffersARB(1, &indexBuffer);
        gGL.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, indexBuffer);
        gGL.glBufferDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, (GLsizeiptrARB)(indices.size() * sizeof(UInt16)),
                            indices.data(), GL_STATIC_DRAW_ARB);
        gGL.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
        gGL.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);

        Matrix4x4f projection, flip, toCamera;
        projection.SetPerspective(kFieldOfView, (float)kWidth / (float)kHeight, 0.3f, 1000.0f);
        // The camera looks down +z from z = -distance; GL's eye looks down -z.
        flip.SetScale(Vector3f(1, 1, -1));
        toCamera.SetTranslate(Vector3f(0, 0, kCameraDistance));
        cameraClip = projection * flip * toCamera;
        for (int i = 0; i < kColumns * kRows; i++)
        {
            Matrix4x4f model;
            model.SetTRS(CubePosition(i), CubeRotation(i), Vector3f(1, 1, 1));
            models.push_back(model);
        }
        Matrix4x4f wall;
        wall.SetTRS(WallPosition(), Quaternionf::identity, kWallScale);
        models.push_back(wall);
        for (const Matrix4x4f& model : models)
            cameraMVPs.push_back(cameraClip * model);
    }

    // The light's projection fitted around the wall and the first `count` cubes.
    void FitLight(int count)
    {
        if (fittedCount == count)
            return;
        fittedCount = count;
        const Vector3f back = -LightDirection(); // GL's eye looks down -z
        const Vector3f side = Normalize(Cross(Vector3f(0, 1, 0), back));
        Matrix4x4f view;
        view.SetRowsFromAxes(side, Cross(back, side), back);
        Vector3f lo(FLT_MAX, FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
        auto include = [&](const Matrix4x4f& model) {
            for (int corner = 0; corner < 8; corner++)
            {
                const Vector3f local((corner & 1) ? 0.5f : -0.5f, (corner & 2) ? 0.5f : -0.5f, (corner & 4) ? 0.5f : -0.5f);
                const Vector3f p = view.MultiplyPoint3(model.MultiplyPoint3(local));
                lo = Vector3f(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
                hi = Vector3f(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
            }
        };
        for (int i = 0; i < count; i++)
            include(models[(size_t)i]);
        include(models.back());
        Matrix4x4f projection, bias(Matrix4x4f::identity);
        projection.SetOrtho(lo.x, hi.x, lo.y, hi.y, -hi.z - 0.1f, -lo.z + 0.1f);
        bias.Get(0, 0) = bias.Get(1, 1) = bias.Get(2, 2) = 0.5f;
        bias.Get(0, 3) = bias.Get(1, 3) = bias.Get(2, 3) = 0.5f;
        worldToShadow = bias * projection * view;
        lightMVPs.clear();
        for (const Matrix4x4f& model : models)
            lightMVPs.push_back(projection * view * model);
    }

    void DrawObjects(int count, const std::vector<Matrix4x4f>& mvps, GLint mvpLocation, GLint modelLocation)
    {
        for (int i = 0; i <= count; i++)
        {
            // The wall last.
            const size_t object = i < count ? (size_t)i : models.size() - 1;
            gGL.glUniformMatrix4fvARB(mvpLocation, 1, GL_FALSE, mvps[object].GetPtr());
            if (modelLocation >= 0)
                gGL.glUniformMatrix4fvARB(modelLocation, 1, GL_FALSE, models[object].GetPtr());
            gGL.glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT, nullptr);
        }
    }

    void PlainFrame(int count, bool soft)
    {
        FitLight(count);
        gGL.glEnable(GL_DEPTH_TEST);
        gGL.glDepthMask(GL_TRUE);
        gGL.glBindBufferARB(GL_ARRAY_BUFFER_ARB, vertexBuffer);
        gGL.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, indexBuffer);
        gGL.glEnableVertexAttribArrayARB(0);
        gGL.glVertexAttribPointerARB(0, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);

        // The shadow map: depth only.
        gGL.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, shadowFramebuffer);
        gGL.glViewport(0, 0, kShadowMapSize, kShadowMapSize);
        gGL.glClear(GL_DEPTH_BUFFER_BIT);
        gGL.glEnable(GL_POLYGON_OFFSET_FILL);
        gGL.glPolygonOffset(1.0f, 1.0f);
        gGL.glUseProgramObjectARB(depthProgram);
        DrawObjects(count, lightMVPs, depthMVP, -1);
        gGL.glDisable(GL_POLYGON_OFFSET_FILL);

        // The lit pass.
        gGL.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
        gGL.glViewport(0, 0, kWidth, kHeight);
        gGL.glClearColor(0.1f, 0.2f, 0.3f, 1.0f);
        gGL.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        gGL.glEnableVertexAttribArrayARB(1);
        gGL.glVertexAttribPointerARB(1, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float),
                                     reinterpret_cast<const void*>(3 * sizeof(float)));
        const LitProgram& p = lit[soft ? 1 : 0];
        gGL.glUseProgramObjectARB(p.program);
        gGL.glActiveTextureARB(GL_TEXTURE0_ARB);
        gGL.glBindTexture(GL_TEXTURE_2D, shadowMap);
        const GLint unit = 0;
        gGL.glUniform1ivARB(p.map, 1, &unit);
        const Vector3f toLight = -LightDirection();
        gGL.glUniform3fvARB(p.toLight, 1, &toLight.x);
        gGL.glUniformMatrix4fvARB(p.shadow, 1, GL_FALSE, worldToShadow.GetPtr());
        DrawObjects(count, cameraMVPs, p.mvp, p.model);
        gGL.glFinish();
    }
};

Worlds& Get()
{
    static Worlds* worlds = new Worlds();
    return *worlds;
}

// The grey pixels of the frame just drawn into the bound framebuffer: those the light reaches
// (brighter than the ambient term by more than a rounding) and the rest.
void CountPixels(benchmark::State& state)
{
    std::vector<UInt8> pixels((size_t)kWidth * kHeight * 4);
    gGL.glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    int lit = 0, dark = 0;
    const int ambient = (int)(2.0f * kAmbient * 255.0f + 0.5f);
    for (size_t p = 0; p < pixels.size(); p += 4)
    {
        const int r = pixels[p], g = pixels[p + 1], b = pixels[p + 2];
        if (std::abs(r - g) > 3 || std::abs(g - b) > 3)
            continue;
        (r > ambient + 12 ? lit : dark)++;
    }
    state.counters["lit_pixels"] = lit;
    state.counters["dark_pixels"] = dark;
}

void PlainLitCubesFrame(benchmark::State& state, bool soft)
{
    Worlds& worlds = Get();
    if (!worlds.error.empty())
    {
        state.SkipWithError(worlds.error.c_str());
        return;
    }
    const int count = (int)state.range(0);
    worlds.PlainFrame(count, soft);
    CountPixels(state);
    for (auto _ : state)
        worlds.PlainFrame(count, soft);
    cubegrid::EndPlainFrames();
}

void BM_PlainGLLitCubesFrame(benchmark::State& state)
{
    PlainLitCubesFrame(state, false);
}
BENCHMARK(BM_PlainGLLitCubesFrame)->Arg(500)->Arg(1500)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainGLSoftLitCubesFrame(benchmark::State& state)
{
    PlainLitCubesFrame(state, true);
}
BENCHMARK(BM_PlainGLSoftLitCubesFrame)->Arg(500)->Arg(1500)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The player's frames of `count` cubes with shadows of `shadowType`, at the quality level in
// force.
void EngineLitCubesFrames(benchmark::State& state, Worlds& worlds, int count, int shadowType)
{
    worlds.Show(count, shadowType);
    CountPixels(state);
    GLCallCounter counter;
    counter.Begin();
    worlds.EngineFrame();
    counter.End();
    gGL.glFinish();
    const long draws = counter.Count("glDrawElements") + counter.Count("glDrawArrays");
    state.counters["gl_calls"] = (double)counter.Total();
    state.counters["draws"] = (double)draws;
    state.counters["passes_per_cube"] = count > 0 ? (double)draws / count : 0.0;
    if (getenv("ZORVA_BENCH_GL_CALLS") != nullptr)
        fprintf(stderr, "%d cubes, shadow type %d: GL calls of one frame\n%s", count, shadowType,
                counter.Table(40).c_str());
    for (auto _ : state)
    {
        worlds.EngineFrame();
        gGL.glFinish();
    }
}

void BM_LitCubesFrame(benchmark::State& state)
{
    const int count = (int)state.range(0);
    const bool soft = state.range(1) == 2;
    state.SetLabel(std::string(soft ? "baseline BM_PlainGLSoftLitCubesFrame/" : "baseline BM_PlainGLLitCubesFrame/") +
                   std::to_string(count));
    Worlds& worlds = Get();
    if (!worlds.error.empty())
    {
        state.SkipWithError(worlds.error.c_str());
        return;
    }
    EngineLitCubesFrames(state, worlds, count, (int)state.range(1));
}
BENCHMARK(BM_LitCubesFrame)
    ->ArgsProduct({{500, 1500, 2000}, {1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_LitCubesBeautifulSoftFrame(benchmark::State& state)
{
    const int count = (int)state.range(0);
    const int cascades = (int)state.range(1);
    state.SetLabel("baseline BM_PlainGLSoftLitCubesFrame/" + std::to_string(count));
    Worlds& worlds = Get();
    if (!worlds.error.empty())
    {
        state.SkipWithError(worlds.error.c_str());
        return;
    }
    QualitySettings& quality = *GetQualitySettings();
    const int previousLevel = quality.GetCurrentLevel();
    QualitySetting& level = quality.GetRecord(QualitySettings::kBeautiful);
    const int previousCascades = level.shadowCascades;
    level.shadowCascades = cascades;
    quality.SetCurrentLevel(QualitySettings::kBeautiful);
    EngineLitCubesFrames(state, worlds, count, 2);
    level.shadowCascades = previousCascades;
    quality.SetCurrentLevel(previousLevel);
}
BENCHMARK(BM_LitCubesBeautifulSoftFrame)
    ->ArgsProduct({{500, 2000}, {2, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
} // namespace
