#pragma once
// The global manager that owns the script domain and the assemblies loaded into it.
#include <set>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Mono/MonoScriptDomain.h"

class MonoScript;

// A time stamp: a 48-bit count of seconds split in two, and the part below one second.
struct DateTime
{
    UInt16 highSeconds = 0;
    UInt16 fraction = 0;
    UInt32 lowSeconds = 0;

    bool operator==(const DateTime& other) const
    {
        return highSeconds == other.highSeconds && fraction == other.fraction && lowSeconds == other.lowSeconds;
    }
};

class MonoManager : public GlobalGameManager, public ScriptAssemblies
{
    DECLARE_OBJECT_CLASS(MonoManager, GlobalGameManager, 116)
public:
    MonoManager();
    ~MonoManager() override;

    // After reading "mainData": loads the engine assembly and the game's assemblies into a
    // fresh script domain.
    void OnAfterLoad(int mode) override;

    // 0 when every requested assembly loaded, else the mask of those that did not; -1 when
    // no script domain could be created or the engine assembly is missing.
    SInt32 ReloadAssemblies(UInt32 mask);

    bool GetHasCompileErrors() const { return m_HasCompileErrors; }
    void SetHasCompileErrors(bool value) { m_HasCompileErrors = value; }
    const DateTime& GetEngineDllModDate() const { return m_EngineDllModDate; }
    std::set<SInt32>& GetScriptInstanceIDs() { return m_Scripts; }

private:
    DateTime m_EngineDllModDate;
    // Instance IDs of every script asset of the game.
    std::set<SInt32> m_Scripts;
    bool m_HasCompileErrors;
};

MonoManager& GetMonoManager();
MonoManager* GetMonoManagerPtr();
