#pragma once
// The global manager that owns the script domain and the assemblies loaded into it.
#include <set>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Mono/MonoScriptDomain.h"
#include "Runtime/Serialize/SerializationMacros.h"

// A time stamp: a 48-bit count of seconds split in two, and the part below one second.
struct DateTime
{
    UInt16 highSeconds = 0;
    UInt16 fraction = 0;
    UInt32 lowSeconds = 0;

    DECLARE_SERIALIZE(DateTime)

    bool operator==(const DateTime& other) const
    {
        return highSeconds == other.highSeconds && fraction == other.fraction && lowSeconds == other.lowSeconds;
    }
};

// A reference to a MonoScript asset, held as its instance ID and stored as
// "PPtr<MonoScript>".
struct MonoScriptRef
{
    SInt32 instanceID = 0;
    bool operator<(const MonoScriptRef& other) const { return instanceID < other.instanceID; }
    bool operator==(const MonoScriptRef& other) const { return instanceID == other.instanceID; }
};

class MonoManager : public GlobalGameManager, public ScriptAssemblies
{
    DECLARE_OBJECT_CLASS(MonoManager, GlobalGameManager, 116)
    DECLARE_OBJECT_SERIALIZE()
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
    void SetEngineDllModDate(const DateTime& date) { m_EngineDllModDate = date; }
    std::set<MonoScriptRef>& GetScripts() { return m_Scripts; }

private:
    DateTime m_EngineDllModDate;
    // Instance IDs of every script asset of the game.
    std::set<MonoScriptRef> m_Scripts;
    bool m_HasCompileErrors;
};

MonoManager& GetMonoManager();
MonoManager* GetMonoManagerPtr();
