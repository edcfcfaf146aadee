#pragma once
// The few window-system calls the program makes directly.
namespace vcl {

inline constexpr unsigned MB_OK = 0;
// Plays the system's default sound.
void MessageBeep(unsigned type);

}  // namespace vcl
