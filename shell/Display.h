#pragma once
// The window-system application's start, for the commands that show windows.
#include <string>

// Starts the application as TApplication::Boot does. When Qt finds no display
// to show windows on (none set, or the one set cannot be reached), the program
// ends with one line "PROGRAM: keine Anzeige: ..." on stderr and exit code 1,
// where Qt would abort. Qt's messages while it starts are held back until it
// has started, so that they do not come before that line.
void BootOrExit(const char* program, int& argc, char** argv);

// The line BootOrExit prints, for the environment as it is now.
std::string NoDisplayMessage(const char* program);
