/*
 * Lets a script object take the place of a pass's drawing setup. Apply marks the pass as pending,
 * registers the end-of-pass callback and calls OnApply; the callback later calls OnCleanup on the
 * pending pass. Script calls go through CallScript, which first has PrepareScript create the
 * object if needed and refresh its material and renderer. The actual work on the script side is
 * done by the PassScriptCalls table, whose defaults here run no method.
 */
#include "Runtime/Shaders/ScriptPass.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/PassDrawContext.h"
#include "Runtime/Shaders/PassScriptCalls.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/SeamDefaults.h"

namespace Lumacraft
{
namespace
{
ScriptPass* gPendingScriptPass = nullptr;

void FinishScriptPass()
{
    // Cleared before OnCleanup runs, so the script no longer finds this pass pending.
    ScriptPass* pass = gPendingScriptPass;
    gPendingScriptPass = nullptr;
    if (pass != nullptr)
        pass->CallScript("OnCleanup", false, true);
}

// kNoInstance makes PrepareScript fail without logging, unlike kFieldsRefused.
PassScriptCalls::FieldsResult NoFields(Object&, Object*, Object*)
{
    return PassScriptCalls::kNoInstance;
}

PassScriptCalls::CallResult NoCall(Object&, const char*)
{
    return PassScriptCalls::kReturnedOther;
}
} // namespace

PassScriptCalls GetDefaultPassScriptCalls()
{
    PassScriptCalls table;
    ZORVA_PASS_SCRIPT_CALLS(ZORVA_SEAM_NOTHING)
    table.setEngineFields = &NoFields;
    table.callMethod = &NoCall;
    return table;
}
} // namespace Lumacraft

ZORVA_SEAM_STORAGE_IN(Lumacraft, PassScriptCalls)

namespace Lumacraft
{
ScriptPass* GetPendingScriptPass()
{
    return gPendingScriptPass;
}

// The pass owns its script object and deletes it here. A pending pass also withdraws the callback,
// which would otherwise outlive it.
ScriptPass::~ScriptPass()
{
    if (gPendingScriptPass == this)
    {
        gPendingScriptPass = nullptr;
        SetEndOfPassCallback(nullptr);
    }
    if (Object* script = GetScriptObject())
        UnpersistAndDeleteObject(script);
}

Object* ScriptPass::GetScriptObject() const
{
    return m_ScriptObject != 0 ? ResolveInstanceID(m_ScriptObject) : nullptr;
}

// Fields are set again before each call, since the current material and drawn renderer change
// between calls. False means the script must not be called.
bool ScriptPass::PrepareScript(bool passRenderer)
{
    Object* script = GetScriptObject();
    if (script == nullptr)
    {
        const SInt32 made = GetPassScriptCalls().createScriptObject(m_ScriptName);
        script = made != 0 ? ResolveInstanceID(made) : nullptr;
        if (script == nullptr)
            return false;
        // Stored only once the new ID resolves, so a failed creation is tried again on the next
        // call.
        m_ScriptObject = made;
    }

    Object* material = Zorva::Material::GetCurrentMaterial();
    const PassDrawContext& context = GetPassDrawContext();
    Object* drawn = passRenderer && context.isDrawingObject() ? context.getDrawnRenderer() : nullptr;
    switch (GetPassScriptCalls().setEngineFields(*script, material, drawn))
    {
        case PassScriptCalls::kFieldsSet: return true;
        case PassScriptCalls::kNoInstance: return false;
        case PassScriptCalls::kFieldsRefused: break;
    }
    // The flag limits the message to the first refusal, as this can run for each object drawn.
    if (!m_ReportedFields)
    {
        m_ReportedFields = true;
        ReportLogEntryString(FormatToString("ScriptPass script %s must declare a Material field and then a "
                                            "Renderer field before any other field",
                                            m_ScriptName.c_str()),
                             0, "Runtime/Shaders/ScriptPass", 0, kLogError, script);
    }
    return false;
}

// resultWhenMissing applies only when the script lacks the method; a script that cannot be
// prepared gives false even if it is true.
bool ScriptPass::CallScript(const char* method, bool resultWhenMissing, bool passRenderer)
{
    if (!PrepareScript(passRenderer))
        return false;
    // Looked up again by ID, so an object that has gone since PrepareScript ends the call.
    Object* script = GetScriptObject();
    if (script == nullptr)
        return false;
    switch (GetPassScriptCalls().callMethod(*script, method))
    {
        case PassScriptCalls::kReturnedTrue: return true;
        case PassScriptCalls::kNoSuchMethod: return resultWhenMissing;
        case PassScriptCalls::kReturnedOther: return false;
    }
    return false;
}

// The cleanup is registered before OnApply and whatever it returns. A script without OnApply
// yields false.
bool ScriptPass::Apply()
{
    SetEndOfPassCallback(&FinishScriptPass);
    gPendingScriptPass = this;
    return CallScript("OnApply", false, true);
}

void ScriptPass::OnBecameVisible()
{
    CallScript("OnBecameVisible", false, true);
}

void ScriptPass::OnBecameInvisible()
{
    CallScript("OnBecameInvisible", false, true);
}

// A script without OnIsSupported counts as supported, but one that cannot be created does not. No
// renderer is passed for this check.
bool ScriptPass::Prepare()
{
    return CallScript("OnIsSupported", true, false);
}

// The script object's ID is not copied: both destructors would delete the same object.
Pass* ScriptPass::Clone() const
{
    ScriptPass* pass = new ScriptPass(static_cast<const ShaderState&>(*this));
    pass->m_Stages = m_Stages;
    pass->m_ScriptName = m_ScriptName;
    return pass;
}
} // namespace Lumacraft
