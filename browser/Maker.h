#pragma once
// Who made this build and where to write to them, as the about box shows it.
// A packager sets their own here or with -DORBISA_MAKER=... -DORBISA_CONTACT=...;
// UTF-8.
#ifndef ORBISA_MAKER
#define ORBISA_MAKER "Orbisa-Team"
#endif
#ifndef ORBISA_CONTACT
#define ORBISA_CONTACT "orbisa@example.org"
#endif
