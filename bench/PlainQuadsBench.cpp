// Whole frames of N textured quads (N = 500 and 2000) at 640x480 on the batch player's EGL
// context: the player's frame (a camera rendering quad renderers, one quad mesh, one material
// whose pass shows one texture) into a render texture, against a plain GL frame of the same
// picture the plainest way: one vertex buffer, one texture, one shader with the transform as a
// uniform, one glDrawElements per quad, into a framebuffer of the same size; both textures are
// filtered bilinearly without mipmaps. Both end with glFinish and report the pixels of the
// texture's colour they drew (the same count: the same picture) and the GL calls of one frame
// (with ZORVA_BENCH_GL_CALLS set, listed by entry point on stderr). The per-object slope is
// (frame at 2000 - frame at 500) / 1500. N = 0 is the empty frame: a camera clearing its target
// against a plain clear.
// BM_PlainFixedFunctionQuadsFrame draws the plain frame on GL's fixed-function path (one
// modelview load and one glDrawElements per quad), the path the player's pass takes: what the
// driver alone costs there.
#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/GfxDevice/GLFunctions.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"
#include "bench/BenchRenderWorld.h"
#include "bench/CubeGridFrame.h"
#include "bench/GLCallCounter.h"

namespace
{
const int kWidth = 640;
const int kHeight = 480;
// The texture's one colour, which only the quads show.
const UInt8 kTexel[4] = {51, 204, 102, 255};

const char* const kTexturedText = "Shader \"Textured\" {\n"
                                  "  Properties { _MainTex (\"Base\", 2D) = \"white\" {} }\n"
                                  "  SubShader {\n"
                                  "    Pass { Cull Off SetTexture [_MainTex] { combine texture } }\n"
                                  "  }\n"
                                  "}\n";

void Quiet(const char*, size_t)
{
}

// The quads stand where the cube benchmarks' cubes stand, unturned.
Vector3f QuadPosition(int index)
{
    return cubegrid::CubePosition(index);
}

// The quad in the xy plane, its texture across it.
const float kCorners[4][5] = {
    {-0.5f, -0.5f, 0, 0, 0}, {0.5f, -0.5f, 0, 1, 0}, {0.5f, 0.5f, 0, 1, 1}, {-0.5f, 0.5f, 0, 0, 1}};
const UInt16 kIndices[6] = {0, 1, 2, 0, 2, 3};

struct Worlds
{
    std::string error;
    RenderManager* renderManager = nullptr;
    std::vector<MeshRenderer*> renderers;

    // The plain frame's objects.
    GLuint framebuffer = 0, texture = 0, vertexBuffer = 0, indexBuffer = 0;
    GLhandleARB program = 0;
    GLint mvpLocation = -1, uvLocation = -1;
    std::vector<Matrix4x4f> mvps, modelViews;
    Matrix4x4f projection;

    Worlds()
    {
        SetLogOutputSink(Quiet);
        RenderSettings* settings = nullptr;
        error = StartBatchRenderWorld(kWidth, kHeight, renderManager, settings);
        if (!error.empty())
            return;

        cubegrid::MakeCameraIntoTexture(kWidth, kHeight);

        Texture2D* image = new Texture2D();
        image->InitTexture(8, 8, kTexFormatARGB32, false, 1);
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++)
                image->SetPixel(0, x, y,
                                ColorRGBA(kTexel[0] / 255.0f, kTexel[1] / 255.0f, kTexel[2] / 255.0f, 1.0f));
        // Bilinear, what a new texture has, spelled out because the plain frames sample the same
        // way.
        image->SetFilterMode(kTexFilterBilinear);
        image->Apply();
        auto* shader = static_cast<Shader*>(Object::CreateInstanceOfClass(ClassID_Shader));
        shader->SetScriptText(kTexturedText);
        Zorva::Material* material = Zorva::Material::CreateMaterial(shader, 0);
        material->SetTexture(FastPropertyName("_MainTex"), image);

