/*
 * Keeps the player's screen size, window or full-screen state and cursor state, and changes them
 * through a replaceable backend. A change of resolution releases the old window, lists the
 * display's modes, tries them from the nearest outward, and adopts the first that opens with a
 * working graphics context. Adopting is what updates the stored size, the device viewport and the
 * cameras, so a failed attempt leaves them as they were. Cursor requests are combined with focus,
 * mouse position and full-screen state before they reach the backend.
 */
#include "PlatformDependent/Linux/ScreenManager.h"

#include <algorithm>
#include <cstdlib>

#include "PlatformDependent/Linux/PlatformPaths.h"
#include "PlatformDependent/Linux/PlayerPrefs.h"
#include "Runtime/GfxDevice/GLContext.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
ScreenManager::Resolution ToResolution(const DisplayModeInfo& m)
{
    return ScreenManager::Resolution{m.width, m.height, m.refreshRate};
}

bool IsUsableMode(const DisplayModeInfo& m)
{
    // 32-bit colour only; an unknown mode (some drivers list one of size 0) is no mode.
    return m.bitsPerPixel == 32 && m.width > 0 && m.height > 0;
}

// After every change of the screen size (mode changes, a resized window, batch mode): the
// device draws over the whole new screen, and the cameras map onto it from now on.
void ApplyScreenSize(int width, int height)
{
    // Without a graphics device only the engine's own size notice goes out.
    if (GfxDevice* device = GetGfxDevice())
        device->SetViewport(0, 0, width, height);
    GetEngineServices().screenSizeChanged(width, height);
}
} // namespace

// With 60 requested, a size listed at 144 drops to 60 when its 60 mode arrives, and a later 75
// leaves it there. If the size has no 60 mode, the rate listed first stays. With 0 requested, 60
// followed by 144 gives 144.
void AddDisplayMode(std::vector<ScreenManager::Resolution>& modes, const ScreenManager::Resolution& mode,
                    int requestedRefreshRate)
{
    for (ScreenManager::Resolution& m : modes)
    {
        if (m.width != mode.width || m.height != mode.height)
            continue;
        if (requestedRefreshRate != 0)
        {
            if (mode.refreshRate == requestedRefreshRate)
                m.refreshRate = requestedRefreshRate;
        }
        else
            m.refreshRate = std::max(m.refreshRate, mode.refreshRate);
        return;
    }
    modes.push_back(mode);
}

// For 1280x720, a 1024x768 mode is 256 + 48 = 304 away and 1366x768 is 86 + 48 = 134 away, so the
// second is chosen. In the sorted list from GetDisplayModes a tie goes to the narrower mode.
int FindNearestDisplayMode(const std::vector<ScreenManager::Resolution>& modes, int width, int height)
{
    int best = -1;
    long bestDistance = 0;
    for (size_t i = 0; i < modes.size(); i++)
    {
        const long distance = std::labs((long)modes[i].width - width) + std::labs((long)modes[i].height - height);
        if (best == -1 || distance < bestDistance)
        {
            best = (int)i;
            bestDistance = distance;
        }
    }
    return best;
}

// A 1280x720 window on a 1920x1080 display whose left edge is at 1920 gets x = 1920 + 320 = 2240
// and, with 360 pixels spare, y = 50 below the display's top. A window wider than the display
// starts left of its edge, so that both sides overhang equally.
void GetPlayerWindowPosition(const DisplayRect& display, int width, int height, int& x, int& y)
{
    x = display.x + (int)((display.width - width) * 0.5f);
    const int spare = display.height - height;
    y = display.y + (spare > 60 ? 50 : 0);
}

ScreenManager::ScreenManager()
    : m_Backend(nullptr), m_ResolutionChangeCallback(nullptr), m_ShowCursor(true),
      m_FlipFrontFace(false), m_MouseInsideWindow(false), m_CursorVisible(true), m_CursorLocked(false),
      m_Active(false), m_FullScreen(false), m_Width(0), m_Height(0), m_HasWindow(false), m_LockPoint{0.0f, 0.0f},
      m_DesktopModeKnown(false), m_DesktopMode{0, 0, 0}
{
}

// The desktop mode is read here once, before the player changes any mode. The SDL backend answers
// zeros until its video subsystem runs, so it has to be initialized first. ReleaseWindow acts on
// the current backend, so an open window must be released before switching.
void ScreenManager::SetBackend(WindowBackend* backend)
{
    m_Backend = backend;
    m_DesktopModeKnown = false;
    if (m_Backend != nullptr)
    {
        m_DesktopMode = GetCurrentDisplayMode();
        m_DesktopModeKnown = true;
    }
}

void ScreenManager::SetDisplay(int index)
{
    if (m_Backend == nullptr)
        return;
    m_Backend->SetDisplay(index);
    m_DesktopMode = GetCurrentDisplayMode();
    m_DesktopModeKnown = true;
}

ScreenManager::Resolution ScreenManager::GetDesktopMode() const
{
    return m_DesktopModeKnown ? m_DesktopMode : Resolution{0, 0, 0};
}

