#include "PlatformDependent/Linux/WindowedServices.h"

#include <memory>

#include "PlatformDependent/Linux/SDLWindowBackend.h"
#include "PlatformDependent/Linux/ScreenManager.h"
#include "Runtime/GfxDevice/GLContext.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/QualitySettings.h"

namespace
{
std::unique_ptr<SDLWindowBackend>& WindowSystem()
{
    static std::unique_ptr<SDLWindowBackend> backend;
    return backend;
}

// Read from the current quality level each time a window opens: a level chosen later
// takes effect with the next change of resolution.
const QualitySetting* CurrentQualityLevel()
{
    QualitySettings* settings = GetQualitySettings();
    return settings != nullptr ? &settings->GetCurrent() : nullptr;
}
} // namespace

void PrepareWindowFormat(bool)
{
    SDLWindowBackend* backend = GetWindowSystem();
    if (backend == nullptr)
        return;
    const QualitySetting* level = CurrentQualityLevel();
    GLWindowFormat format;
    format.antiAliasing = level != nullptr ? level->antiAliasing : 0;
    backend->SetWindowFormat(format);
}

bool AttachWindowContext(void* nativeWindow, int width, int height, bool)
{
    // The format the window was made with: without anti-aliasing when it had to be.
    const SDLWindowBackend* backend = GetWindowSystem();
    const GLWindowFormat format = backend != nullptr ? backend->GetWindowFormat() : GLWindowFormat();
    GLContextHandle* context = NewWindowGLContext(static_cast<SDL_Window*>(nativeWindow), format);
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

void DetachWindowContext(void*)
{
    // The context must go before its window does; the master is current afterwards.
    RestoreMasterGraphicsContext();
}

void WindowSizeChanged(int width, int height)
{
    if (GfxDevice* device = GetGfxDevice())
        device->SetViewport(0, 0, width, height);
}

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

