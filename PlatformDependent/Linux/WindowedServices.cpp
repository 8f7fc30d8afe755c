#include "PlatformDependent/Linux/WindowedServices.h"

#include <memory>

#include "PlatformDependent/Linux/PlatformInput.h"
#include "PlatformDependent/Linux/SDLWindowBackend.h"
#include "PlatformDependent/Linux/ScreenManager.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/PlayerLoopServices.h"

namespace
{
std::unique_ptr<SDLWindowBackend>& WindowSystem()
{
    static std::unique_ptr<SDLWindowBackend> backend;
    return backend;
}

void ScreenSize(int& width, int& height)
{
    width = GetScreenManager().GetWidth();
    height = GetScreenManager().GetHeight();
}
bool CursorShowRequest()
{
    return GetScreenManager().GetShowCursor();
}
void MouseInsideWindow(bool inside)
{
    GetScreenManager().SetMouseInsideWindow(inside);
}
void ShowCursor(bool show)
{
    GetScreenManager().SetShowCursor(show);
}
void LockCursor(bool lock)
{
    GetScreenManager().SetLockCursor(lock);
}
void ApplicationActive(bool active)
{
    GetScreenManager().SetActive(active);
}
bool Resolution(int width, int height, bool fullScreen, int refreshRate)
{
    return GetScreenManager().SetResolution(width, height, fullScreen, refreshRate);
}
bool BatchModeScreen()
{
    return GetScreenManager().SetupBatchModeScreen();
}
} // namespace

bool StartWindowSystem(std::string& error)
{
    std::unique_ptr<SDLWindowBackend>& backend = WindowSystem();
    if (!backend)
        backend = std::make_unique<SDLWindowBackend>(0);
    if (!backend->Initialize())
    {
        error = backend->GetLastError();
        return false;
    }
    GetScreenManager().SetBackend(backend.get());
    return true;
}

SDLWindowBackend* GetWindowSystem()
{
    return WindowSystem().get();
}

void InstallWindowedServices()
{
    PlayerLoopServices& player = GetPlayerLoopServices();
    player.getScreenSize = &ScreenSize;
    player.getCursorShowRequest = &CursorShowRequest;
    player.setMouseInsideWindow = &MouseInsideWindow;
    player.setShowCursor = &ShowCursor;
    player.setLockCursor = &LockCursor;
    player.setApplicationActive = &ApplicationActive;
    player.setResolution = &Resolution;
    player.setupBatchModeScreen = &BatchModeScreen;
    player.resumePlatformInput = &ResetPlatformInput;
    player.shutdownPlatformInput = &ShutdownPlatformInput;

    EngineServices& engine = GetEngineServices();
    engine.initializePlatformInput = &InitializePlatformInput;
    engine.resetPlatformInput = &ResetPlatformInput;

    SetFocusChangeCallback(&OnPlayerWindowFocus);
}

void OnPlayerWindowFocus(bool focused)
{
    ScreenManager& screen = GetScreenManager();
    screen.SetActive(focused);
    if (!focused)
        screen.SetLockCursor(false);
}
