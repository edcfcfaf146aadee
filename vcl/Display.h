#pragma once
// The application's start on the window system's display.
#include <string>

namespace vcl {

// Starts the application as TApplication::Boot does. When Qt finds no display
// to show windows on (none set, or the one set cannot be reached), the program
// ends with the line NoDisplayMessage gives on stderr and exit code 1, where Qt
// would abort. Qt's messages while it starts are held back until it has
// started, so that none comes before that line.
void BootOrExit(const char* program, int& argc, char** argv);

// "PROGRAM: no display: ..." for the environment as it is now.
std::string NoDisplayMessage(const char* program);

}  // namespace vcl
