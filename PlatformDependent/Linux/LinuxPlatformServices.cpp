/*
 * Connects the engine's platform interfaces to the Linux modules. The adapter classes forward
 * their calls to the screen manager, the preferences and free functions, and
 * GetLinuxPlatformServices hands out pointers to one static object of each class. The clipboard
 * alone holds state: a text kept in the process for when the desktop's clipboard is not in use.
 */
#include "PlatformDependent/Linux/LinuxPlatformServices.h"

#include <SDL.h>

#include "PlatformDependent/Linux/OpenURL.h"
#include "PlatformDependent/Linux/PlatformPaths.h"
#include "PlatformDependent/Linux/PlayerPrefs.h"
#include "PlatformDependent/Linux/ScreenManager.h"
#include "PlatformDependent/Linux/SystemInfo.h"

namespace
{
// Both mode queries below go through this conversion, so a field added to the engine's type has to
// be filled in here.
ScreenResolution ToScreenResolution(const ScreenManager::Resolution& mode)
{
    return ScreenResolution{mode.width, mode.height, mode.refreshRate};
}

class ScreenManagerScreen : public PlayerScreen
{
public:
    int GetWidth() const override { return GetScreenManager().GetWidth(); }
    int GetHeight() const override { return GetScreenManager().GetHeight(); }
    bool IsFullScreen() const override { return GetScreenManager().IsFullScreen(); }
    void SetFullScreen(bool fullScreen) override { GetScreenManager().SetFullscreen(fullScreen); }
    bool SetResolution(int width, int height, bool fullScreen, int preferredRefreshRate) override
    {
        return GetScreenManager().SetResolution(width, height, fullScreen, preferredRefreshRate);
    }
    std::vector<ScreenResolution> GetResolutions() const override
    {
        std::vector<ScreenResolution> result;
        // The modes keep the order in which the screen manager lists them.
        for (const ScreenManager::Resolution& mode : GetScreenManager().GetDisplayModes(0))
            result.push_back(ToScreenResolution(mode));
        return result;
    }
    ScreenResolution GetCurrentResolution() const override
    {
        return ToScreenResolution(GetScreenManager().GetCurrentDisplayMode());
    }
    bool GetShowCursor() const override { return GetScreenManager().GetShowCursor(); }
    void SetShowCursor(bool show) override { GetScreenManager().SetShowCursor(show); }
    bool IsCursorLocked() const override { return GetScreenManager().IsCursorLocked(); }
    void SetLockCursor(bool lock) override { GetScreenManager().SetLockCursor(lock); }
};

// Nothing is cached here: each read and write goes straight to PlayerPrefs, which also decides
// when the default value applies.
class PreferencesFile : public PlayerPreferences
{
public:
    void SetInt(const std::string& key, int value) override { PlayerPrefs::SetInt(key, value); }
    int GetInt(const std::string& key, int defaultValue) override { return PlayerPrefs::GetInt(key, defaultValue); }
    void SetFloat(const std::string& key, float value) override { PlayerPrefs::SetFloat(key, value); }
    float GetFloat(const std::string& key, float defaultValue) override
    {
        return PlayerPrefs::GetFloat(key, defaultValue);
    }
    void SetString(const std::string& key, const std::string& value) override { PlayerPrefs::SetString(key, value); }
    std::string GetString(const std::string& key, const std::string& defaultValue) override
    {
        return PlayerPrefs::GetString(key, defaultValue);
    }
};

class DesktopURLOpening : public URLOpening
{
public:
    // The leading :: picks the free function. Without it the name would find this method, which
    // would call itself without end.
    void OpenURL(const std::string& url) override { ::OpenURL(url); }
};

class LinuxMachine : public MachineInfo
{
public:
    std::string GetOperatingSystem() const override { return GetOperatingSystemString(); }
    std::string GetProcessorType() const override { return GetProcessorTypeString(); }
    // Qualified for the same reason as OpenURL above: the bare name is this method.
    int GetProcessorCount() const override { return ::GetProcessorCount(); }
    int GetSystemMemoryMB() const override { return GetPhysicalMemoryMB(); }
};

class BundlePaths : public ApplicationPaths
{
public:
    std::string GetBundlePath() const override { return GetApplicationBundlePath(); }
};
// The desktop's clipboard while the window system runs; before it (and in batch mode, which
// never starts it) the process keeps the text itself.
class DesktopClipboard : public Clipboard
{
public:
    std::string GetText() override
    {
        // Asked on each call, so reads move to the desktop's clipboard as soon as video is
        // running. A text stored before that is not carried over.
        if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
            return m_Text;
        char* text = SDL_GetClipboardText();
        // SDL allocated this text, so it is copied before SDL_free releases it. A null result
        // reads as an empty text.
        std::string result = text != nullptr ? text : "";
        SDL_free(text);
        return result;
    }
    void SetText(const std::string& text) override
    {
        if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
            m_Text = text;
        // The bytes of the text only: no terminating zero is put on the clipboard with them.
        else if (SDL_SetClipboardText(text.c_str()) != 0)
            m_Text = text;
    }

private:
    std::string m_Text;
};
} // namespace

PlatformServices GetLinuxPlatformServices()
{
    // Function statics live until the process ends, so the pointers stay valid for whoever keeps a
    // copy of the table, and repeated calls give the same six objects.
    static ScreenManagerScreen screen;
    static PreferencesFile preferences;
    static DesktopURLOpening urlOpening;
    static LinuxMachine machine;
    static BundlePaths paths;
    static DesktopClipboard clipboard;
    // Filled by position: the pointers must stand in the order of the members of PlatformServices.
    return PlatformServices{&screen, &preferences, &urlOpening, &machine, &paths, &clipboard};
}
