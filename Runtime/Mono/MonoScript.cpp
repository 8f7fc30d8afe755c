#include "Runtime/Mono/MonoScript.h"

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Misc/ResourceManager.h"

// Registered by hand: the registry base is TextAsset, the C++ base NamedObject.
void MonoScript::RegisterClass()
{
    Object::RegisterBaseClassIfNeeded(ClassID_TextAsset);
    Object::DefineClassType(
        kClassID, ClassID_TextAsset, "MonoScript", typeid(MonoScript*).name(), (int)sizeof(MonoScript),
        []() -> Object* { return new MonoScript(); }, false);
}

void MonoScript::Init(const std::string& scriptText, const std::string& className,
                      const std::string& assemblyIdentifier, bool isEditorScript)
{
    m_Script = scriptText;
    m_ClassName = className;
    m_AssemblyIdentifier = assemblyIdentifier;
    m_IsEditorScript = isEditorScript;
    SetDirty();
}

namespace
{
void InitBuiltinScript(Object* object, const std::string& className, const std::string& assemblyIdentifier,
                       bool isEditorScript)
{
    MonoScript* script = dynamic_object_cast<MonoScript>(object);
    if (script == nullptr)
        return;
    script->Init(std::string(), className, assemblyIdentifier, isEditorScript);
    script->SetPathName(className);
}

const int kMonoScriptDeclared =
    (DeclareClassCallbacks(MonoScript::kClassID, &MonoScript::RegisterClass, nullptr, nullptr),
     SetBuiltinScriptInitializer(&InitBuiltinScript), 0);
} // namespace
