#pragma once
// The two tables from physical keys to engine key codes. Keys are numbered by their USB HID
// keyboard usage (page 7), which is also what SDL reports as a key's scancode, so one base
// table serves both readers:
//  - the keyboard state scripts read maps usages through the fixed usage table;
//  - keyboard events for the GUI map the same usages through the virtual-key table: the
//    usage table with the character keys renamed after the current keyboard layout.

// Engine key code of a keyboard usage; 0 for usages without a key and for 256 and above.
int HIDUsageToKeyCode(int usage);

// The character the current keyboard layout types on the key of a usage with no modifier
// held: a Unicode code point, or -1 when the key types no character.
typedef int (*LayoutCharacterFunction)(int usage);

// Builds the virtual-key table: the usage table, then for every usage whose key types a
// character, the character's key (32 to 127) or the next world key (160 upward, in usage
// order) for a character beyond ASCII; control characters keep the fixed key. Keypad keys
// keep their keypad codes whatever the layout says. A null layout leaves the fixed table.
// Runs again whenever called (tests switch layouts); the player builds it once.
void BuildVirtualKeyTable(LayoutCharacterFunction layoutCharacter);
// Engine key code of a key event's usage; 0 for 256 and above. Before the first build the
// fixed table answers.
int VirtualKeyToKeyCode(int usage);
