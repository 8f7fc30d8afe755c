#include "PlatformDependent/Linux/SDLWindowBackend.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <atomic>
#include <cstdio>
#include <unistd.h>

#include "Runtime/GfxDevice/GLContext.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/QualitySettings.h"

namespace
{
// The X display of the player's windows once one is open; null before.
Display* gWatchedDisplay = nullptr;
std::atomic<bool> gDisplayLost{false};

// Xlib calls this when the connection breaks and, by default, exits the process from inside
// the call that failed: static destructors then wait on the dead display for ever. The
// watched display is marked lost instead, and Xlib's call returns; every later request on
// it fails at once.
int OnDisplayConnectionBroken(Display* display)
{
    if (display != gWatchedDisplay)
    {
        // No game to quit yet (or a display that is not the player's): nothing to save.
        fprintf(stdout, "The connection to the display was lost.\n");
        fflush(stdout);
        _exit(1);
    }
    gDisplayLost = true;
    return 0;
}

void KeepRunningAfterBrokenConnection(Display*, void*)
{
}

void WatchDisplayOf(SDL_Window* window)
{
    if (gWatchedDisplay != nullptr)
        return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return;
    gWatchedDisplay = info.info.x11.display;
    XSetIOErrorExitHandler(gWatchedDisplay, &KeepRunningAfterBrokenConnection, nullptr);
}

DisplayModeInfo ToInfo(const SDL_DisplayMode& m)
{
    // The 32-bit modes are those with four bytes a pixel (SDL names them by the 24 bits
    // of colour they use).
    const int bits = SDL_BYTESPERPIXEL(m.format) == 4 ? 32 : (int)SDL_BITSPERPIXEL(m.format);
    return DisplayModeInfo{m.w, m.h, m.refresh_rate, bits};
}
} // namespace

SDLWindowBackend::SDLWindowBackend(int displayIndex) : m_Display(displayIndex), m_Window(nullptr), m_VideoStarted(false)
{
}