        Mesh* quad = new Mesh();
        std::vector<Vector3f> vertices;
        std::vector<Vector2f> uvs;
        for (const auto& corner : kCorners)
        {
            vertices.emplace_back(corner[0], corner[1], corner[2]);
            uvs.emplace_back(corner[3], corner[4]);
        }
        const SInt32 triangles[6] = {kIndices[0], kIndices[1], kIndices[2], kIndices[3], kIndices[4], kIndices[5]};
        quad->SetVertices(vertices.data(), 4);
        quad->SetUV(uvs.data(), 4);
        quad->SetSubMeshCount(1);
        quad->SetTriangles(triangles, 6, 0, false);
        quad->RecalculateBounds();
        for (int i = 0; i < cubegrid::kColumns * cubegrid::kRows; i++)
        {
            GameObject* go =
                GameObjectUtility::CreateGameObjectWithComponents("quad", {"Transform", "MeshFilter", "MeshRenderer"});
            go->QueryComponent<Transform>()->SetPosition(QuadPosition(i));
            go->QueryComponent<MeshFilter>()->SetSharedMesh(PPtr<Mesh>(quad));
            MeshRenderer* renderer = go->QueryComponent<MeshRenderer>();
            renderer->SetMaterialCount(1);
            renderer->SetMaterial(material->GetInstanceID(), 0);
            renderers.push_back(renderer);
        }
        MakePlainFrame();
    }

    void EngineFrame() { cubegrid::DrawEngineFrame(*renderManager); }

    void Show(int count) { cubegrid::ShowFirst(renderers, count, *renderManager); }

    void MakePlainFrame()
    {
        framebuffer = cubegrid::MakePlainFramebuffer(kWidth, kHeight, error);
        program = cubegrid::MakePlainProgram(
            "attribute vec3 position; attribute vec2 uv; uniform mat4 mvp; varying vec2 t;\n"
            "void main() { t = uv; gl_Position = mvp * vec4(position, 1.0); }\n",
            "uniform sampler2D image; varying vec2 t;\n"
            "void main() { gl_FragColor = texture2D(image, t); }\n",
            error);
        // The texture coordinates at attribute 1, which the plain frames' end switches off.
        gGL.glBindAttribLocationARB(program, 1, "uv");
        gGL.glLinkProgramARB(program);
        mvpLocation = gGL.glGetUniformLocationARB(program, "mvp");
        uvLocation = gGL.glGetAttribLocationARB(program, "uv");
        const GLint imageLocation = gGL.glGetUniformLocationARB(program, "image");
        if (mvpLocation < 0 || imageLocation < 0 || uvLocation < 0)
            error = "the plain frame's shader did not link";
        gGL.glUseProgramObjectARB(program);
        gGL.glUniform1ivARB(imageLocation, 1, std::vector<GLint>{0}.data());
        gGL.glUseProgramObjectARB(0);

        std::vector<UInt8> texels(8 * 8 * 4);
        for (size_t i = 0; i < texels.size(); i++)
            texels[i] = kTexel[i % 4];
        gGL.glGenTextures(1, &texture);
        gGL.glBindTexture(GL_TEXTURE_2D, texture);
        // Filtered as the player's texture is: a point-sampled baseline skips the filtering
        // (about 1,200 of llvmpipe's instructions a quad, 25 a pixel) and flatters itself by that
        // much while drawing the same pixels.
        gGL.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gGL.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gGL.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        gGL.glBindTexture(GL_TEXTURE_2D, 0);

        gGL.glGenBuffersARB(1, &vertexBuffer);
        gGL.glBindBufferARB(GL_ARRAY_BUFFER_ARB, vertexBuffer);
        gGL.glBufferDataARB(GL_ARRAY_BUFFER_ARB, sizeof kCorners, kCorners, GL_STATIC_DRAW_ARB);
        gGL.glGenBuffersARB(1, &indexBuffer);
        gGL.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, indexBuffer);
        gGL.glBufferDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, sizeof kIndices, kIndices, GL_STATIC_DRAW_ARB);
        gGL.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
        gGL.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);

        Matrix4x4f flip, toCamera, model;
        projection.SetPerspective(cubegrid::kFieldOfView, (float)kWidth / (float)kHeight, 0.3f, 1000.0f);
        // The camera looks down +z from z = -distance; GL's eye looks down -z.
        flip.SetScale(Vector3f(1, 1, -1));
        toCamera.SetTranslate(Vector3f(0, 0, cubegrid::kCameraDistance));
        for (int i = 0; i < cubegrid::kColumns * cubegrid::kRows; i++)
        {
            model.SetTranslate(QuadPosition(i));
            mvps.push_back(projection * flip * toCamera * model);
            modelViews.push_back(flip * toCamera * model);
        }
    }

    // The same frame on GL's fixed-function path: the modelview and one draw per quad.
    void PlainFixedFunctionFrame(int count)
    {
        cubegrid::BeginPlainFrame(framebuffer, kWidth, kHeight);
        if (count > 0)
        {
            gGL.glMatrixMode(GL_PROJECTION);
            gGL.glLoadMatrixf(projection.GetPtr());
            gGL.glMatrixMode(GL_MODELVIEW);
            gGL.glEnable(GL_TEXTURE_2D);
            gGL.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
            gGL.glBindTexture(GL_TEXTURE_2D, texture);
            gGL.glBindBufferARB(GL_ARRAY_BUFFER_ARB, vertexBuffer);
            gGL.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, indexBuffer);
            gGL.glEnableClientState(GL_VERTEX_ARRAY);
            gGL.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            gGL.glVertexPointer(3, GL_FLOAT, 20, nullptr);
            gGL.glTexCoordPointer(2, GL_FLOAT, 20, reinterpret_cast<const void*>(12));
        }
        for (int i = 0; i < count; i++)
        {
            gGL.glLoadMatrixf(modelViews[(size_t)i].GetPtr());
            gGL.glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
        }
        gGL.glFinish();
        gGL.glDisableClientState(GL_VERTEX_ARRAY);
        gGL.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        gGL.glDisable(GL_TEXTURE_2D);
    }

    void PlainFrame(int count)
    {
        cubegrid::BeginPlainFrame(framebuffer, kWidth, kHeight);
        if (count > 0)
        {
            gGL.glUseProgramObjectARB(program);
            gGL.glBindTexture(GL_TEXTURE_2D, texture);
            gGL.glBindBufferARB(GL_ARRAY_BUFFER_ARB, vertexBuffer);
            gGL.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, indexBuffer);
            gGL.glEnableVertexAttribArrayARB(0);
            gGL.glEnableVertexAttribArrayARB((GLuint)uvLocation);
            gGL.glVertexAttribPointerARB(0, 3, GL_FLOAT, GL_FALSE, 20, nullptr);
            gGL.glVertexAttribPointerARB((GLuint)uvLocation, 2, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<const void*>(12));
        }
        for (int i = 0; i < count; i++)
        {
            gGL.glUniformMatrix4fvARB(mvpLocation, 1, GL_FALSE, mvps[(size_t)i].GetPtr());
            gGL.glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
        }
        gGL.glFinish();
    }

    // Pixels of the texture's colour in the frame just drawn into the bound framebuffer.
    int QuadPixels() const
    {
        return cubegrid::CountFramePixels(
            kWidth, kHeight, [](int r, int g, int b) { return r == kTexel[0] && g == kTexel[1] && b == kTexel[2]; });
    }
};

