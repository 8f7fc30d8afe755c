/*
 * Maps level indices to data files and scene names, and names back to indices. The scene paths in
 * levels are serialized; the file names are not, so OnAfterLoad derives them by position and must
 * run before GetLevelFileName can return one. Name lookups read levels directly and need no such
 * step.
 */
#include "Runtime/Misc/BuildSettings.h"

#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathUtility.h"
#include "Runtime/Utilities/StringUtility.h"

IMPLEMENT_CLASS(BuildSettings)
IMPLEMENT_OBJECT_SERIALIZE(BuildSettings)

template <class TransferFunction> void BuildSettings::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    TRANSFER(levels);
    TRANSFER(m_Version);
}

BuildSettings::BuildSettings() : m_IsDebugBuild(true), m_Version("1.6.0") {}

void BuildSettings::OnAfterLoad(int mode)
{
    Super::OnAfterLoad(mode);
    m_LevelFileNames = levels;
    if (m_LevelFileNames.empty())
    {
        m_LevelFileNames.push_back("mainData");
        // Keeps both lists the same length, so GetLevelCount reports one level.
        levels.push_back(std::string());
        return;
    }
    m_LevelFileNames[0] = "mainData";
    // Three stored levels give mainData, level0 and level1, so index 2 is level1.
    for (size_t i = 1; i < m_LevelFileNames.size(); i++)
        m_LevelFileNames[i] = FormatToString("level%d", (int)i - 1);
}

std::string BuildSettings::GetLevelFileName(int index) const
{
    if (index < 0 || (size_t)index >= m_LevelFileNames.size())
        return std::string();
    return m_LevelFileNames[(size_t)index];
}

std::string BuildSettings::GetLevelName(int index) const
{
    if (index < 0 || (size_t)index >= levels.size())
        return std::string();
    return RemoveFileExtension(GetFileNameOfPath(levels[(size_t)index]));
}

int BuildSettings::GetLevelIndex(const std::string& name) const
{
    // Each step derives the name afresh from the path, so scenes of the same name in different
    // folders resolve to the lowest index.
    for (size_t i = 0; i < levels.size(); i++)
    {
        if (CompareStringsIgnoreCase(GetLevelName((int)i).c_str(), name.c_str()) == 0)
            return (int)i;
    }
    return -1;
}

int BuildSettings::GetLevelIndexReportingMissing(const std::string& name) const
{
    const int index = GetLevelIndex(name);
    if (index == -1)
    {
        ErrorStringAt(FormatToString("Level %s couldn't be found because it has not been added to the build "
                                     "settings.\nTo add a level to the build settings use the menu File->Build "
                                     "Settings...",
                                     name.c_str()),
                      "Runtime/Misc/BuildSettings", 65);
    }
    return index;
}

// The manager must already exist, since a reference cannot express its absence; code that may run
// without it takes GetBuildSettingsPtr and tests for null.
BuildSettings& GetBuildSettings()
{
    return *static_cast<BuildSettings*>(GetManagerByIndex(ManagerTable::kBuildSettings));
}

BuildSettings* GetBuildSettingsPtr()
{
    return static_cast<BuildSettings*>(GetManagerByIndexIfPresent(ManagerTable::kBuildSettings));
}