SDLWindowBackend::~SDLWindowBackend()
{
    CloseWindow();
    if (m_VideoStarted && !gDisplayLost)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool SDLWindowBackend::Initialize()
{
    if (m_VideoStarted)
        return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    {
        m_Error = SDL_GetError();
        return false;
    }
    m_VideoStarted = true;
    // After SDL's video start, which may set a handler of its own.
    XSetIOErrorHandler(&OnDisplayConnectionBroken);
    if (m_Display < 0 || m_Display >= SDL_GetNumVideoDisplays())
        m_Display = 0;
    return true;
}

bool SDLWindowBackend::GetDisplayModes(std::vector<DisplayModeInfo>& modes)
{
    modes.clear();
    if (!m_VideoStarted)
        return false;
    const int count = SDL_GetNumDisplayModes(m_Display);
    if (count < 0)
        return false;
    for (int i = 0; i < count; i++)
    {
        SDL_DisplayMode m;
        if (SDL_GetDisplayMode(m_Display, i, &m) == 0)
            modes.push_back(ToInfo(m));
    }
    return true;
}

DisplayModeInfo SDLWindowBackend::GetCurrentDisplayMode()
{
    SDL_DisplayMode m;
    if (!m_VideoStarted || SDL_GetDesktopDisplayMode(m_Display, &m) != 0)
        return DisplayModeInfo{0, 0, 0, 0};
    return ToInfo(m);
}

void SDLWindowBackend::SetDisplay(int index)
{
    if (m_VideoStarted && index >= 0 && index < SDL_GetNumVideoDisplays())
        m_Display = index;
}

DisplayRect SDLWindowBackend::GetDisplayBounds()
{
    SDL_Rect r{0, 0, 0, 0};
    if (m_VideoStarted)
        SDL_GetDisplayBounds(m_Display, &r);
    return DisplayRect{r.x, r.y, r.w, r.h};
}

bool SDLWindowBackend::OpenFullScreen(int width, int height, int refreshRate)
{
    CloseWindow();
    if (!m_VideoStarted)
    {
        m_Error = "the video subsystem is not running";
        return false;
    }
    m_Window = CreateWindow("", SDL_WINDOWPOS_UNDEFINED_DISPLAY(m_Display), SDL_WINDOWPOS_UNDEFINED_DISPLAY(m_Display),
                            width, height, SDL_WINDOW_HIDDEN);
    if (m_Window == nullptr)
    {
        m_Error = SDL_GetError();
        return false;
    }
    SDL_DisplayMode mode{};
    mode.w = width;
    mode.h = height;
    mode.refresh_rate = refreshRate;
    if (SDL_SetWindowDisplayMode(m_Window, &mode) != 0 || SDL_SetWindowFullscreen(m_Window, SDL_WINDOW_FULLSCREEN) != 0)
    {
        m_Error = SDL_GetError();
        CloseWindow();
        return false;
    }
    SDL_ShowWindow(m_Window);
    SDL_RaiseWindow(m_Window);
    return true;
}

bool SDLWindowBackend::OpenWindow(int x, int y, int width, int height, const std::string& title)
{
    CloseWindow();
    if (!m_VideoStarted)
    {
        m_Error = "the video subsystem is not running";
        return false;
    }
    m_Window = CreateWindow(title.c_str(), x, y, width, height, SDL_WINDOW_SHOWN);
    if (m_Window == nullptr)
    {
        m_Error = SDL_GetError();
        return false;
    }
    SDL_RaiseWindow(m_Window);
    return true;
}

SDL_Window* SDLWindowBackend::CreateWindow(const char* title, int x, int y, int width, int height, unsigned flags)
{
    SDL_Window* window = CreateSDLGLWindowAt(title, x, y, width, height, flags, m_Format);
    if (window == nullptr)
        m_Error = SDL_GetError();
    else
        WatchDisplayOf(window);
    return window;
}

void SDLWindowBackend::CloseWindow()
{
    if (m_Window == nullptr)
        return;
    // Destroying a shown window waits for the server's unmap notice, which a lost display
    // never sends.
    if (!gDisplayLost)
        SDL_DestroyWindow(m_Window);
    m_Window = nullptr;
}

DisplayRect SDLWindowBackend::GetWindowFrame()
{
    if (m_Window == nullptr)
        return GetDisplayBounds();
    DisplayRect r{0, 0, 0, 0};
    SDL_GetWindowPosition(m_Window, &r.x, &r.y);
    SDL_GetWindowSize(m_Window, &r.width, &r.height);
    return r;
}

std::string SDLWindowBackend::GetLastError()
{
    return m_Error;
}

void SDLWindowBackend::SetCursorVisible(bool visible)
{
    if (m_VideoStarted)
        SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

void SDLWindowBackend::WarpCursor(float x, float y)
{
    if (m_VideoStarted)
        SDL_WarpMouseGlobal((int)x, (int)y);
}

void SDLWindowBackend::SetMouseMovesCursor(bool moves)
{
    if (m_VideoStarted)
        SDL_SetRelativeMouseMode(moves ? SDL_FALSE : SDL_TRUE);
}

namespace
{
// Read from the current quality level each time a window opens.
const QualitySetting* CurrentQualityLevel()
{
    QualitySettings* settings = GetQualitySettings();
    return settings != nullptr ? &settings->GetCurrent() : nullptr;
}
} // namespace

void SDLWindowBackend::PrepareWindowFormat(bool)
{
    const QualitySetting* level = CurrentQualityLevel();
    GLWindowFormat format;
    format.antiAliasing = level != nullptr ? level->antiAliasing : 0;
    SetWindowFormat(format);
}

bool SDLWindowBackend::AttachWindowContext(int width, int height, bool)
{
    // The format the window was made with: without anti-aliasing when it had to be.
    GLContextHandle* context = NewWindowGLContext(m_Window, m_Format);
    if (context == nullptr)
        return false;
    const QualitySetting* level = CurrentQualityLevel();
    SetGLContextSwapInterval(context, level != nullptr && level->syncToVBL ? 1 : 0);
    // The previous window's context went with its window (detach); this only leaves a
    // context that was never detached.
    RestoreMasterGraphicsContext();
    ActivateGLContext(context);
    SetCurrentGLContextHandle(context);
    if (GfxDevice* device = GetGfxDevice())
    {
        // A new window shows black, not whatever its buffers held, until something draws.
        const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        device->SetViewport(0, 0, width, height);
        device->Clear(true, true, black, 1.0f);
    }
    return true;
}

void SDLWindowBackend::DetachWindowContext()
{
    // The context must go before its window does; the master is current afterwards.
    RestoreMasterGraphicsContext();
}

unsigned SDLWindowBackend::GetWindowID() const
{
    return m_Window != nullptr ? SDL_GetWindowID(m_Window) : 0;
}

unsigned long SDLWindowBackend::GetX11WindowID() const
{
    if (m_Window == nullptr)
        return 0;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(m_Window, &info) || info.subsystem != SDL_SYSWM_X11)
        return 0;
    return (unsigned long)info.info.x11.window;
}

bool IsDisplayLost()
{
    return gDisplayLost;
}

int GetHeldModifierKeys()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return 0;
    char keys[32] = {};
    XQueryKeymap(display, keys);
    struct Key
    {
        KeySym sym;
        int modifier;
    };
    static const Key kModifierKeys[] = {{XK_Shift_L, kHeldShift},     {XK_Shift_R, kHeldShift},
                                        {XK_Control_L, kHeldControl}, {XK_Control_R, kHeldControl},
                                        {XK_Alt_L, kHeldAlt},         {XK_Alt_R, kHeldAlt},
                                        {XK_Super_L, kHeldSuper},     {XK_Super_R, kHeldSuper}};
    int held = 0;
    for (const Key& key : kModifierKeys)
    {
        const KeyCode code = XKeysymToKeycode(display, key.sym);
        if (code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0)
            held |= key.modifier;
    }
    XCloseDisplay(display);
    return held;
}

bool IsAltKeyHeld()
{
    return (GetHeldModifierKeys() & kHeldAlt) != 0;
}