ScreenManager::Resolution ScreenManager::GetCurrentDisplayMode() const
{
    if (m_Backend == nullptr)
        return Resolution{0, 0, 0};
    return ToResolution(m_Backend->GetCurrentDisplayMode());
}

std::vector<ScreenManager::Resolution> ScreenManager::GetDisplayModes(int refreshRate) const
{
    std::vector<Resolution> modes;
    if (m_Backend == nullptr)
        return modes;
    std::vector<DisplayModeInfo> available;
    // A display without modes is reported, but asking must never end the process: scripts
    // ask for the list at any time.
    if (!m_Backend->GetDisplayModes(available))
    {
        ConsolePrintf("Display is invalid\n");
        return modes;
    }
    for (const DisplayModeInfo& m : available)
        if (IsUsableMode(m))
            AddDisplayMode(modes, ToResolution(m), refreshRate);
    const DisplayModeInfo current = m_Backend->GetCurrentDisplayMode();
    // The current mode is merged with its own rate as the requested one, so its size ends up with
    // the rate the display runs at now, even if the caller asked for another.
    if (current.width > 0 && current.height > 0)
        AddDisplayMode(modes, ToResolution(current), current.refreshRate);
    std::stable_sort(modes.begin(), modes.end(), [](const Resolution& a, const Resolution& b) {
        return a.width != b.width ? a.width < b.width : a.height < b.height;
    });
    return modes;
}

// Needs a backend, and any earlier window already released. The refresh rate matters only for full
// screen. On failure no window stays open and m_HasWindow remains false.
bool ScreenManager::AttachContext(int width, int height, int refreshRate, bool fullScreen)
{
    // The pixel format is fixed when the window is created, so it must be chosen before either
    // open call.
    m_Backend->PrepareWindowFormat(fullScreen);
    bool opened;
    if (fullScreen)
    {
        ConsolePrintf("Switching to %d, %d, \n", width, height);
        opened = m_Backend->OpenFullScreen(width, height, refreshRate);
    }
    else
    {
        int x = 0, y = 0;
        GetPlayerWindowPosition(m_Backend->GetDisplayBounds(), width, height, x, y);
        opened = m_Backend->OpenWindow(x, y, width, height, GetApplicationName());
    }
    if (!opened)
    {
        ConsolePrintf("%s\n", m_Backend->GetLastError().c_str());
        return false;
    }
    if (!m_Backend->AttachWindowContext(width, height, fullScreen))
    {
        m_Backend->CloseWindow();
        return false;
    }
    m_HasWindow = true;
    return true;
}

// Records a mode that has already opened.
void ScreenManager::Adopt(int width, int height, bool fullScreen)
{
    m_FullScreen = fullScreen;
    m_Width = width;
    m_Height = height;
    m_FlipFrontFace = false;
    ApplyScreenSize(width, height);
    // The cursor rule depends on m_FullScreen, so it is applied again after that changes: going
    // from full screen to a window with the mouse outside brings a hidden cursor back.
    SetShowCursor(m_ShowCursor);
}

// Stores no preferences and does not run the resolution callback; the caller does what it needs of
// these.
bool ScreenManager::TryMode(int width, int height, int refreshRate, bool fullScreen)
{
    if (!AttachContext(width, height, refreshRate, fullScreen))
        return false;
    Adopt(width, height, fullScreen);
    return true;
}

// Returns true only if a new mode was opened, which may differ from the one asked for in size or
// in being full screen. With modes 1280x720 and 1920x1080, a full-screen request for 1920x1080
// tries that, then 1280x720, then a 1920x1080 window.
bool ScreenManager::SetResolution(int width, int height, bool fullScreen, int refreshRate)
{
    if (m_Backend == nullptr)
        return false;
    const bool hadMode = m_HasWindow;
    const bool previousFullScreen = m_FullScreen;
    const int previousWidth = m_Width;
    const int previousHeight = m_Height;

    // Render surfaces are framebuffer objects of the window's context, which goes now.
    GetEngineServices().releaseAllRenderTextures();
    ReleaseWindow();
    std::vector<Resolution> modes = GetDisplayModes(refreshRate);
    bool tryFullScreen = fullScreen;
    for (;;)
    {
        int w = width;
        int h = height;
        int refresh = 0;
        int index = -1;
        if (tryFullScreen)
        {
            index = FindNearestDisplayMode(modes, width, height);
            // Every listed mode has failed: a window of the nearest size is the last try.
            if (index == -1)
            {
                // The failed attempts have emptied the list, so it is read again to find the
                // window's size. If it is still empty, the requested size is used unchanged.
                modes = GetDisplayModes(0);
                index = FindNearestDisplayMode(modes, width, height);
                tryFullScreen = false;
            }
            if (index != -1)
            {
                w = modes[index].width;
                h = modes[index].height;
                refresh = modes[index].refreshRate;
            }
        }

        if (AttachContext(w, h, refresh, tryFullScreen))
        {
            Adopt(w, h, tryFullScreen);
            // The size that opened is stored, not the requested one. This changes the preferences
            // in memory; PlayerPrefs::Synchronize writes them to disk.
            PlayerPrefs::SetInt("Screenmanager Resolution Width", w);
            PlayerPrefs::SetInt("Screenmanager Resolution Height", h);
            PlayerPrefs::SetInt("Screenmanager Is Fullscreen mode", m_FullScreen ? 1 : 0);
            if (m_ResolutionChangeCallback != nullptr)
                m_ResolutionChangeCallback();
            return true;
        }
        if (tryFullScreen)
        {
            ConsolePrintf("Switching to %d x%d failed! Trying second best guess.\n", w, h);
            // Removing the failed mode is what ends the loop: each full-screen pass shortens the
            // list, and the window attempt happens once.
            modes.erase(modes.begin() + index);
            continue;
        }
        ConsolePrintf("Switching to %d x%d failed!\n", w, h);
        break;
    }

    // The player keeps the mode it had rather than end up without a window. The stored
    // preferences keep naming that mode too.
    if (hadMode && TryMode(previousWidth, previousHeight, 0, previousFullScreen))
    {
        // Listeners are told even though the call fails, because the window and its context were
        // recreated.
        if (m_ResolutionChangeCallback != nullptr)
            m_ResolutionChangeCallback();
    }
    return false;
}

