// Handlers of ZorvaEngine.Input and ZorvaEngine.Random: the frame's input state for scripts
// and the scripts' own random-number generator. Declarations and registration are generated
// from Runtime/Export/InternalCalls.txt.
#include <cmath>
#include <ctime>
#include <string>

#include "Runtime/Export/Generated/BindingHandlers.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/KeyCodes.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Mono/MonoUtility.h"

namespace
{
// Every frame reads the same state, so a missing manager answers "nothing pressed".
template <class Query> ScriptingBool QueryNamed(MonoString* name, Query query)
{
    const InputManager* input = GetInputManager();
    if (input == nullptr)
        return 0;
    const std::string text = ManagedStringToString(name);
    return ToScriptingBool((input->*query)(text));
}

// The key code of a script's key name; an unknown name raises into the script. The message
// lives in static storage, so nothing with a destructor is alive in this frame at the raise.
int KeyCodeForScript(MonoString* name)
{
    static std::string message;
    {
        const std::string text = ManagedStringToString(name);
        const int code = KeyNameToKeyCode(text);
        if (code != 0)
            return code;
        message = "Input Key named: " + text + " is unknown";
    }
    RaiseZorvaException(message.c_str());
}

// Mouse button b is key code 323 + b. The sum is formed in 64 bits: a script may pass any
// int, and a button far outside the key codes simply reads as not pressed.
int ScriptMouseButtonKeyCode(int button)
{
    const long long code = (long long)kKeyMouse0 + (long long)button;
    return code >= 0 && code < kKeyCodeCount ? (int)code : -1;
}

bool (InputManager::*const kHeld)(int) const = &InputManager::GetKey;
bool (InputManager::*const kWentDown)(int) const = &InputManager::GetKeyDown;
bool (InputManager::*const kWentUp)(int) const = &InputManager::GetKeyUp;

ScriptingBool QueryKeyCode(int code, bool (InputManager::*query)(int) const)
{
    const InputManager* input = GetInputManager();
    return ToScriptingBool(input != nullptr && code >= 0 && (input->*query)(code));
}
} // namespace

// ---- Input ----

Vector3f Input_get_mousePosition()
{
    const InputManager* input = GetInputManager();
    if (input == nullptr)
        return Vector3f(0.0f, 0.0f, 0.0f);
    return Vector3f(input->GetMousePositionX(), input->GetMousePositionY(), 0.0f);
}

ScriptingBool Input_get_anyKey()
{
    const InputManager* input = GetInputManager();
    return ToScriptingBool(input != nullptr && input->GetAnyKey());
}

ScriptingBool Input_get_anyKeyDown()
{
    const InputManager* input = GetInputManager();
    return ToScriptingBool(input != nullptr && input->GetAnyKeyDown());
}

MonoString* Input_get_inputString()
{
    const InputManager* input = GetInputManager();
    return StringToManaged(input != nullptr ? input->GetInputString() : std::string());
}

float Input_GetAxis(MonoString* axisName)
{
    const InputManager* input = GetInputManager();
    return input != nullptr ? input->GetAxis(ManagedStringToString(axisName)) : 0.0f;
}

float Input_GetAxisRaw(MonoString* axisName)
{
    const InputManager* input = GetInputManager();
    return input != nullptr ? input->GetAxisRaw(ManagedStringToString(axisName)) : 0.0f;
}

ScriptingBool Input_GetButton(MonoString* buttonName)
{
    return QueryNamed(buttonName, &InputManager::GetButton);
}

ScriptingBool Input_GetButtonDown(MonoString* buttonName)
{
    return QueryNamed(buttonName, &InputManager::GetButtonDown);
}

ScriptingBool Input_GetButtonUp(MonoString* buttonName)
{
    return QueryNamed(buttonName, &InputManager::GetButtonUp);
}

ScriptingBool Input_GetKey(MonoString* name)
{
    return QueryKeyCode(KeyCodeForScript(name), kHeld);
}

