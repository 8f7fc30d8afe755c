/*
 * Builds input events, turns them into readable text, and saves and loads them for the
 * reproduction log. MakeKeyEvent settles modifiers, key code and character when the event is made,
 * so later readers meet one form of each. Saving runs from WriteReproductionEvents to
 * WriteReproduction for each event, and loading mirrors that path. The text holds bare numbers
 * without field names, so both sides must keep the same order. Loading fills scratch objects first
 * and copies them over only after the reads have succeeded.
 */
#include "Runtime/Input/InputEvent.h"

#include <cstdlib>
#include <cstring>
#include <istream>
#include <ostream>
#include <sstream>

#include "Runtime/Utilities/LogAssert.h"

namespace
{
// One past the largest key code an event may carry; MakeKeyEvent stores 0 for a code outside the
// range.
const int kKeyCodeCountForEvents = kKeyLastJoystickButton + 1;

// Indexed directly by the Type value, so the order must follow the enum. A type added there
// without a name here would leave a null pointer at the end of the table.
const char* const kTypeNames[InputEvent::kTypeCount] = {
    "kMouseDown", "kMouseUp", "kMouseMove",   "kMouseDrag",   "kKeyDown", "kKeyUp", "kScrollWheel",
    "kRepaint",   "kLayout",  "kDragUpdated", "kDragPerform", "kIgnore",  "kUsed"};

// Each name ends in a space so that GetDebugText can append several in a row: shift with alt gives
// "shift alt ".
const struct
{
    int bit;
    const char* name;
} kModifierNames[] = {{InputEvent::kShift, "shift "},     {InputEvent::kControl, "ctrl "},
                      {InputEvent::kAlt, "alt "},         {InputEvent::kCommand, "cmd "},
                      {InputEvent::kNumeric, "num "},     {InputEvent::kCapsLock, "capslock "},
                      {InputEvent::kFunctionKey, "fkey "}};

// 0.1f prints as 0.1, which reads back equal, so the short form is kept. One third prints as
// 0.333333, which reads back as a different float, so 0.333333343 is written instead.
void WriteFloat(std::ostream& out, float value)
{
    std::ostringstream text;
    text << value;
    const std::string shortForm = text.str();
    // Values the six-digit form loses (and those it cannot write back, such as NaN) keep
    // the nine digits that identify every float.
    if (std::strtof(shortForm.c_str(), nullptr) == value)
    {
        out << shortForm;
        return;
    }
    std::ostringstream exact;
    exact.precision(9);
    exact << value;
    out << exact.str();
}
} // namespace

InputEvent::InputEvent() : InputEvent(kIgnore) {}

InputEvent::InputEvent(Type eventType)
    : type(eventType), button(0), modifiers(0), pressure(0.0f), clickCount(0), camera(0), reserved{0, 0, 0},
      character(0), keyCode(0)
{
}

InputEvent InputEvent::MakeMouseEvent(Type eventType, float x, float y, float deltaX, float deltaY, int button,
                                      int clickCount, int modifiers, float pressure)
{
    InputEvent event(eventType);
    event.mousePosition = Vector3f(x, y, 0.0f);
    const bool moves = eventType == kMouseMove || eventType == kMouseDrag;
    if (moves)
        event.delta = Vector3f(deltaX, deltaY, 0.0f);
    event.mouseRay = Ray(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 1.0f));
    event.lastMouseRay = event.mouseRay;
    event.button = button;
    event.modifiers = modifiers;
    event.pressure = pressure;
    event.clickCount = moves ? 0 : clickCount;
    return event;
}

InputEvent InputEvent::MakeKeyEvent(Type eventType, UInt16 character, int keyCode, int modifiers)
{
    InputEvent event(eventType);
    event.mouseRay = Ray(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 1.0f));
    event.lastMouseRay = event.mouseRay;
    if (keyCode >= kKeyKeypad0 && keyCode <= kKeyKeypadEquals)
        modifiers &= ~kFunctionKey;
    if (keyCode == kKeyBackspace)
        modifiers |= kFunctionKey;
    event.modifiers = modifiers;
    // The range is checked before the cast to 16 bits, which would otherwise turn a code such as
    // 65537 into 1.
    event.keyCode = keyCode > 0 && keyCode < kKeyCodeCountForEvents ? (UInt16)keyCode : 0;

    if ((modifiers & kControl) != 0)
        character = 0;
    if (character == 13)
        character = 10;
    // Codes between these ranges, 0xF72A for example, pass through unchanged. Only the character
    // is dropped; keyCode still tells which key it was.
    const bool functionCharacter = character == 127 || (character >= 0xF700 && character <= 0xF712) ||
                                   character == 0xF728 || character == 0xF729 ||
                                   (character >= 0xF72B && character <= 0xF72D);
    event.character = functionCharacter ? 0 : character;
    return event;
}