Worlds& Get()
{
    static Worlds* worlds = new Worlds();
    return *worlds;
}

// A plain frame of `count` quads drawn by `frame` (a member of Worlds): its pixels and GL calls
// counted once, then timed.
void PlainQuadsRow(benchmark::State& state, const char* tag, void (Worlds::*frame)(int))
{
    Worlds& worlds = Get();
    if (!worlds.error.empty())
    {
        state.SkipWithError(worlds.error.c_str());
        return;
    }
    const int count = (int)state.range(0);
    (worlds.*frame)(count);
    state.counters["quad_pixels"] = worlds.QuadPixels();
    state.counters["gl_calls"] =
        (double)CountFrameGLCalls(tag + std::to_string(count), [&] { (worlds.*frame)(count); });
    for (auto _ : state)
        (worlds.*frame)(count);
    cubegrid::EndPlainFrames();
}

void BM_PlainGLQuadsFrame(benchmark::State& state)
{
    PlainQuadsRow(state, "plain/", &Worlds::PlainFrame);
}
BENCHMARK(BM_PlainGLQuadsFrame)->Arg(0)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainFixedFunctionQuadsFrame(benchmark::State& state)
{
    state.SetLabel("baseline BM_PlainGLQuadsFrame/" + std::to_string(state.range(0)));
    PlainQuadsRow(state, "fixed/", &Worlds::PlainFixedFunctionFrame);
}
BENCHMARK(BM_PlainFixedFunctionQuadsFrame)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TexturedQuadsFrame(benchmark::State& state)
{
    state.SetLabel("baseline BM_PlainGLQuadsFrame/" + std::to_string(state.range(0)));
    Worlds& worlds = Get();
    if (!worlds.error.empty())
    {
        state.SkipWithError(worlds.error.c_str());
        return;
    }
    const int count = (int)state.range(0);
    worlds.Show(count);
    state.counters["quad_pixels"] = worlds.QuadPixels();
    state.counters["gl_calls"] = (double)CountFrameGLCalls("player/" + std::to_string(count), [&] {
        worlds.EngineFrame();
        gGL.glFinish();
    });
    for (auto _ : state)
    {
        worlds.EngineFrame();
        gGL.glFinish();
    }
}
BENCHMARK(BM_TexturedQuadsFrame)->Arg(0)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
