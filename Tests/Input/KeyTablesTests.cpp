#include <gtest/gtest.h>

#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/KeyCodes.h"
#include "Runtime/Input/KeyTables.h"

namespace
{
TEST(KeyTables, UsagesMapToTheirKeys)
{
    InitializeKeyNames();
    struct Case
    {
        int usage;
        const char* key; // "" for no key
    };
    const Case cases[] = {
        {4, "a"},           {29, "z"},           {30, "1"},          {38, "9"},          {39, "0"},
        {40, "return"},     {41, "escape"},      {42, "backspace"},  {43, "tab"},        {44, "space"},
        {45, "-"},          {49, "\\"},          {53, "`"},          {54, ","},          {56, "/"},
        {57, "caps lock"},  {58, "f1"},          {69, "f12"},        {70, "print screen"}, {72, "pause"},
        {76, "delete"},     {79, "right"},       {80, "left"},       {81, "down"},       {82, "up"},
        {83, "numlock"},    {84, "[/]"},         {88, "enter"},      {89, "[1]"},        {97, "[9]"},
        {98, "[0]"},        {99, "[.]"},         {102, "power"},     {103, "equals"},    {224, "left ctrl"},
        {227, "left cmd"},  {228, "right ctrl"}, {229, "right shift"}, {231, "right cmd"},
        // No key.
        {0, ""},            {3, ""},             {50, ""},           {100, ""},          {101, ""},
        {104, ""},          {223, ""},           {232, ""},          {255, ""},          {256, ""},
        {-1, ""},
    };
    for (const Case& c : cases)
    {
        const int code = HIDUsageToKeyCode(c.usage);
        EXPECT_EQ(KeyCodeToKeyName(code), c.key) << "usage " << c.usage;
        EXPECT_EQ(code == 0, c.key[0] == 0) << "usage " << c.usage;
    }
}

// A French-like layout: the key at usage 4 ("a" on US keyboards) types 'q', usage 20 types
// 'a', usages 31 and 36 type characters beyond ASCII, the digit row types punctuation, and
// the keypad types digits.
int FakeLayout(int usage)
{
    switch (usage)
    {
    case 4: return 'q';
    case 20: return 'a';
    case 31: return 0xE9;  // é
    case 36: return 0xE8;  // è
    case 30: return '&';
    case 51: return 'M';   // a layout that reports capitals
    case 40: return 13;    // return: a control character
    case 98: return '0';   // keypad 0
    case 89: return '1';   // keypad 1
    case 99: return '.';   // keypad period
    default: return -1;
    }
}

int LayoutBeyondWorldKeys(int usage)
{
    return usage < 200 ? 0x100 + usage : -1;
}

TEST(KeyTables, LayoutRenamesCharacterKeysOnly)
{
    BuildVirtualKeyTable(&FakeLayout);
    EXPECT_EQ(VirtualKeyToKeyCode(4), 'q');
    EXPECT_EQ(VirtualKeyToKeyCode(20), 'a');
    // Non-ASCII characters get world keys in usage order.
    EXPECT_EQ(VirtualKeyToKeyCode(31), 160);
    EXPECT_EQ(VirtualKeyToKeyCode(36), 161);
    EXPECT_EQ(VirtualKeyToKeyCode(30), '&');
    EXPECT_EQ(VirtualKeyToKeyCode(51), 'm');
    // Control characters and keys without a character keep the fixed codes.
    EXPECT_EQ(VirtualKeyToKeyCode(40), kKeyReturn);
    EXPECT_EQ(VirtualKeyToKeyCode(5), 'b');
    EXPECT_EQ(VirtualKeyToKeyCode(80), kKeyLeftArrow);
    // The keypad keeps its codes whatever it types.
    EXPECT_EQ(VirtualKeyToKeyCode(98), KeypadKeyCode(0));
    EXPECT_EQ(VirtualKeyToKeyCode(89), KeypadKeyCode(1));
    EXPECT_EQ(VirtualKeyToKeyCode(99), kKeyKeypadPeriod);
    EXPECT_EQ(VirtualKeyToKeyCode(256), 0);
    // The device state's table never follows the layout.
    EXPECT_EQ(HIDUsageToKeyCode(4), 'a');
    EXPECT_EQ(HIDUsageToKeyCode(31), '2');

    // More non-ASCII keys than world keys: the rest keep their fixed codes instead of
    // running into the keypad codes.
    BuildVirtualKeyTable(&LayoutBeyondWorldKeys);
    int worldKeys = 0;
    for (int usage = 0; usage < 256; usage++)
    {
        const int code = VirtualKeyToKeyCode(usage);
        if (code >= kKeyWorld0 && code <= kKeyWorld95)
            worldKeys++;
        else
            EXPECT_EQ(code, HIDUsageToKeyCode(usage)) << "usage " << usage;
    }
    EXPECT_EQ(worldKeys, kKeyWorld95 - kKeyWorld0 + 1);

    BuildVirtualKeyTable(nullptr);
    EXPECT_EQ(VirtualKeyToKeyCode(4), 'a');
    EXPECT_EQ(VirtualKeyToKeyCode(31), '2');
}
} // namespace
