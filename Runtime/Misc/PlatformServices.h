#pragma once
// The platform services the engine calls from above the platform layer (the script bindings),
// as interfaces. The platform layer (PlatformDependent/Linux) implements them and the player's
// wiring installs its implementations; until then each is the headless stand-in: no screen (no
// modes, every change of size refused), no stored preferences (reads give the caller's default),
// no URL handler, an unknown machine, no application bundle and a clipboard of the process's own.
// Main thread only.
#include <string>
#include <vector>

#include "Runtime/Utilities/BasicTypes.h"
#include "Runtime/Utilities/Seam.h"

// One display mode as scripts see it.
struct ScreenResolution
{
    SInt32 width;
    SInt32 height;
    SInt32 refreshRate;
};

// The player's screen: its size, full screen or window, the display's modes and the cursor.
class PlayerScreen
{
public:
    virtual ~PlayerScreen() = default;
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    virtual bool IsFullScreen() const = 0;
    virtual void SetFullScreen(bool fullScreen) = 0;
    // False when no mode near the size could be set.
    virtual bool SetResolution(int width, int height, bool fullScreen, int preferredRefreshRate) = 0;
    // Each size once, with its highest refresh rate, sorted by width and then height.
    virtual std::vector<ScreenResolution> GetResolutions() const = 0;
    // The display's mode now.
    virtual ScreenResolution GetCurrentResolution() const = 0;
    // What scripts asked for, not what is applied while the application is in the background.
    virtual bool GetShowCursor() const = 0;
    virtual void SetShowCursor(bool show) = 0;
    // The lock actually applied.
    virtual bool IsCursorLocked() const = 0;
    virtual void SetLockCursor(bool lock) = 0;
};

// The user's preferences: values by key, read back as the caller's default when absent.
class PlayerPreferences
{
public:
    virtual ~PlayerPreferences() = default;
    virtual void SetInt(const std::string& key, int value) = 0;
    virtual int GetInt(const std::string& key, int defaultValue) = 0;
    virtual void SetFloat(const std::string& key, float value) = 0;
    virtual float GetFloat(const std::string& key, float defaultValue) = 0;
    virtual void SetString(const std::string& key, const std::string& value) = 0;
    virtual std::string GetString(const std::string& key, const std::string& defaultValue) = 0;
};

// Hands an address from a script to the system's handler; the implementation decides which
// addresses it passes on.
class URLOpening
{
public:
    virtual ~URLOpening() = default;
    virtual void OpenURL(const std::string& url) = 0;
};

// The system's clipboard text (the scripts' systemCopyBuffer). Text only, without a
// terminating zero of its own; "" when the clipboard holds no text.
class Clipboard
{
public:
    virtual ~Clipboard() = default;
    virtual std::string GetText() = 0;
    virtual void SetText(const std::string& text) = 0;
};

// What scripts learn about the machine.
class MachineInfo
{
public:
    virtual ~MachineInfo() = default;
    virtual std::string GetOperatingSystem() const = 0;
    // Empty when the system does not say.
    virtual std::string GetProcessorType() const = 0;
    virtual int GetProcessorCount() const = 0;
    virtual int GetSystemMemoryMB() const = 0;
};

// Where the running game lives.
class ApplicationPaths
{
public:
    virtual ~ApplicationPaths() = default;
    // The application bundle (the folder that holds "Contents"); empty when there is none.
    virtual std::string GetBundlePath() const = 0;
};

// A seam whose entries are interfaces rather than functions (Seam.h): each entry is the
// implementation's type and name. None is ever null.
#define ZORVA_PLATFORM_SERVICES(ENTRY) \
    ENTRY(PlayerScreen*, screen)       \
    ENTRY(PlayerPreferences*, preferences) \
    ENTRY(URLOpening*, urlOpening)     \
    ENTRY(MachineInfo*, machine)       \
    ENTRY(ApplicationPaths*, paths)    \
    ENTRY(Clipboard*, clipboard)

#define ZORVA_PLATFORM_SERVICE_FIELD(Type, name) Type name;
struct PlatformServices
{
    ZORVA_PLATFORM_SERVICES(ZORVA_PLATFORM_SERVICE_FIELD)
};

const PlatformServices& GetPlatformServices();
// The headless stand-ins.
PlatformServices GetDefaultPlatformServices();
ZORVA_SEAM_DECLARE(PlatformServices)
