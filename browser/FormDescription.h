#pragma once
// What the form descriptions share: a control made for its form, named,
// placed, and put on its parent.
#include "vcl/Controls.h"

template <class T>
T* newControl(vcl::TComponent* form, vcl::TWinControl* parent, const char* name, int left, int top, int width,
              int height)
{
    auto* c = new T(form);
    c->SetName(QLatin1String(name));
    c->SetBounds(left, top, width, height);
    c->SetParent(parent);
    return c;
}
