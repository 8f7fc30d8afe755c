/*
 * Holds the player's identity and start-up values from construction through loading to use. The
 * constructor fills in working defaults, Transfer maps each stored field to its serialized name,
 * and both load hooks then repair names that came back empty or unusable. The product name depends
 * on the data folder, which has to be set before any of this runs.
 */
#include "Runtime/Misc/PlayerSettings.h"

#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/FileUtilities.h"
#include "Runtime/Utilities/PathUtility.h"

IMPLEMENT_CLASS(PlayerSettings)
IMPLEMENT_OBJECT_SERIALIZE(PlayerSettings)

namespace
{
const char* const kDefaultCompanyName = "YourCompanyName";

// A data folder of "/Games/Racer" gives "Racer". The folder is looked up at each call, so the
// answer follows a later change of it.
std::string DefaultProductName()
{
    return GetLastPathComponent(GetPlayerDataFolder());
}
} // namespace

template <class TransferFunction> void PlayerSettings::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // Has to come before IsCurrentVersion is asked below, since that answer depends on the version
    // declared here.
    transfer.SetVersion(2);
    transfer.Transfer(companyName, "companyName", kDebugPropertyMask);
    transfer.Transfer(productName, "productName", kDebugPropertyMask);
    transfer.Transfer(defaultScreenWidth, "defaultScreenWidth", kDebugPropertyMask);
    transfer.Transfer(defaultScreenHeight, "defaultScreenHeight", kDebugPropertyMask);
    // Settings stored before version 2 keep the web sizes under their older names.
    if (transfer.IsCurrentVersion())
    {
        transfer.Transfer(defaultWebScreenWidth, "defaultWebScreenWidth", kDebugPropertyMask);
        transfer.Transfer(defaultWebScreenHeight, "defaultWebScreenHeight", kDebugPropertyMask);
    }
    else
    {
        // The older names fill the same two fields, so code that uses the web sizes need not know
        // which version was stored.
        transfer.Transfer(defaultWebScreenWidth, "defaultScreenWidthWeb");
        transfer.Transfer(defaultWebScreenHeight, "defaultScreenHeightWeb");
    }
    TRANSFER(defaultIsFullScreen);
    TRANSFER(displayResolutionDialog);
    TRANSFER(useAlphaInDashboard);
    TRANSFER(runInBackground);
    TRANSFER(captureSingleScreen);
    TRANSFER(firstStreamedLevelWithResources);
    transfer.Transfer(zorvaRebuildLibraryVersion, "zorvaRebuildLibraryVersion", kHideInEditorMask);
    transfer.Transfer(zorvaForwardCompatibleVersion, "zorvaForwardCompatibleVersion", kHideInEditorMask);
    transfer.Transfer(zorvaStandardAssetsVersion, "zorvaStandardAssetsVersion", kHideInEditorMask);
}

PlayerSettings::PlayerSettings()
    : companyName(kDefaultCompanyName), productName(DefaultProductName()), defaultScreenWidth(1024),
      defaultScreenHeight(768), defaultWebScreenWidth(600), defaultWebScreenHeight(450), defaultIsFullScreen(false),
      displayResolutionDialog(1), useAlphaInDashboard(false), runInBackground(false), captureSingleScreen(false),
      firstStreamedLevelWithResources(0), zorvaRebuildLibraryVersion(0), zorvaForwardCompatibleVersion(20),
      zorvaStandardAssetsVersion(0)
{
}

// Leaves names the game has set alone, so running it from both load hooks does no harm: the second
// pass finds the names already filled.
void PlayerSettings::ApplyNameDefaults()
{
    if (companyName.empty())
        companyName = kDefaultCompanyName;
    // The name the player itself goes by is no product name: the game's folder names it.
    if (productName.empty() || productName == "ZorvaPlayer")
        productName = DefaultProductName();
}

void PlayerSettings::OnAfterLoad(int mode)
{
    // The base class goes first, so the names are repaired after its own load work.
    Super::OnAfterLoad(mode);
    ApplyNameDefaults();
}

void PlayerSettings::ValidateAfterLoad()
{
    Super::ValidateAfterLoad();
    ApplyNameDefaults();
}

void PlayerSettings::SetRunInBackground(bool value)
{
    runInBackground = value;
    SetDirty();
}

// Dereferences the manager unchecked, so it must exist by now; callers that may run earlier use
// GetPlayerSettingsPtr and test for null.
PlayerSettings& GetPlayerSettings()
{
    return *static_cast<PlayerSettings*>(GetManagerByIndex(ManagerTable::kPlayerSettings));
}

PlayerSettings* GetPlayerSettingsPtr()
{
    return static_cast<PlayerSettings*>(GetManagerByIndexIfPresent(ManagerTable::kPlayerSettings));
}
