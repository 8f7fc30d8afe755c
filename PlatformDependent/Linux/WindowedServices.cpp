/*
 * Keeps the one SDL window backend in a function-local static that owns it; StartWindowSystem
 * lends its raw pointer to the screen manager, and GetWindowSystem hands out the same pointer.
 */
#include "PlatformDependent/Linux/WindowedServices.h"

#include <memory>

#include "PlatformDependent/Linux/SDLWindowBackend.h"
#include "PlatformDependent/Linux/ScreenManager.h"

namespace
{
std::unique_ptr<SDLWindowBackend>& WindowSystem()
{
    static std::unique_ptr<SDLWindowBackend> backend;
    return backend;
}
} // namespace

void GetPlayerWindowRect(float& x, float& y, float& width, float& height)
{
    const ScreenManager& screen = GetScreenManager();
    x = 0.0f;
    y = 0.0f;
    width = static_cast<float>(screen.HasWindow() ? screen.GetWidth() : 0);
    height = static_cast<float>(screen.HasWindow() ? screen.GetHeight() : 0);
}

bool StartWindowSystem(std::string& error)
{
    std::unique_ptr<SDLWindowBackend>& backend = WindowSystem();
    if (!backend)
        backend = std::make_unique<SDLWindowBackend>(0);
    // A backend whose start failed is kept, so a later call tries Initialize again on the same
    // object.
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
