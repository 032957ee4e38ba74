/*
 * Checks VirtualKeyFor, which turns a Qt key and its modifiers into a virtual-key code. It covers
 * three groups: digits, where the keypad modifier picks a separate block of codes; letters, which
 * ignore the modifiers; and named keys, which have fixed codes. An unknown key yields 0.
 */
#include "frontend/key_codes.h"

#include <gtest/gtest.h>

namespace vortelle::frontend {
namespace {

TEST(VirtualKeys, MainKeyboardAndKeypadDigitsAreDistinct) {
    for (unsigned d = 0; d <= 9; ++d) {
        // The keypad moves digits from the 0x30 block to the 0x60 block: 7 gives 0x37 on the main
        // keyboard and 0x67 on the keypad.
        EXPECT_EQ(VirtualKeyFor(Qt::Key_0 + int(d), Qt::NoModifier), 0x30u + d) << d;
        EXPECT_EQ(VirtualKeyFor(Qt::Key_0 + int(d), Qt::KeypadModifier), 0x60u + d) << d;
    }
    // Shift turns the main keyboard's digits into symbols, not into other keys.
    EXPECT_EQ(VirtualKeyFor(Qt::Key_Exclam, Qt::ShiftModifier), 0x31u);
    // Shift+0 arrives as ')' and must still map to the 0 key, 0x30.
    EXPECT_EQ(VirtualKeyFor(Qt::Key_ParenRight, Qt::ShiftModifier), 0x30u);
    // The same asterisk maps by modifier: with Shift it is the main 8 key, 0x38; with the keypad
    // modifier it is the keypad multiply key, 0x6A.
    EXPECT_EQ(VirtualKeyFor(Qt::Key_Asterisk, Qt::ShiftModifier), 0x38u);
    EXPECT_EQ(VirtualKeyFor(Qt::Key_Asterisk, Qt::KeypadModifier), 0x6Au);
}

TEST(VirtualKeys, LettersAreUpperCaseWhateverTheModifiers) {
    // Letters map to their upper-case ASCII codes whatever the modifiers.
    EXPECT_EQ(VirtualKeyFor(Qt::Key_A, Qt::NoModifier), std::uint32_t('A'));
    EXPECT_EQ(VirtualKeyFor(Qt::Key_Z, Qt::ShiftModifier), std::uint32_t('Z'));
    EXPECT_EQ(VirtualKeyFor(Qt::Key_M, Qt::ControlModifier), std::uint32_t('M'));
}

TEST(VirtualKeys, OtherKeysHaveTheirUsualCodes) {
    EXPECT_EQ(VirtualKeyFor(Qt::Key_Escape, Qt::NoModifier), 0x1Bu);
    EXPECT_EQ(VirtualKeyFor(Qt::Key_Return, Qt::NoModifier), 0x0Du);
    EXPECT_EQ(VirtualKeyFor(Qt::Key_Enter, Qt::KeypadModifier), 0x0Du);
    EXPECT_EQ(VirtualKeyFor(Qt::Key_Space, Qt::NoModifier), 0x20u);
    EXPECT_EQ(VirtualKeyFor(Qt::Key_Left, Qt::NoModifier), 0x25u);
    EXPECT_EQ(VirtualKeyFor(Qt::Key_Down, Qt::NoModifier), 0x28u);
    // Function keys form a run: F1 is 0x70, so F12 is 0x70 + 11 = 0x7B.
    EXPECT_EQ(VirtualKeyFor(Qt::Key_F1, Qt::NoModifier), 0x70u);
    EXPECT_EQ(VirtualKeyFor(Qt::Key_F12, Qt::NoModifier), 0x7Bu);
    EXPECT_EQ(VirtualKeyFor(Qt::Key_Shift, Qt::ShiftModifier), 0x10u);
    // With Num Lock off the keypad's 7 is Home.
    EXPECT_EQ(VirtualKeyFor(Qt::Key_Home, Qt::KeypadModifier), 0x24u);
    // The keypad minus and the main one differ.
    EXPECT_EQ(VirtualKeyFor(Qt::Key_Minus, Qt::KeypadModifier), 0x6Du);
    EXPECT_EQ(VirtualKeyFor(Qt::Key_Minus, Qt::NoModifier), 0xBDu);
    // A key with no mapping yields 0.
    EXPECT_EQ(VirtualKeyFor(Qt::Key_unknown, Qt::NoModifier), 0u);
}

}  // namespace
}  // namespace vortelle::frontend