const char* InputEvent::GetTypeName(int eventType)
{
    // ReadReproduction accepts any number as a type, so a value beyond the table can reach this
    // point.
    if (eventType < 0 || eventType >= kTypeCount)
        return "";
    return kTypeNames[eventType];
}

// Every type outside the mouse range takes the key branch, scroll wheel and repaint events
// included.
std::string InputEvent::GetDebugText() const
{
    std::string text = FormatToString("Event: %s\n", GetTypeName(type));
    if (IsMouseType(type))
    {
        text += FormatToString("  Pos (%f, %f, %f) \t   Delta: (%f, %f, %f)\n", mousePosition.x, mousePosition.y,
                               mousePosition.z, delta.x, delta.y, delta.z);
        text += FormatToString("  Button: %d", button);
        text += FormatToString("  Click count: %d", clickCount);
    }
    else
    {
        if (character < 32 || character > 127)
            text += FormatToString("  character: code %d\n", (int)character);
        else
            text += FormatToString("  character: '%c'\n", (char)character);
        text += FormatToString("  keycode: '%d'\n", (int)keyCode);
    }
    text += "  Mod: ";
    // 0x7F is the seven Modifiers bits together, so "none" also appears when only other bits are
    // set.
    if ((modifiers & 0x7F) == 0)
        text += "none ";
    for (const auto& modifier : kModifierNames)
        if ((modifiers & modifier.bit) != 0)
            text += modifier.name;
    text += "\n";
    return text;
}

void InputEvent::DebugPrint() const
{
    ConsolePrintf("%s", GetDebugText().c_str());
}

// The z components, both rays, the camera and the reserved words are not written, so a replayed
// event does not get them from the log.
void InputEvent::WriteReproduction(std::ostream& out) const
{
    out << type << ' ';
    WriteFloat(out, mousePosition.x);
    out << ' ';
    WriteFloat(out, mousePosition.y);
    out << ' ';
    WriteFloat(out, delta.x);
    out << ' ';
    WriteFloat(out, delta.y);
    out << ' ' << button << ' ' << modifiers << ' ';
    WriteFloat(out, pressure);
    out << ' ' << clickCount << ' ' << (unsigned)character << ' ' << (unsigned)keyCode << ' ';
}

bool InputEvent::ReadReproduction(std::istream& in)
{
    InputEvent read(kIgnore);
    in >> read.type >> read.mousePosition.x >> read.mousePosition.y >> read.delta.x >> read.delta.y >> read.button >>
        read.modifiers >> read.pressure >> read.clickCount >> read.character >> read.keyCode;
    // One test covers all eleven reads, because after a failed extraction the stream stays failed
    // and the later ones store nothing useful.
    if (!in)
        return false;
    // Fields the record does not carry keep their values.
    type = read.type;
    mousePosition.x = read.mousePosition.x;
    mousePosition.y = read.mousePosition.y;
    delta.x = read.delta.x;
    delta.y = read.delta.y;
    button = read.button;
    modifiers = read.modifiers;
    pressure = read.pressure;
    clickCount = read.clickCount;
    character = read.character;
    keyCode = read.keyCode;
    return true;
}

// Comparing raw bytes works because the fields fill the record without padding. The camera, the
// rays and the reserved words count as well, and 0.0 differs from -0.0.
bool InputEvent::operator==(const InputEvent& other) const
{
    return std::memcmp(this, &other, sizeof(InputEvent)) == 0;
}

void WriteReproductionEvents(std::ostream& out, const std::vector<InputEvent>& events)
{
    out << "Events\n" << events.size() << '\n';
    for (const InputEvent& event : events)
        event.WriteReproduction(out);
    out << '\n';
}

bool ReadReproductionEvents(std::istream& in, std::vector<InputEvent>& events)
{
    std::string word;
    if (!(in >> word) || word != "Events")
        return false;
    // The count is read as a signed number so that a negative one can be recognised and refused.
    long long count = -1;
    if (!(in >> count) || count < 0)
        return false;
    // The count comes from a file: events are read one by one, never reserved up front.
    std::vector<InputEvent> read;
    for (long long i = 0; i < count; i++)
    {
        InputEvent event(InputEvent::kIgnore);
        if (!event.ReadReproduction(in))
            return false;
        read.push_back(event);
    }
    events.swap(read);
    return true;
}
