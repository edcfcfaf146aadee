#pragma once
// Work the start-up needs later, begun at once on threads of its own, so that
// it is done, or its files read, by the time the first window asks for it.
#include <QString>
#include <QStringList>

namespace vcl {

// Loads fontconfig's configuration and caches, and has the kernel read the
// files of the given faces (regular, bold, bold italic of the first one
// installed), while Qt connects to the display.
void StartFontsAhead(const QStringList& faces);

// Connects to the session bus, which Qt's accessibility bridge on a window
// system asks for as the first control is made, while the window is built.
// Needs the application object.
void StartSessionBusAhead();

}  // namespace vcl
