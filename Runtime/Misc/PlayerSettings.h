#pragma once
// The game's identity and start-up presentation: company and product name, the screen
// size and mode the screen-selection dialog offers, and whether the player keeps running
// in the background. Users read the fields directly.
#include <string>

#include "Runtime/BaseClasses/GameManager.h"

class PlayerSettings : public GlobalGameManager
{
    DECLARE_OBJECT_CLASS(PlayerSettings, GlobalGameManager, 129)
    DECLARE_OBJECT_SERIALIZE()
public:
    // The product name defaults to the data folder's last component: set the data folder
    // before creating the settings.
    PlayerSettings();

    void OnAfterLoad(int mode) override;
    void ValidateAfterLoad() override;

    // The script setter: stores the value and marks the settings changed.
    void SetRunInBackground(bool value);

    std::string companyName;
    std::string productName;
    int defaultScreenWidth;
    int defaultScreenHeight;
    int defaultWebScreenWidth;
    int defaultWebScreenHeight;
    bool defaultIsFullScreen;
    // 0: never shown; 1: shown at every start; other values: shown while alt is held.
    int displayResolutionDialog;
    bool useAlphaInDashboard;
    bool runInBackground;
    bool captureSingleScreen;
    int firstStreamedLevelWithResources;
    int zorvaRebuildLibraryVersion;
    int zorvaForwardCompatibleVersion;
    int zorvaStandardAssetsVersion;

    // Not stored; nothing in the player assigns them.
    std::string absoluteURL;
    std::string srcValue;

private:
    void ApplyNameDefaults();
};

PlayerSettings& GetPlayerSettings();
PlayerSettings* GetPlayerSettingsPtr();
