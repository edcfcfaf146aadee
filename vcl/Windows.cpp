#include "vcl/Windows.h"

#include "vcl/Forms.h"

namespace vcl {

void MessageBeep(unsigned type)
{
    // Does nothing when seams() holds no beep handler.
    if (seams().beep) seams().beep(type);
}

}  // namespace vcl
