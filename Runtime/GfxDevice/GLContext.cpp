#include "Runtime/GfxDevice/GLContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <SDL.h>
#include <malloc.h>

#include <cstring>

#include "Runtime/GfxDevice/GLFunctions.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Utilities/LogAssert.h"

struct GLContextHandle
{
    bool isEGL = false;
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext eglContext = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;
    SDL_Window* window = nullptr;
    SDL_GLContext sdlContext = nullptr;
    // The master's hidden window belongs to its context; a window context's window does not.
    bool ownsWindow = false;
    // The window's buffer swap shows nothing and submits nothing (SDL's offscreen driver draws
    // into an EGL pbuffer, whose swap is a no-op).
    bool swapSubmitsNothing = false;
};

namespace
{
GLContextHandle* gMaster = nullptr;
// The context rendering to the window should use.
GLContextHandle* gCurrent = nullptr;
// The context last made current on this thread, whatever the reason.
GLContextHandle* gActive = nullptr;
bool gBatchMode = false;
int gDisplayIndex = 0;
bool gVideoStartedHere = false;

const int kMasterSize = 64;

void* LoadEGLProc(const char* name)
{
    return reinterpret_cast<void*>(eglGetProcAddress(name));
}

void* LoadSDLProc(const char* name)
{
    return SDL_GL_GetProcAddress(name);
}

std::string EGLErrorText()
{
    char text[32];
    snprintf(text, sizeof(text), "EGL error 0x%04x", static_cast<unsigned>(eglGetError()));
    return text;
}

bool MakeCurrentRaw(GLContextHandle* context, std::string* error)
{
    bool ok;
    if (context == nullptr)
        ok = true;
    else if (context->isEGL)
    {
        ok = eglMakeCurrent(context->display, context->surface, context->surface, context->eglContext) == EGL_TRUE;
        if (!ok && error != nullptr)
            *error = EGLErrorText();
    }
    else
    {
        ok = SDL_GL_MakeCurrent(context->window, context->sdlContext) == 0;
        if (!ok && error != nullptr)
            *error = SDL_GetError();
    }
    if (ok)
        gActive = context;
    return ok;
}

// Sets GL_MULTISAMPLE on a new context, made current by its creation, as anti-aliasing asks.
void ApplyMultisampleSwitch(int antiAliasing)
{
    if (!GetGraphicsCaps().hasMultiSample || gGL.glEnable == nullptr)
        return;
    if (antiAliasing != 0)
        gGL.glEnable(GL_MULTISAMPLE_ARB);
    else
        gGL.glDisable(GL_MULTISAMPLE_ARB);
}

// An EGL context on Mesa's surfaceless platform: no display, no window system. It draws into
// a small pbuffer where the driver offers one, else into no surface at all.
GLContextHandle* CreateSurfacelessMaster()
{
    EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA,
                                               reinterpret_cast<void*>(EGL_DEFAULT_DISPLAY), nullptr);
    if (display == EGL_NO_DISPLAY)
        return nullptr;
    EGLint major = 0;
    EGLint minor = 0;
    if (eglInitialize(display, &major, &minor) != EGL_TRUE)
        return nullptr;
    if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE)
    {
        eglTerminate(display);
        return nullptr;
    }
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                       EGL_RED_SIZE,     8,               EGL_GREEN_SIZE,      8,
                                       EGL_BLUE_SIZE,    8,               EGL_ALPHA_SIZE,      8,
                                       EGL_DEPTH_SIZE,   24,              EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configCount = 0;
    if (eglChooseConfig(display, configAttributes, &config, 1, &configCount) != EGL_TRUE || configCount < 1)
        config = nullptr;
    const EGLint contextAttributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT)
    {
        eglTerminate(display);
        return nullptr;
    }
    EGLSurface surface = EGL_NO_SURFACE;
    if (config != nullptr)
    {
        const EGLint pbufferAttributes[] = {EGL_WIDTH, kBatchScreenWidth, EGL_HEIGHT, kBatchScreenHeight, EGL_NONE};
        surface = eglCreatePbufferSurface(display, config, pbufferAttributes);
    }
    GLContextHandle* handle = new GLContextHandle();
    handle->isEGL = true;
    handle->display = display;
    handle->eglContext = context;
    handle->surface = surface;
    if (!MakeCurrentRaw(handle, nullptr))
    {
        if (surface != EGL_NO_SURFACE)
            eglDestroySurface(display, surface);
        eglDestroyContext(display, context);
        eglTerminate(display);
        delete handle;
        return nullptr;
    }
    return handle;
}

