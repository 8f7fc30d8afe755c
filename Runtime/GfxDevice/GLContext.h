#pragma once
// GL contexts. One hidden master context lives for the whole run and shares its textures,
// programs and buffers with every other context, so GL objects outlive a window context
// that a resolution change replaces. In batch mode the master is an EGL context on Mesa's
// surfaceless platform (no display needed); otherwise it is an SDL context on a hidden SDL
// window, and window contexts are SDL contexts made to share with it.
#include <cstdint>

struct SDL_Window;
struct GLContextHandle;

enum GLContextSwitchFlags
{
    // Leave the device alone: neither disable its textures before nor invalidate it after.
    kGLContextKeepDevice = 1,
    // Skip the glFlush of the context being left.
    kGLContextNoFlush = 2,
};

// What a window context asks for. depthMode: 0 no depth buffer, 1 16 bits, other 24 bits;
// sixteenBit asks for 16-bit colour and depth whatever the depth mode; antiAliasing is the
// sample count (0 none).
struct GLWindowFormat
{
    bool doubleBuffer = true;
    int depthMode = 2;
    bool sixteenBit = false;
    int antiAliasing = 0;
};

// The master context, made on first call; null when none can be made.
GLContextHandle* MasterGraphicsContext();
bool HasMasterGraphicsContext();
void DestroyMasterGraphicsContext();
// When another context is the current one: finish it, make the master current, destroy the
// other context; the master becomes the current context.
void RestoreMasterGraphicsContext();

GLContextHandle* GetCurrentGLContext();
// The context last made current on this thread, whatever the reason (may differ from the
// recorded current context while the master is borrowed).
GLContextHandle* GetActiveGLContext();
// Records the handle as the current context without any GL call.
void SetCurrentGLContextHandle(GLContextHandle* context);
// Makes the context current (GLContextSwitchFlags). Without kGLContextKeepDevice the device's
// textures and programs are switched off in the context left and its state cache is
// invalidated afterwards, since the new context's state is not the cached one.
void SetCurrentGLContext(GLContextHandle* context, int flags);
void ActivateGLContext(GLContextHandle* context);
void RestoreCurrentGLContext();
void PresentGLContext(GLContextHandle* context);
// The driver's answer, or the interval itself for a null handle.
int SetGLContextSwapInterval(GLContextHandle* context, int interval);
// Destroys a context that is not the master and clears the caller's handle; the master
// becomes the recorded current context when this one was it.
void DestroyGLContext(GLContextHandle** context);

// Batch mode (no window, no frames presented): the master is made without a display, over
// a surface of the batch screen's fixed size, so what the cameras draw there can be read back.
const int kBatchScreenWidth = 640;
const int kBatchScreenHeight = 480;
void SetGLContextBatchMode(bool batchMode);
bool GetGLContextBatchMode();
// The SDL display index later windows are made on; an index that no longer exists falls
// back to 0 on first use.
void SetGLContextDisplay(int displayIndex);
int GetGLContextDisplay();

// Looks a GL entry point up by its name (the same type as in GLFunctions.h).
typedef void* (*GLProcLoader)(const char* name);
// The entry-point loader of the context's platform (eglGetProcAddress or SDL's).
GLProcLoader GetGLContextProcLoader(GLContextHandle* context);
// The SDL window behind a context, null for an EGL context.
SDL_Window* GetGLContextWindow(GLContextHandle* context);
bool IsEGLContext(GLContextHandle* context);

// ---- Windows (the windowed player's screen manager calls these) ----

// Sets SDL's GL attributes for the next window made with SDL_WINDOW_OPENGL: a compatibility
// profile, and the colour, depth, double-buffer and sample counts of the format.
void SetSDLGLWindowAttributes(const GLWindowFormat& format);
// Makes an SDL window with SDL_WINDOW_OPENGL added to `sdlWindowFlags`, on the display of
// SetGLContextDisplay. When the window cannot be made with anti-aliasing it is made again
// without, and format.antiAliasing becomes 0. Null on failure (reported).
SDL_Window* CreateSDLGLWindow(const char* title, int width, int height, uint32_t sdlWindowFlags,
                              GLWindowFormat& format);
// The same at a position of SDL's (global coordinates or an SDL_WINDOWPOS_* value).
SDL_Window* CreateSDLGLWindowAt(const char* title, int x, int y, int width, int height, uint32_t sdlWindowFlags,
                                GLWindowFormat& format);
// A context for an SDL window, sharing with the master (made first if needed). A context
// that cannot be made with anti-aliasing is made again without. Null on failure (reported).
// The window stays the caller's; the context does not make itself current.
GLContextHandle* NewWindowGLContext(SDL_Window* window, const GLWindowFormat& format);
