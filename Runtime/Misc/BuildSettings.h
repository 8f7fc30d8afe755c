#pragma once
// The game's levels: the scene paths stored with the game and the data file of each.
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"

class BuildSettings : public GlobalGameManager
{
    DECLARE_OBJECT_CLASS(BuildSettings, GlobalGameManager, 141)
    DECLARE_OBJECT_SERIALIZE()
public:
    BuildSettings();

    // Builds the file-name list: level 0 lives in "mainData", level n in "level<n-1>".
    // Without stored levels there is still level 0, unnamed, in "mainData".
    void OnAfterLoad(int mode) override;

    // "" for an index that names no level.
    std::string GetLevelFileName(int index) const;
    // The stored path's file name without extension; "" for an index that names no level.
    std::string GetLevelName(int index) const;
    // First level whose name matches ignoring case; the name is given without folder or
    // extension. -1 when none matches.
    int GetLevelIndex(const std::string& name) const;
    // The same, reporting a name that matches no level.
    int GetLevelIndexReportingMissing(const std::string& name) const;
    int GetLevelCount() const { return (int)levels.size(); }

    bool GetIsDebugBuild() const { return m_IsDebugBuild; }
    const std::string& GetVersion() const { return m_Version; }
    const std::vector<std::string>& GetLevels() const { return levels; }
    void SetLevels(const std::vector<std::string>& newLevels) { levels = newLevels; }

private:
    std::vector<std::string> levels;
    std::vector<std::string> m_LevelFileNames;
    bool m_IsDebugBuild;
    std::string m_Version;
};

BuildSettings& GetBuildSettings();
BuildSettings* GetBuildSettingsPtr();