// An SDL context on a hidden window: the master of a player with a display.
GLContextHandle* CreateWindowedMaster()
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
    {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        {
            ConsolePrintf("Failed creating master context pixel format!\n");
            ConsolePrintf("%s\n", SDL_GetError());
            return nullptr;
        }
        gVideoStartedHere = true;
    }
    GLWindowFormat format;
    format.depthMode = 2;
    SetSDLGLWindowAttributes(format);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    SDL_Window* window = SDL_CreateWindow("offscreen", 50, 50, kMasterSize, kMasterSize,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (window == nullptr)
    {
        ConsolePrintf("Failed creating master context pixel format!\n");
        ConsolePrintf("%s\n", SDL_GetError());
        return nullptr;
    }
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (context == nullptr)
    {
        ErrorString("Unable to create OpenGL context.");
        ConsolePrintf("%s\n", SDL_GetError());
        SDL_DestroyWindow(window);
        return nullptr;
    }
    GLContextHandle* handle = new GLContextHandle();
    handle->window = window;
    handle->sdlContext = context;
    handle->ownsWindow = true;
    gActive = handle;
    return handle;
}

// SDL's offscreen driver has no display: its windows are EGL pbuffers.
bool SwapSubmitsNothing()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr && strcmp(driver, "offscreen") == 0;
}

void DestroyContextObjects(GLContextHandle* context)
{
    if (context->isEGL)
    {
        if (context->surface != EGL_NO_SURFACE)
            eglDestroySurface(context->display, context->surface);
        if (eglDestroyContext(context->display, context->eglContext) != EGL_TRUE)
            ConsolePrintf("eglDestroyContext failed!\n");
        return;
    }
    SDL_GL_DeleteContext(context->sdlContext);
    if (context->ownsWindow)
        SDL_DestroyWindow(context->window);
}

// A software driver builds every frame's command bins in fresh heap blocks and frees them when
// the frame is drawn. Under the allocator's default policy the freed top of the heap goes back
// to the kernel at once and the next frame faults it in again page by page, which at a few
// thousand draws costs more than the drawing (and more at 500 draws than at 2000, depending on
// where the blocks fall). The process keeps up to 64 MB of freed memory instead, and takes
// blocks below 32 MB from the heap, where they can be reused.
void KeepFreedHeapForTheDriver()
{
    static const bool kept = [] {
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
        return true;
    }();
    (void)kept;
}
} // namespace

GLContextHandle* MasterGraphicsContext()
{
    if (gMaster != nullptr)
        return gMaster;
    KeepFreedHeapForTheDriver();
    if (gBatchMode)
    {
        gMaster = CreateSurfacelessMaster();
        if (gMaster == nullptr)
            ConsolePrintf("Failed to create remote pbuffer\n");
    }
    else
        gMaster = CreateWindowedMaster();
    return gMaster;
}

bool HasMasterGraphicsContext()
{
    return gMaster != nullptr;
}

