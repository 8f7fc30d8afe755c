#include "Runtime/Misc/PlatformServices.h"

#include "Runtime/Utilities/SeamDefaults.h"

namespace
{
class HeadlessScreen : public PlayerScreen
{
public:
    int GetWidth() const override { return 0; }
    int GetHeight() const override { return 0; }
    bool IsFullScreen() const override { return false; }
    void SetFullScreen(bool) override {}
    bool SetResolution(int, int, bool, int) override { return false; }
    std::vector<ScreenResolution> GetResolutions() const override { return {}; }
    ScreenResolution GetCurrentResolution() const override { return ScreenResolution{0, 0, 0}; }
    bool GetShowCursor() const override { return m_ShowCursor; }
    void SetShowCursor(bool show) override { m_ShowCursor = show; }
    bool IsCursorLocked() const override { return false; }
    void SetLockCursor(bool) override {}

private:
    // Kept so that a script reads back what it set, although no cursor exists here.
    bool m_ShowCursor = true;
};

class NoPreferences : public PlayerPreferences
{
public:
    void SetInt(const std::string&, int) override {}
    int GetInt(const std::string&, int defaultValue) override { return defaultValue; }
    void SetFloat(const std::string&, float) override {}
    float GetFloat(const std::string&, float defaultValue) override { return defaultValue; }
    void SetString(const std::string&, const std::string&) override {}
    std::string GetString(const std::string&, const std::string& defaultValue) override { return defaultValue; }
};

class NoURLHandler : public URLOpening
{
public:
    void OpenURL(const std::string&) override {}
};

class UnknownMachine : public MachineInfo
{
public:
    std::string GetOperatingSystem() const override { return std::string(); }
    std::string GetProcessorType() const override { return std::string(); }
    // One, not zero: the code asking is itself running on a processor.
    int GetProcessorCount() const override { return 1; }
    int GetSystemMemoryMB() const override { return 0; }
};

class NoBundle : public ApplicationPaths
{
public:
    std::string GetBundlePath() const override { return std::string(); }
};

// Text set here can be read back within the process but never reaches the system's clipboard.
class ProcessClipboard : public Clipboard
{
public:
    std::string GetText() override { return m_Text; }
    void SetText(const std::string& text) override { m_Text = text; }

private:
    std::string m_Text;
};
} // namespace

PlatformServices GetDefaultPlatformServices()
{
    // Function-local statics are built on the first call and live until the process ends, so the
    // pointers in every returned copy stay valid and callers must not delete them.
    static HeadlessScreen screen;
    static NoPreferences preferences;
    static NoURLHandler urlOpening;
    static UnknownMachine machine;
    static NoBundle paths;
    static ProcessClipboard clipboard;
    // Filled by position: the order must match the entries of ZORVA_PLATFORM_SERVICES.
    return PlatformServices{&screen, &preferences, &urlOpening, &machine, &paths, &clipboard};
}

ZORVA_SEAM_STORAGE(PlatformServices)
