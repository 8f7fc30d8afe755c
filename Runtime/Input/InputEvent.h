#pragma once
// One keyboard or mouse event for the in-game GUI. The record's layout is fixed: the GUI
// copies it byte for byte into the managed event object, right after the object header.
//
// The camera field holds the camera's instance ID rather than a pointer, so the record keeps
// its 112 bytes on 64-bit builds and never dangles.
#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

#include "Runtime/Input/KeyCodes.h"
#include "Runtime/Math/Ray.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/BasicTypes.h"

struct InputEvent
{
    enum Type
    {
        kMouseDown = 0,
        kMouseUp = 1,
        kMouseMove = 2,
        kMouseDrag = 3,
        kKeyDown = 4,
        kKeyUp = 5,
        kScrollWheel = 6,
        kRepaint = 7,
        kLayout = 8,
        kDragUpdated = 9,
        kDragPerform = 10,
        kIgnore = 11,
        kUsed = 12,
        kTypeCount
    };

    enum Modifiers
    {
        kShift = 0x01,
        kControl = 0x02,
        kAlt = 0x04,
        kCommand = 0x08,
        kNumeric = 0x10,
        kCapsLock = 0x20,
        kFunctionKey = 0x40,
    };

    // An ignore event with every other field zero.
    InputEvent();
    // An event of that type (a repaint event, the ignore event a recorded event is read
    // into), every other field zero.
    explicit InputEvent(Type eventType);

    // A mouse event (kMouseDown to kMouseDrag) at a position in view pixels, x from the left
    // and y from the top. The movement travels only with move and drag events and the click
    // count only with button events; the rays point down +z from the origin until a camera
    // fills them in.
    static InputEvent MakeMouseEvent(Type eventType, float x, float y, float deltaX, float deltaY, int button,
                                     int clickCount, int modifiers, float pressure = 1.0f);
    // A key event (kKeyDown, kKeyUp) carrying the typed character, if any. Keypad keys never
    // count as function keys and backspace always does; a character typed with Control, a
    // delete and the window systems' private function-key characters carry no character,
    // and a carriage return is typed as a line feed.
    static InputEvent MakeKeyEvent(Type eventType, UInt16 character, int keyCode, int modifiers);

    static bool IsMouseType(int eventType) { return eventType >= kMouseDown && eventType <= kMouseDrag; }
    // "kMouseDown" ... "kUsed"; empty for a value outside the table.
    static const char* GetTypeName(int eventType);

    // The description DebugPrint prints.
    std::string GetDebugText() const;
    // Writes the description to the console.
    void DebugPrint() const;

    // One event of the reproduction log's "Events" record: eleven values, each followed by
    // a space. A float is written in the stream's general six-digit form when that reads
    // back to the same value, with nine digits otherwise, so replay sees the recorded event.
    void WriteReproduction(std::ostream& out) const;
    // Reads the eleven values over this event; false when the text is damaged.
    bool ReadReproduction(std::istream& in);

    bool operator==(const InputEvent& other) const;
    bool operator!=(const InputEvent& other) const { return !(*this == other); }

    SInt32 type;
    Vector3f mousePosition;
    Vector3f delta;
    Ray mouseRay;
    Ray lastMouseRay;
    SInt32 button;
    SInt32 modifiers;
    float pressure;
    SInt32 clickCount;
    SInt32 camera; // instance ID of the camera the rays came from, 0 for none
    UInt32 reserved[3];
    UInt16 character;
    UInt16 keyCode;
};

static_assert(sizeof(InputEvent) == 112, "the managed event copies the record byte for byte");
static_assert(offsetof(InputEvent, mousePosition) == 4 && offsetof(InputEvent, delta) == 16 &&
                  offsetof(InputEvent, mouseRay) == 28 && offsetof(InputEvent, lastMouseRay) == 52 &&
                  offsetof(InputEvent, button) == 76 && offsetof(InputEvent, modifiers) == 80 &&
                  offsetof(InputEvent, pressure) == 84 && offsetof(InputEvent, clickCount) == 88 &&
                  offsetof(InputEvent, camera) == 92 && offsetof(InputEvent, reserved) == 96 &&
                  offsetof(InputEvent, character) == 108 && offsetof(InputEvent, keyCode) == 110,
              "fixed record layout");

// The "Events" record of the reproduction log: the word, the count, then one line with the
// events. The reader replaces the events with the recorded ones; it answers false, leaving
// them as they were, when the word is missing or the record is damaged. The count is only
// trusted as far as the record holds events.
void WriteReproductionEvents(std::ostream& out, const std::vector<InputEvent>& events);
bool ReadReproductionEvents(std::istream& in, std::vector<InputEvent>& events);