void DestroyMasterGraphicsContext()
{
    if (gMaster == nullptr)
        return;
    if (gActive != nullptr && gGL.glFlush != nullptr)
        gGL.glFlush();
    GLContextHandle* master = gMaster;
    if (master->isEGL)
    {
        eglMakeCurrent(master->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (master->surface != EGL_NO_SURFACE)
            eglDestroySurface(master->display, master->surface);
        if (eglDestroyContext(master->display, master->eglContext) != EGL_TRUE)
            ConsolePrintf("eglDestroyContext(master) failed!\n");
        eglTerminate(master->display);
        eglReleaseThread();
    }
    else
    {
        SDL_GL_MakeCurrent(master->window, nullptr);
        SDL_GL_DeleteContext(master->sdlContext);
        SDL_DestroyWindow(master->window);
        if (gVideoStartedHere)
        {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            gVideoStartedHere = false;
        }
    }
    delete master;
    gMaster = nullptr;
    if (gCurrent == master)
        gCurrent = nullptr;
    gActive = nullptr;
}

void RestoreMasterGraphicsContext()
{
    if (gMaster == nullptr || gCurrent == nullptr || gCurrent == gMaster)
        return;
    if (gGL.glFinish != nullptr)
        gGL.glFinish();
    GLContextHandle* old = gCurrent;
    ActivateGLContext(gMaster);
    gCurrent = gMaster;
    DestroyGLContext(&old);
}

GLContextHandle* GetCurrentGLContext()
{
    return gCurrent;
}

GLContextHandle* GetActiveGLContext()
{
    return gActive;
}

void SetCurrentGLContextHandle(GLContextHandle* context)
{
    gCurrent = context;
}

void SetCurrentGLContext(GLContextHandle* context, int flags)
{
    GfxDevice* device = (flags & kGLContextKeepDevice) == 0 ? GetGfxDevice() : nullptr;
    if (device != nullptr)
        device->DisableAllTexturesAndPrograms();
    if ((flags & kGLContextNoFlush) == 0 && gActive != nullptr && gGL.glFlush != nullptr)
        gGL.glFlush();
    std::string error;
    if (!MakeCurrentRaw(context, &error))
        ConsolePrintf("GLContext: make current failed: %s\n", error.c_str());
    if (device != nullptr)
        device->InvalidateState();
}

void ActivateGLContext(GLContextHandle* context)
{
    SetCurrentGLContext(context, 0);
}

void RestoreCurrentGLContext()
{
    if (gCurrent != nullptr)
        ActivateGLContext(gCurrent);
}

void PresentGLContext(GLContextHandle* context)
{
    if (context == nullptr)
        return;
    if (context->isEGL)
    {
        if (context->surface != EGL_NO_SURFACE)
            eglSwapBuffers(context->display, context->surface);
        return;
    }
    // A frame whose swap submits nothing stays queued in the driver: a software rasterizer
    // gathers frames until its batch is full and draws them all in one later frame (with
    // llvmpipe drawing on the main thread, 2000 cubes took 4 ms a frame and 40 to 70 ms every
    // ninth or so). Flushed, each frame is drawn on its own, and steadily.
    if (context->swapSubmitsNothing && gGL.glFlush != nullptr)
        gGL.glFlush();
    SDL_GL_SwapWindow(context->window);
}

int SetGLContextSwapInterval(GLContextHandle* context, int interval)
{
    if (context == nullptr)
        return interval;
    if (context->isEGL)
        return eglSwapInterval(context->display, interval) == EGL_TRUE ? 1 : 0;
    GLContextHandle* previous = gActive;
    MakeCurrentRaw(context, nullptr);
    const int result = SDL_GL_SetSwapInterval(interval) == 0 ? 1 : 0;
    if (previous != nullptr && previous != context)
        MakeCurrentRaw(previous, nullptr);
    return result;
}

void DestroyGLContext(GLContextHandle** context)
{
    GLContextHandle* master = MasterGraphicsContext();
    if (*context != nullptr && *context == master)
    {
        ReportAssertion("MasterGraphicsContext () == contextHandle", __FILE__, __LINE__);
        return;
    }
    if (*context == nullptr)
        return;
    if (*context == gCurrent)
        gCurrent = master;
    // Deleting the context that is current would leave the thread with none.
    if (*context == gActive)
        MakeCurrentRaw(master, nullptr);
    DestroyContextObjects(*context);
    delete *context;
    *context = nullptr;
}

void SetGLContextBatchMode(bool batchMode)
{
    gBatchMode = batchMode;
}

bool GetGLContextBatchMode()
{
    return gBatchMode;
}

void SetGLContextDisplay(int displayIndex)
{
    gDisplayIndex = displayIndex;
}

int GetGLContextDisplay()
{
    return gDisplayIndex;
}

GLProcLoader GetGLContextProcLoader(GLContextHandle* context)
{
    return context != nullptr && context->isEGL ? &LoadEGLProc : &LoadSDLProc;
}

SDL_Window* GetGLContextWindow(GLContextHandle* context)
{
    return context != nullptr ? context->window : nullptr;
}

bool IsEGLContext(GLContextHandle* context)
{
    return context != nullptr && context->isEGL;
}

void SetSDLGLWindowAttributes(const GLWindowFormat& format)
{
    const int depth = format.sixteenBit ? 16 : format.depthMode == 0 ? 0 : format.depthMode == 1 ? 16 : 24;
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, format.sixteenBit ? 5 : 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, format.sixteenBit ? 6 : 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, format.sixteenBit ? 5 : 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, format.sixteenBit ? 0 : 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, format.doubleBuffer ? 1 : 0);
    // Before the device exists nothing is known of multisampling: ask, and let a failure retry.
    const bool canMultisample = !IsGfxDeviceCreated() || GetGraphicsCaps().hasMultiSample;
    const int samples = canMultisample ? format.antiAliasing : 0;
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, samples > 0 ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, samples > 0 ? samples : 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
}

