// The script calls of ZorvaEngine.Application and ZorvaEngine.PlayerPrefs (registered from
// the internal-call table).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/CaptureScreenshot.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/LevelLoad.h"
#include "Runtime/Misc/PlatformServices.h"
#include "Runtime/Export/Generated/BindingHandlers.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathUtility.h"

// The platform value of the desktop stand-alone player.
static const int kStandalonePlatform = 1;

int Application_get_loadedLevel()
{
    return PlayerGetLoadedLevel();
}

MonoString* Application_get_loadedLevelName()
{
    return StringToManaged(PlayerGetLoadedLevelName());
}

int Application_get_levelCount()
{
    return PlayerGetLevelCount();
}

// The answer is a constant, so scripts get the same zero before, during and after a level load.
int Application_get_streamedBytes()
{
    return 0;
}

ScriptingBool Application_get_isPlaying()
{
    return IsPlayModeActive();
}

// A constant, unlike isPlaying, which asks for the current play state on every call.
ScriptingBool Application_get_isPlayer()
{
    return true;
}

int Application_get_platform()
{
    return kStandalonePlatform;
}

MonoString* Application_get_dataPath()
{
    return StringToManaged(JoinPath(GetPlatformServices().paths->GetBundlePath(), "Contents"));
}

MonoString* Application_get_zorvaVersion()
{
    return StringToManaged("2.0.2f2");
}

void Application_Quit()
{
    // Quitting is only a request kept as a flag on the input manager, so this returns to the
    // script normally. CancelQuit clears the same flag, so the later of the two calls wins.
    // Without an input manager the request is dropped.
    if (InputManager* input = GetInputManager())
        input->SetShouldQuit(true);
}

void Application_CancelQuit()
{
    if (InputManager* input = GetInputManager())
        input->SetShouldQuit(false);
}

void Application_LoadLevel(int index)
{
    PlayerLoadLevelByIndex(index);
}

void Application_LoadLevelName(MonoString* name)
{
    PlayerLoadLevelByName(ManagedStringToString(name));
}

float Application_GetStreamProgressForLevel(int index)
{
    return PlayerGetStreamProgressForLevel(index);
}

ScriptingBool Application_CanStreamedLevelBeLoaded(int index)
{
    // Valid indices run from 0 to the count less one: with 3 levels, 0 and 2 pass while -1 and 3
    // fail. With no levels every index fails. Only the range is tested, not the progress reported
    // above.
    return index >= 0 && index < PlayerGetLevelCount();
}

float Application_GetStreamProgressForLevelByName(MonoString* levelName)
{
    return PlayerGetStreamProgressForLevel(ManagedStringToString(levelName));
}

ScriptingBool Application_CanStreamedLevelBeLoadedByName(MonoString* levelName)
{
    BuildSettings* build = GetBuildSettingsPtr();
    // The null test has to come first, since the lookup runs on the build settings. A result of -1
    // stands for a name that is not in the level list.
    return build != nullptr && build->GetLevelIndexReportingMissing(ManagedStringToString(levelName)) != -1;
}

ScriptingBool Application_get_runInBackground()
{
    PlayerSettings* settings = GetPlayerSettingsPtr();
    // Missing settings read as false, and the setter below silently ignores the value in the same
    // case.
    return settings != nullptr && settings->runInBackground;
}

void Application_set_runInBackground(ScriptingBool value)
{
    if (PlayerSettings* settings = GetPlayerSettingsPtr())
        settings->SetRunInBackground(value != 0);
}

// The hosting page's values: a stand-alone player has no page.
MonoString* Application_get_srcValue()
{
    return StringToManaged(std::string());
}

MonoString* Application_get_absoluteURL()
{
    return StringToManaged(std::string());
}

void Application_DontDestroyOnLoad(MonoObject* target)
{
    // Forwards to the Object handler, which resolves the target without raising, so a null target
    // is ignored.
    Object_DontDestroyOnLoad(target);
}

// The name comes from a script: it is confined to the data folder, and refused otherwise.
void Application_Internal_CaptureScreenshot(MonoString* filename)
{
    SetPendingScriptScreenshotPath(ManagedStringToString(filename));
}

// The platform's handler decides which addresses it passes on (on Linux only web and mail
// addresses, and never through a shell).
void Application_OpenURL(MonoString* url)
{
    GetPlatformServices().urlOpening->OpenURL(ManagedStringToString(url));
}

void Application_Internal_ExternalCall(MonoString* script)
{
    // The text needs a named string because the format call reads it through c_str(). It is passed
    // as an argument and not as the format, so a percent sign in the script stays literal. Here
    // the text is only logged.
    const std::string text = ManagedStringToString(script);
    ReportLogEntry(FormatToString("External Call: %s", text.c_str()).c_str(), 0, "Runtime/Export/Generated/BaseClass",
                   1284, kLogPlain);
}

// A test hook that ends or damages the player on purpose.
void Application_CommitSuicide(int mode)
{
    // Mode 0 prints, mode 1 logs a fatal entry and mode 2 aborts the process; any other value does
    // nothing.
    if (mode == 0)
    {
        // Prints the message and leaves the process running: dereferencing null on purpose
        // would be undefined behaviour.
        printf("Committing suicide -- Intentionally Dereferencing NULL pointer\n");
        // Standard output may be buffered, so without the flush the message could stay unseen
        // while the process runs on.
        fflush(stdout);
    }
    else if (mode == 1)
        ReportLogEntry("Intentionally caused fatal error", 0, "Runtime/Export/Generated/BaseClass", 1313, kLogFatal);
    else if (mode == 2)
        abort();
}

void PlayerPrefs_SetInt(MonoString* key, int value)
{
    GetPlatformServices().preferences->SetInt(ManagedStringToString(key), value);
}

int PlayerPrefs_GetInt(MonoString* key, int defaultValue)
{
    // The default travels with the key, so the preference store makes the choice between a stored
    // value and the default, not this handler.
    return GetPlatformServices().preferences->GetInt(ManagedStringToString(key), defaultValue);
}

void PlayerPrefs_SetFloat(MonoString* key, float value)
{
    GetPlatformServices().preferences->SetFloat(ManagedStringToString(key), value);
}

float PlayerPrefs_GetFloat(MonoString* key, float defaultValue)
{
    return GetPlatformServices().preferences->GetFloat(ManagedStringToString(key), defaultValue);
}

void PlayerPrefs_SetString(MonoString* key, MonoString* value)
{
    GetPlatformServices().preferences->SetString(ManagedStringToString(key), ManagedStringToString(value));
}

MonoString* PlayerPrefs_GetString(MonoString* key, MonoString* defaultValue)
{
    // Key and default are both turned into native strings for the call, and the answer is
    // converted back for the script.
    return StringToManaged(
        GetPlatformServices().preferences->GetString(ManagedStringToString(key), ManagedStringToString(defaultValue)));
}

