/*
 * Translates USB HID keyboard usages into engine key codes through two tables of 256 entries. The
 * fixed table names keys by their position on a US keyboard and is built once, on first use. The
 * second starts as a copy of it, and BuildVirtualKeyTable rewrites its entries with the characters
 * the current layout gives. Both lookups answer kKeyNone for a usage outside the table.
 */
#include "Runtime/Input/KeyTables.h"

#include <array>

#include "Runtime/Input/KeyCodes.h"

namespace
{
const int kUsageCount = 256;
typedef std::array<int, kUsageCount> UsageTable;

UsageTable MakeUsageTable()
{
    // Value initialization zeroes the table, so usages not assigned below, such as 0 to 3, map to
    // kKeyNone.
    UsageTable t{};
    for (int u = 4; u <= 29; u++)
        t[u] = 'a' + (u - 4);
    for (int u = 30; u <= 38; u++)
        t[u] = '1' + (u - 30);
    // Zero comes after nine in usage order, so it can't join the loop; the keypad digits below do
    // the same.
    t[39] = '0';
    t[40] = kKeyReturn;
    t[41] = kKeyEscape;
    t[42] = kKeyBackspace;
    t[43] = kKeyTab;
    t[44] = kKeySpace;
    t[45] = '-';
    t[46] = '=';
    t[47] = '[';
    t[48] = ']';
    t[49] = '\\';
    t[51] = ';';
    t[52] = '\'';
    t[53] = '`';
    t[54] = ',';
    t[55] = '.';
    t[56] = '/';
    t[57] = kKeyCapsLock;
    for (int u = 58; u <= 69; u++)
        t[u] = FunctionKeyCode(u - 57);
    t[70] = kKeyPrintScreen;
    t[71] = kKeyScrollLock;
    t[72] = kKeyPause;
    t[73] = kKeyInsert;
    t[74] = kKeyHome;
    t[75] = kKeyPageUp;
    t[76] = kKeyDelete;
    t[77] = kKeyEnd;
    t[78] = kKeyPageDown;
    t[79] = kKeyRightArrow;
    t[80] = kKeyLeftArrow;
    t[81] = kKeyDownArrow;
    t[82] = kKeyUpArrow;
    t[83] = kKeyNumLock;
    t[84] = kKeyKeypadDivide;
    t[85] = kKeyKeypadMultiply;
    t[86] = kKeyKeypadMinus;
    t[87] = kKeyKeypadPlus;
    t[88] = kKeyKeypadEnter;
    for (int u = 89; u <= 97; u++)
        t[u] = KeypadKeyCode(u - 88);
    t[98] = KeypadKeyCode(0);
    t[99] = kKeyKeypadPeriod;
    t[102] = kKeyPower;
    t[103] = kKeyKeypadEquals;
    t[224] = kKeyLeftControl;
    t[225] = kKeyLeftShift;
    t[226] = kKeyLeftAlt;
    t[227] = kKeyLeftCommand;
    t[228] = kKeyRightControl;
    t[229] = kKeyRightShift;
    t[230] = kKeyRightAlt;
    t[231] = kKeyRightCommand;
    return t;
}

const UsageTable& UsageKeys()
{
    static const UsageTable table = MakeUsageTable();
    return table;
}

bool IsKeypadKey(int keyCode)
{
    return keyCode >= kKeyKeypad0 && keyCode <= kKeyKeypadEquals;
}

UsageTable& VirtualKeys()
{
    // Copying the fixed table lets lookups work before any layout has been applied.
    static UsageTable table = UsageKeys();
    return table;
}
} // namespace

int HIDUsageToKeyCode(int usage)
{
    if (usage < 0 || usage >= kUsageCount)
        return kKeyNone;
    return UsageKeys()[usage];
}

void BuildVirtualKeyTable(LayoutCharacterFunction layoutCharacter)
{
    const UsageTable& fixed = UsageKeys();
    UsageTable& table = VirtualKeys();
    // Starting over from the fixed codes drops whatever an earlier layout wrote.
    table = fixed;
    if (layoutCharacter == nullptr)
        return;
    int nextWorldKey = kKeyWorld0;
    for (int usage = 0; usage < kUsageCount; usage++)
    {
        // The keypad types digits on most layouts; it keeps its own codes.
        if (IsKeypadKey(fixed[usage]))
            continue;
        const int c = layoutCharacter(usage);
        if (c > 127)
        {
            // Past the last world key a key keeps its fixed code rather than wrap into
            // the keypad codes.
            if (nextWorldKey <= kKeyWorld95)
                table[usage] = nextWorldKey++;
        }
        else if (c >= 'A' && c <= 'Z')
            table[usage] = c - 'A' + 'a';
        else if (c >= 32)
            table[usage] = c;
    }
}

int VirtualKeyToKeyCode(int usage)
{
    if (usage < 0 || usage >= kUsageCount)
        return kKeyNone;
    return VirtualKeys()[usage];
}