SDL_Window* CreateSDLGLWindow(const char* title, int width, int height, uint32_t sdlWindowFlags,
                              GLWindowFormat& format)
{
    if (gDisplayIndex < 0 || gDisplayIndex >= SDL_GetNumVideoDisplays())
        gDisplayIndex = 0;
    const int position = static_cast<int>(SDL_WINDOWPOS_UNDEFINED_DISPLAY(gDisplayIndex));
    return CreateSDLGLWindowAt(title, position, position, width, height, sdlWindowFlags, format);
}

SDL_Window* CreateSDLGLWindowAt(const char* title, int x, int y, int width, int height, uint32_t sdlWindowFlags,
                                GLWindowFormat& format)
{
    const uint32_t flags = sdlWindowFlags | SDL_WINDOW_OPENGL;
    SetSDLGLWindowAttributes(format);
    SDL_Window* window = SDL_CreateWindow(title, x, y, width, height, flags);
    if (window == nullptr && format.antiAliasing != 0)
    {
        format.antiAliasing = 0;
        SetSDLGLWindowAttributes(format);
        window = SDL_CreateWindow(title, x, y, width, height, flags);
    }
    if (window == nullptr)
    {
        ErrorString("Unable to create OpenGL context format.");
        ConsolePrintf("%s\n", SDL_GetError());
    }
    return window;
}

GLContextHandle* NewWindowGLContext(SDL_Window* window, const GLWindowFormat& format)
{
    GLContextHandle* master = MasterGraphicsContext();
    if (window == nullptr || master == nullptr || master->isEGL)
    {
        // A surfaceless master cannot share with a window system's context.
        ErrorString("Unable to create OpenGL context.");
        return nullptr;
    }
    GLContextHandle* previous = gActive;
    MakeCurrentRaw(master, nullptr);
    GLWindowFormat asked = format;
    SetSDLGLWindowAttributes(asked);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (context == nullptr && asked.antiAliasing != 0)
    {
        asked.antiAliasing = 0;
        SetSDLGLWindowAttributes(asked);
        context = SDL_GL_CreateContext(window);
    }
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    if (context == nullptr)
    {
        ErrorString("Unable to create OpenGL context.");
        ConsolePrintf("%s\n", SDL_GetError());
        if (previous != nullptr)
            MakeCurrentRaw(previous, nullptr);
        return nullptr;
    }
    GLContextHandle* handle = new GLContextHandle();
    handle->window = window;
    handle->sdlContext = context;
    handle->swapSubmitsNothing = SwapSubmitsNothing();
    gActive = handle;  // SDL made the new context current
    ApplyMultisampleSwitch(asked.antiAliasing);
    if (previous != nullptr)
        MakeCurrentRaw(previous, nullptr);
    return handle;
}
