#pragma once
// "ScriptPass": a pass handed over to a game script. Applying it, its support test and the
// visibility notifications of the drawn object call methods ("OnApply", "OnCleanup",
// "OnIsSupported", "OnBecameVisible", "OnBecameInvisible") of a script object the pass creates
// from its script class and owns. Before each call the script's first two fields receive the
// material being drawn and the renderer being drawn: the class declares a Material field and
// then a Renderer field before any other. The script runtime is reached through PassScriptCalls.
// Main thread only.
#include <string>

#include "Runtime/Shaders/Pass.h"
#include "Runtime/Utilities/BasicTypes.h"

class Object;

namespace Lumacraft
{
class ScriptPass : public Pass
{
public:
    explicit ScriptPass(const ShaderState& state) : Pass(state) {}
    // Destroys the script object.
    ~ScriptPass() override;

    // Installs the clean-up step (which calls "OnCleanup"), then "OnApply"; the pass's own render
    // state is never applied.
    bool Apply() override;
    bool WantsVisibilityNotifications() const override { return true; }
    void OnBecameVisible() override;
    void OnBecameInvisible() override;
    // "OnIsSupported"; a class without it is supported.
    bool Prepare() override;
    Pass* Clone() const override;

    // Calls a method of the script object without arguments: true only for a returned true;
    // resultWhenMissing when the class has no such method; false when there is no script object.
    bool CallScript(const char* method, bool resultWhenMissing, bool passRenderer);
    // Makes the script object when missing (retried at every call after a failure) and fills its
    // two engine fields; false when there is no object or its fields cannot take the values.
    bool PrepareScript(bool passRenderer);

    void SetScriptName(const std::string& name) { m_ScriptName = name; }
    const std::string& GetScriptName() const { return m_ScriptName; }
    // Null until made (or once destroyed elsewhere).
    Object* GetScriptObject() const;

private:
    std::string m_ScriptName;
    // By instance ID: a script object destroyed by other means is simply made again.
    SInt32 m_ScriptObject = 0;
    // The field refusal is logged once per pass, not at every draw.
    bool m_ReportedFields = false;
};

// The script pass whose clean-up is pending, null when none.
ScriptPass* GetPendingScriptPass();
} // namespace Lumacraft
