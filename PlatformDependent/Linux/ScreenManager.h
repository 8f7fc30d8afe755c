#pragma once
// The one owner of the player's display state: the display mode, full screen or window,
// the screen size, the player window and the mouse cursor. Everything that touches a display
// goes through a WindowBackend; without one (batch mode, before the shell has chosen a
// backend) nothing touches a display, mode lists are empty and changes of mode fail.
// Main thread only.
#include <string>
#include <vector>

#include "Runtime/Utilities/BasicTypes.h"

// One mode a display offers, as the window system reports it.
struct DisplayModeInfo
{
    int width;
    int height;
    int refreshRate; // 0 when the display does not say
    int bitsPerPixel;
};

// A rectangle in global display coordinates, y downward from the top of the desktop.
struct DisplayRect
{
    int x, y, width, height;
};

// The window system underneath the screen manager: SDL for the player, a fake for tests.
class WindowBackend
{
public:
    virtual ~WindowBackend() = default;

    // The modes the display offers; false when the display has no mode list.
    virtual bool GetDisplayModes(std::vector<DisplayModeInfo>& modes) = 0;
    virtual DisplayModeInfo GetCurrentDisplayMode() = 0;
    virtual DisplayRect GetDisplayBounds() = 0;
    // The display that the modes, the bounds and the player's window are on, by the window
    // system's index; an index it does not know leaves the display as it is.
    virtual void SetDisplay(int index) { (void)index; }

    // Opens the player's one window, full screen in a display mode or as a window at a
    // position; false (with GetLastError saying why) when the window system refuses.
    virtual bool OpenFullScreen(int width, int height, int refreshRate) = 0;
    virtual bool OpenWindow(int x, int y, int width, int height, const std::string& title) = 0;
    virtual void CloseWindow() = 0;
    // The open window's handle for the graphics context (an SDL_Window* for SDL), or null.
    virtual void* GetNativeWindow() = 0;
    // The open window's content rectangle in global coordinates.
    virtual DisplayRect GetWindowFrame() = 0;
    virtual std::string GetLastError() = 0;

    virtual void SetCursorVisible(bool visible) = 0;
    virtual void WarpCursor(float x, float y) = 0;
    // Locked: mouse movement no longer moves the cursor and arrives as relative motion.
    virtual void SetMouseMovesCursor(bool moves) = 0;

    // The graphics context of the player's window. Right before a window opens: where the
    // pixel format it asks for is chosen; right after: its context (false makes that attempt
    // fail, and the window is closed again); before it closes: the context goes. A backend
    // without graphics (tests) leaves its windows without a context.
    virtual void PrepareWindowFormat(bool fullScreen) { (void)fullScreen; }
    virtual bool AttachWindowContext(int width, int height, bool fullScreen)
    {
        (void)width;
        (void)height;
        (void)fullScreen;
        return true;
    }
    virtual void DetachWindowContext() {}
};

class ScreenManager
{
public:
    struct Resolution
    {
        SInt32 width;
        SInt32 height;
        SInt32 refreshRate;
        bool operator==(const Resolution& o) const
        {
            return width == o.width && height == o.height && refreshRate == o.refreshRate;
        }
    };
    typedef void (*ResolutionChangeCallback)();

    ScreenManager();

    // The backend for every later display access; null for none. Not owned.
    void SetBackend(WindowBackend* backend);
    WindowBackend* GetBackend() const { return m_Backend; }
    // The display the player uses from now on (the configuration dialog's choice); its
    // current mode becomes the desktop mode.
    void SetDisplay(int index);

    Resolution GetCurrentDisplayMode() const;
    // The sorted list of modes; each size once. Empty when the display has none (after
    // printing "Display is invalid") or without a backend.
    std::vector<Resolution> GetDisplayModes(int refreshRate) const;

    bool SetResolution(int width, int height, bool fullScreen, int refreshRate);
    bool SetFullscreen(bool fullScreen);
    bool SetupBatchModeScreen();
    void ReleaseWindow();

    void SetShowCursor(bool show);
    void SetLockCursor(bool lock);
    void SetMouseInsideWindow(bool inside) { m_MouseInsideWindow = inside; }
    void SetActive(bool active);
    // The window system changed the window's size (the user or window manager resized it).
    void WindowResized(int width, int height);
    // The player window gained or lost keyboard focus: the active flag follows, and losing
    // focus unlocks the cursor.
    void WindowFocusChanged(bool focused);
    // Per frame: where a locked cursor is held, the centre of the window or of the display.
    void UpdateCursorLockPoint();

    void SetResolutionChangeCallback(ResolutionChangeCallback callback) { m_ResolutionChangeCallback = callback; }
    ResolutionChangeCallback GetResolutionChangeCallback() const { return m_ResolutionChangeCallback; }

    bool IsFullScreen() const { return m_FullScreen; }
    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }
    bool HasWindow() const { return m_HasWindow; }
    bool GetShowCursor() const { return m_ShowCursor; }
    bool IsCursorVisible() const { return m_CursorVisible; }
    bool IsCursorLocked() const { return m_CursorLocked; }
    bool IsActive() const { return m_Active; }
    bool IsMouseInsideWindow() const { return m_MouseInsideWindow; }
    bool GetFlipFrontFace() const { return m_FlipFrontFace; }
    float GetLockPointX() const { return m_LockPoint[0]; }
    float GetLockPointY() const { return m_LockPoint[1]; }
    Resolution GetDesktopMode() const;

private:
    bool AttachContext(int width, int height, int refreshRate, bool fullScreen);
    bool TryMode(int width, int height, int refreshRate, bool fullScreen);
    void Adopt(int width, int height, bool fullScreen);

    WindowBackend* m_Backend;
    ResolutionChangeCallback m_ResolutionChangeCallback;
    bool m_ShowCursor;
    bool m_FlipFrontFace;
    bool m_MouseInsideWindow;
    bool m_CursorVisible;
    bool m_CursorLocked;
    bool m_Active;
    bool m_FullScreen;
    SInt32 m_Width;
    SInt32 m_Height;
    bool m_HasWindow;
    float m_LockPoint[2];
    mutable bool m_DesktopModeKnown;
    mutable Resolution m_DesktopMode;
};

ScreenManager& GetScreenManager();

// Adds a mode to a list with the merge rule: a size already listed takes the requested rate
// when the new mode has it, or (no requested rate) keeps the higher rate; a new size is
// appended.
void AddDisplayMode(std::vector<ScreenManager::Resolution>& modes, const ScreenManager::Resolution& mode,
                    int requestedRefreshRate);
// The index of the mode nearest to a size (sum of the width and height differences; the
// first wins a tie), -1 for an empty list.
int FindNearestDisplayMode(const std::vector<ScreenManager::Resolution>& modes, int width, int height);
// Where the player window opens on a display: centred across, its top edge 50 pixels below
// the display's top unless no more than 60 pixels are spare, then at the top.
void GetPlayerWindowPosition(const DisplayRect& display, int width, int height, int& x, int& y);
