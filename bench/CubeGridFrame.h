#pragma once
// What the whole-frame cube benchmarks share: the 50 x 40 grid of turned cubes in front of a
// camera that renders into a render texture, and the plain GL side's framebuffer of the same
// size and its programs.
#include <string>
#include <vector>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/GfxDevice/GLFunctions.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Misc/GameObjectUtility.h"

namespace cubegrid
{
const int kColumns = 50;
const int kRows = 40; // 2000 cubes; the benchmarks draw the first N
const float kFieldOfView = 60.0f;
const float kCameraDistance = 60.0f;

inline Vector3f CubePosition(int index)
{
    const int row = index / kColumns, column = index % kColumns;
    return Vector3f(((float)column - (kColumns - 1) * 0.5f) * 1.4f, ((float)row - (kRows - 1) * 0.5f) * 1.1f, 0);
}

inline Quaternionf CubeRotation(int index)
{
    const int row = index / kColumns, column = index % kColumns;
    Quaternionf turned;
    QuaternionFromLookDirection(Vector3f(-0.5f + 0.02f * (float)column, -0.5f + 0.025f * (float)row, 0.7f),
                                Vector3f(0, 1, 0), turned);
    return turned;
}

// A camera at z = -kCameraDistance looking down +z, clearing to a dark blue, into a new
// render texture of the size.
inline Camera* MakeCameraIntoTexture(int width, int height)
{
    RenderTexture* target = new RenderTexture();
    target->SetIsPowerOfTwo(false);
    target->SetWidth(width);
    target->SetHeight(height);
    target->SetDepthFormat(2);
    target->OnAfterLoad(0);
    Camera* camera =
        GameObjectUtility::CreateGameObjectWithComponents("camera", {"Transform", "Camera"})->QueryComponent<Camera>();
    camera->SetTargetTexture(target->GetInstanceID());
    camera->SetBackgroundColor(ColorRGBA(0.1f, 0.2f, 0.3f, 1.0f));
    camera->SetClearFlags(Camera::kSolidColor);
    camera->SetFov(kFieldOfView);
    camera->SetAspect((float)width / (float)height);
    camera->GetGameObject()->QueryComponent<Transform>()->SetPosition(Vector3f(0, 0, -kCameraDistance));
    return camera;
}

// Opens a plain frame into the framebuffer object: depth test and writes on, the benchmarks'
// clear colour, colour and depth cleared.
inline void BeginPlainFrame(GLuint framebuffer, int width, int height)
{
    gGL.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    gGL.glViewport(0, 0, width, height);
    gGL.glEnable(GL_DEPTH_TEST);
    gGL.glDepthMask(GL_TRUE);
    gGL.glClearColor(0.1f, 0.2f, 0.3f, 1.0f);
    gGL.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// A framebuffer object with RGBA8 colour and 24-bit depth; 0, with the error set, when the
// driver cannot complete it.
inline GLuint MakePlainFramebuffer(int width, int height, std::string& error)
{
    GLuint colour = 0, depth = 0, framebuffer = 0;
    gGL.glGenRenderbuffersEXT(1, &colour);
    gGL.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, colour);
    gGL.glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_RGBA8, width, height);
    gGL.glGenRenderbuffersEXT(1, &depth);
    gGL.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, depth);
    gGL.glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT24, width, height);
    gGL.glGenFramebuffersEXT(1, &framebuffer);
    gGL.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    gGL.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, colour);
    gGL.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, depth);
    if (gGL.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) != GL_FRAMEBUFFER_COMPLETE_EXT)
    {
        error = "the plain frame's framebuffer is incomplete";
        framebuffer = 0;
    }
    gGL.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    return framebuffer;
}

// A GLSL program of the two texts, "position" at attribute 0 and "normal" at 1; the error is
// set when it does not link.
inline GLhandleARB MakePlainProgram(const std::string& vertexSource, const std::string& fragmentSource,
                                    std::string& error)
{
    const GLcharARB* vertexText = vertexSource.c_str();
    const GLcharARB* fragmentText = fragmentSource.c_str();
    GLhandleARB vertex = gGL.glCreateShaderObjectARB(GL_VERTEX_SHADER_ARB);
    gGL.glShaderSourceARB(vertex, 1, &vertexText, nullptr);
    gGL.glCompileShaderARB(vertex);
    GLhandleARB fragment = gGL.glCreateShaderObjectARB(GL_FRAGMENT_SHADER_ARB);
    gGL.glShaderSourceARB(fragment, 1, &fragmentText, nullptr);
    gGL.glCompileShaderARB(fragment);
    GLhandleARB program = gGL.glCreateProgramObjectARB();
    gGL.glAttachObjectARB(program, vertex);
    gGL.glAttachObjectARB(program, fragment);
    gGL.glBindAttribLocationARB(program, 0, "position");
    gGL.glBindAttribLocationARB(program, 1, "normal");
    gGL.glLinkProgramARB(program);
    GLint linked = 0;
    gGL.glGetObjectParameterivARB(program, GL_OBJECT_LINK_STATUS_ARB, &linked);
    if (!linked)
    {
        char log[2048] = {};
        gGL.glGetInfoLogARB(program, sizeof log, nullptr, log);
        error = std::string("a plain frame's program did not link: ") + log;
    }
    return program;
}
// Unbinds what a plain frame bound (framebuffer, program, texture, buffers, attributes 0 and
// 1), and has the player's device forget what it believed GL to hold: the plain frame changed
// GL behind it.
inline void EndPlainFrames()
{
    gGL.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    gGL.glUseProgramObjectARB(0);
    gGL.glBindTexture(GL_TEXTURE_2D, 0);
    gGL.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    gGL.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    gGL.glDisableVertexAttribArrayARB(0);
    gGL.glDisableVertexAttribArrayARB(1);
    if (GfxDevice* device = GetGfxDevice())
        device->InvalidateState();
}

// The pixels of the frame just drawn into the bound framebuffer whose colour passes
// `wanted`(r, g, b).
template <class Wanted> int CountFramePixels(int width, int height, Wanted wanted)
{
    std::vector<UInt8> pixels((size_t)width * height * 4);
    gGL.glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    int found = 0;
    for (size_t p = 0; p < pixels.size(); p += 4)
        found += wanted(pixels[p], pixels[p + 1], pixels[p + 2]) ? 1 : 0;
    return found;
}

// One engine frame: the renderers brought up to date and the cameras drawn.
inline void DrawEngineFrame(RenderManager& renderManager)
{
    Renderer::UpdateAllRenderers();
    renderManager.RenderOffscreenCameras();
}

// The first `count` renderers on and the rest off, then three frames for everything to be
// uploaded and made.
inline void ShowFirst(std::vector<MeshRenderer*>& renderers, int count, RenderManager& renderManager)
{
    for (int i = 0; i < (int)renderers.size(); i++)
        renderers[(size_t)i]->SetEnabled(i < count);
    for (int i = 0; i < 3; i++)
    {
        DrawEngineFrame(renderManager);
        gGL.glFinish();
    }
}
} // namespace cubegrid
