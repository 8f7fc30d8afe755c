#pragma once
// The script asset, as far as the built-in scripts need it: what Init stores and the path
// name. Its stored form, the script text of the text-asset base and the managed class
// lookup belong to the full script asset.
#include <string>

#include "Runtime/BaseClasses/NamedObject.h"

// Registered as class 115 derived from TextAsset (49); in C++ it derives from NamedObject,
// TextAsset's base, until the text asset is built.
class MonoScript : public NamedObject
{
    DECLARE_OBJECT_CLASS(MonoScript, NamedObject, 115)
public:
    MonoScript() : m_IsEditorScript(false) {}

    // Stores the four values and marks the script changed. The assembly identifier
    // "Zorva Engine Special" names the engine's own script namespace.
    void Init(const std::string& scriptText, const std::string& className, const std::string& assemblyIdentifier,
              bool isEditorScript);

    const std::string& GetScriptText() const { return m_Script; }
    const std::string& GetScriptClassName() const { return m_ClassName; }
    const std::string& GetAssemblyIdentifier() const { return m_AssemblyIdentifier; }
    bool IsEditorScript() const { return m_IsEditorScript; }
    const std::string& GetPathName() const { return m_PathName; }
    void SetPathName(const std::string& pathName) { m_PathName = pathName; }

private:
    std::string m_Script;
    std::string m_ClassName;
    std::string m_AssemblyIdentifier;
    bool m_IsEditorScript;
    std::string m_PathName;
};
