// Qt keys as the virtual-key codes the saver's window procedures expect.
#pragma once

#include <cstdint>

#include <Qt>

namespace vortelle::frontend {

// The virtual-key code of a key event: main keyboard digits 0x30..0x39,
// keypad digits 0x60..0x69, letters 'A'..'Z', and the usual codes for the
// rest; 0 for a key that has none.
std::uint32_t VirtualKeyFor(int qtKey, Qt::KeyboardModifiers modifiers);

}  // namespace vortelle::frontend