ScriptingBool Input_GetKeyDown(MonoString* name)
{
    return QueryKeyCode(KeyCodeForScript(name), kWentDown);
}

ScriptingBool Input_GetKeyUp(MonoString* name)
{
    return QueryKeyCode(KeyCodeForScript(name), kWentUp);
}

ScriptingBool Input_GetMouseButton(int button)
{
    return QueryKeyCode(ScriptMouseButtonKeyCode(button), kHeld);
}

ScriptingBool Input_GetMouseButtonDown(int button)
{
    return QueryKeyCode(ScriptMouseButtonKeyCode(button), kWentDown);
}

ScriptingBool Input_GetMouseButtonUp(int button)
{
    return QueryKeyCode(ScriptMouseButtonKeyCode(button), kWentUp);
}

void Input_ResetInputAxes()
{
    GetEngineServices().resetPlatformInput();
}

// ---- Random ----

namespace
{
// One process-wide state, seeded from the clock before main; engine code never draws from it.
SInt32 gRandomState = (SInt32)time(nullptr);

const float kTwoPi = 6.2831855f;

// One step of the generator: 15 bits, 0 to 32767.
int NextRandom()
{
    gRandomState = (SInt32)((UInt32)gRandomState * 214013u + 2531011u);
    return (gRandomState >> 16) & 0x7FFF;
}

// One draw in [0, 1], both ends included.
float NextRandomFloat()
{
    const float k = 1.0f / 32767.0f;
    return (float)NextRandom() * k;
}
} // namespace

int Random_get_seed()
{
    return gRandomState;
}

void Random_set_seed(int value)
{
    gRandomState = value;
}

float Random_get_value()
{
    return NextRandomFloat();
}

Vector3f Random_get_onUnitSphere()
{
    const float z = 1.0f - 2.0f * NextRandomFloat();
    const float angle = (1.0f - NextRandomFloat()) * kTwoPi;
    const float r = std::sqrt(1.0f - z * z);
    return Vector3f(r * (float)std::cos((double)angle), r * (float)std::sin((double)angle), z);
}

Vector3f Random_get_insideUnitSphere()
{
    const float z = 1.0f - 2.0f * NextRandomFloat();
    const float angle = (1.0f - NextRandomFloat()) * kTwoPi;
    const float radius = (float)std::pow((double)NextRandomFloat(), (double)0.33333334f);
    const float m = std::sqrt(1.0f - z * z);
    return Vector3f(radius * m * (float)std::cos((double)angle), radius * m * (float)std::sin((double)angle),
                    radius * z);
}

Quaternionf Random_get_rotation()
{
    const float x = 1.0f - 2.0f * NextRandomFloat();
    const float y = 1.0f - 2.0f * NextRandomFloat();
    const float z = 1.0f - 2.0f * NextRandomFloat();
    const float w = 1.0f - 2.0f * NextRandomFloat();
    const float length = std::sqrt(x * x + y * y + z * z + w * w);
    if (length < 0.00001f)
        return Quaternionf(0.0f, 0.0f, 0.0f, 1.0f);
    Quaternionf q(x / length, y / length, z / length, w / length);
    if (q.w < 0.0f)
        q = Quaternionf(-q.x, -q.y, -q.z, -q.w);
    return q;
}

float Random_Range(float min, float max)
{
    const float t = NextRandomFloat();
    return min * t + (1.0f - t) * max;
}

int Random_RandomRangeInt(int min, int max)
{
    if (min == max)
        return min;
    // The width of the range in 64 bits: max - min overflows an int for wide ranges.
    const long long r = NextRandom();
    if (min < max)
        return (int)((long long)min + r % ((long long)max - (long long)min));
    return (int)((long long)min - r % ((long long)min - (long long)max));
}

void Random_GetRandomUnitCircle(Vector2f* output)
{
    const float angle = (1.0f - NextRandomFloat()) * kTwoPi;
    const float radius = std::sqrt(1.0f - NextRandomFloat());
    if (output != nullptr)
        *output = Vector2f(radius * std::cos(angle), radius * std::sin(angle));
}