bool ScreenManager::SetFullscreen(bool fullScreen)
{
    if (fullScreen == m_FullScreen)
        return fullScreen;
    return SetResolution(m_Width, m_Height, fullScreen, 0);
}

bool ScreenManager::SetupBatchModeScreen()
{
    m_FullScreen = false;
    m_Width = kBatchScreenWidth;
    m_Height = kBatchScreenHeight;
    m_FlipFrontFace = false;
    ApplyScreenSize(m_Width, m_Height);
    if (m_ResolutionChangeCallback != nullptr)
        m_ResolutionChangeCallback();
    return true;
}

void ScreenManager::ReleaseWindow()
{
    if (!m_HasWindow || m_Backend == nullptr)
        return;
    // The context has to go while its window still exists.
    m_Backend->DetachWindowContext();
    m_Backend->CloseWindow();
    m_HasWindow = false;
}

void ScreenManager::WindowFocusChanged(bool focused)
{
    SetActive(focused);
    if (!focused)
        SetLockCursor(false);
}

void ScreenManager::SetShowCursor(bool show)
{
    // The wish is remembered even when it cannot apply yet. SetMouseInsideWindow only stores its
    // flag, so this must be called again for a mouse that enters or leaves to have an effect.
    m_ShowCursor = show;
    // A window never hides the cursor while the mouse is outside it.
    const bool effective = show || (!m_FullScreen && !m_MouseInsideWindow);
    if (effective == m_CursorVisible)
        return;
    if (m_Backend != nullptr)
        m_Backend->SetCursorVisible(effective);
    m_CursorVisible = effective;
}

// A lock asked for while the player is inactive is dropped, not remembered, so it must be
// requested again after focus returns.
void ScreenManager::SetLockCursor(bool lock)
{
    const bool wanted = m_Active && lock;
    if (wanted == m_CursorLocked)
        return;
    m_CursorLocked = wanted;
    if (m_Backend == nullptr)
        return;
    if (wanted)
    {
        // Uses the point from the last UpdateCursorLockPoint, which is 0, 0 until that has run.
        m_Backend->WarpCursor(m_LockPoint[0], m_LockPoint[1]);
        m_Backend->SetCursorVisible(false);
        m_Backend->SetMouseMovesCursor(false);
    }
    else
    {
        m_Backend->SetCursorVisible(true);
        m_Backend->SetMouseMovesCursor(true);
    }
}

void ScreenManager::SetActive(bool active)
{
    m_Active = active;
    if (!active)
        SetLockCursor(false);
}

// Full-screen sizes change only through SetResolution. A report of the size already held is
// ignored, so the cameras are not updated needlessly. The stored preferences and the resolution
// callback are not involved.
void ScreenManager::WindowResized(int width, int height)
{
    if (!m_HasWindow || m_FullScreen || width <= 0 || height <= 0)
        return;
    if (width == m_Width && height == m_Height)
        return;
    m_Width = width;
    m_Height = height;
    ApplyScreenSize(width, height);
}

void ScreenManager::UpdateCursorLockPoint()
{
    if (m_Backend == nullptr)
        return;
    // A 1280x720 window at 320, 50 gives the point 960, 410. A cursor already locked is not moved;
    // the point is used at the next lock.
    const DisplayRect r = m_HasWindow && !m_FullScreen ? m_Backend->GetWindowFrame() : m_Backend->GetDisplayBounds();
    m_LockPoint[0] = r.x + r.width * 0.5f;
    m_LockPoint[1] = r.y + r.height * 0.5f;
}

ScreenManager& GetScreenManager()
{
    // Never destroyed: the quit path and static destructors may still ask for it.
    static ScreenManager* manager = new ScreenManager();
    return *manager;
}
