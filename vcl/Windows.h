#pragma once
// The few window-system calls the program makes directly.
namespace vcl {

inline constexpr unsigned MB_OK = 0;

// Virtual key codes, as key events give them; a letter or digit is its
// capital's or its own code.
inline constexpr unsigned short VK_RETURN = 0x0D, VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21,
                                VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26,
                                VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_APPS = 0x5D, VK_ADD = 0x6B,
                                VK_SUBTRACT = 0x6D, VK_F1 = 0x70, VK_F3 = 0x72, VK_F5 = 0x74, VK_F10 = 0x79,
                                VK_OEM_PLUS = 0xBB, VK_OEM_MINUS = 0xBD;
// Plays the system's default sound.
void MessageBeep(unsigned type);

}  // namespace vcl
