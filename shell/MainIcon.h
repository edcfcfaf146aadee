#pragma once
// The program's icon: a globe, 32 x 32 in the standard 16 colours, transparent
// outside the disc.
#include "vcl/Graphics.h"

void LoadMainIcon(vcl::TBitmap& icon);
