#pragma once
// The program's start-up up to its message loop.
#include "vcl/SysUtils.h"

// startFile: the plain name of the file the program was started on, in the
// current folder; empty for none.
void StartUp(const vcl::String& startFile = {});
