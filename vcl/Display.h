#pragma once
// The application's start on the window system's display, and its end.
#include <string>

namespace vcl {

// Starts the application as TApplication::Boot does, with fontconfig's
// configuration and the form font's files, and on a window system the session
// bus, loaded on threads of their own meanwhile. When Qt finds no display
// to show windows on (none set, or the one set cannot be reached), the program
// ends with the line NoDisplayMessage gives on stderr and exit code 1, where Qt
// would abort. Qt's messages while it starts are held back until it has
// started, so that none comes before that line.
void BootOrExit(const char* program, int& argc, char** argv);

// Ends the process at once with `code`, its output flushed: for the end of a
// program whose windows hold nothing that must be saved or handed on.
[[noreturn]] void EndProcess(int code);

// "PROGRAM: no display: ..." for the environment as it is now.
std::string NoDisplayMessage(const char* program);

}  // namespace vcl
