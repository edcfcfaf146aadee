#pragma once
// The program's start-up up to its message loop.
void StartUp();
