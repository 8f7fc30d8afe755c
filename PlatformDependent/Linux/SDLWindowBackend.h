#pragma once
// The screen manager's window system over SDL2: one SDL_WINDOW_OPENGL window on the chosen
// display, full screen in a display mode or as a plain window. SDL's video subsystem is
// started on first use; nothing here is touched in batch mode.
#include "PlatformDependent/Linux/ScreenManager.h"
#include "Runtime/GfxDevice/GLContext.h"

struct SDL_Window;

class SDLWindowBackend : public WindowBackend
{
public:
    explicit SDLWindowBackend(int displayIndex = 0);
    ~SDLWindowBackend() override;

    // Starts SDL's video subsystem; false (with the reason in GetLastError) when no video
    // driver works.
    bool Initialize();

    bool GetDisplayModes(std::vector<DisplayModeInfo>& modes) override;
    DisplayModeInfo GetCurrentDisplayMode() override;
    DisplayRect GetDisplayBounds() override;
    void SetDisplay(int index) override;
    bool OpenFullScreen(int width, int height, int refreshRate) override;
    bool OpenWindow(int x, int y, int width, int height, const std::string& title) override;
    void CloseWindow() override;
    void* GetNativeWindow() override { return m_Window; }
    DisplayRect GetWindowFrame() override;
    std::string GetLastError() override;
    void SetCursorVisible(bool visible) override;
    void WarpCursor(float x, float y) override;
    void SetMouseMovesCursor(bool moves) override;

    // Each window asks for the current quality level's anti-aliasing, and its context (which
    // shares the master's objects and becomes the device's current one, cleared to black)
    // waits for the vertical blank when the level syncs; both are read when the window opens,
    // so a level chosen later takes effect with the next change of resolution. The master is
    // current again once a window's context has gone.
    void PrepareWindowFormat(bool fullScreen) override;
    bool AttachWindowContext(int width, int height, bool fullScreen) override;
    void DetachWindowContext() override;

    // The GL pixel format windows opened from now on ask for. A window that cannot have the
    // anti-aliasing asked for is made without; GetWindowFormat then says what it got.
    void SetWindowFormat(const GLWindowFormat& format) { m_Format = format; }
    const GLWindowFormat& GetWindowFormat() const { return m_Format; }

    SDL_Window* GetWindow() const { return m_Window; }
    // The SDL window ID of the open window, 0 without one.
    unsigned GetWindowID() const;
    // The X11 window of the open window; 0 without one or on another video driver.
    unsigned long GetX11WindowID() const;

private:
    SDL_Window* CreateWindow(const char* title, int x, int y, int width, int height, unsigned flags);

    int m_Display;
    GLWindowFormat m_Format;
    SDL_Window* m_Window;
    bool m_VideoStarted;
    std::string m_Error;
};

// Whether the connection to the X server broke while a window was open. From then on the
// display is never waited on (windows are forgotten, not destroyed): the player has only
// to quit. A broken connection before the first window ends the process with status 1.
bool IsDisplayLost();

// The modifier keys held right now (either key of each kind), asked of the X server (no
// window is needed); none without an X display.
enum HeldModifierKey
{
    kHeldShift = 1,
    kHeldControl = 2,
    kHeldAlt = 4,
    kHeldSuper = 8,
};
int GetHeldModifierKeys();
// Whether either Alt key is held right now; false without an X display.
bool IsAltKeyHeld();
