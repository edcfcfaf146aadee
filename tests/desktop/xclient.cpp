// What the desktop suite needs from the X server that the command-line
// tools do not give it:
//
//   desktop_xclient bell          prints "ready", then "bell" each time any
//                                 client rings the bell (XKB bell events; no
//                                 sound card involved)
//   desktop_xclient close WINDOW  asks WINDOW to close, as a window manager's
//                                 close box does (WM_DELETE_WINDOW)
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int watchBell(Display* display)
{
    int opcode = 0, eventBase = 0, errorBase = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &opcode, &eventBase, &errorBase, &major, &minor)) {
        std::fprintf(stderr, "desktop_xclient: the X server has no XKB\n");
        return 1;
    }
    XkbSelectEvents(display, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
    XSync(display, False);
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == eventBase && reinterpret_cast<XkbEvent*>(&event)->any.xkb_type == XkbBellNotify) {
            std::printf("bell\n");
            std::fflush(stdout);
        }
    }
}

int requestClose(Display* display, const char* id)
{
    char* end = nullptr;
    const Window window = std::strtoul(id, &end, 0);
    if (!window || *end) {
        std::fprintf(stderr, "desktop_xclient: not a window id: %s\n", id);
        return 2;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool isBell = argc == 2 && !std::strcmp(argv[1], "bell");
    const bool isClose = argc == 3 && !std::strcmp(argv[1], "close");
    if (!isBell && !isClose) {
        std::fprintf(stderr, "usage: desktop_xclient bell | close WINDOW\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "desktop_xclient: cannot open the display\n");
        return 1;
    }
    return isBell ? watchBell(display) : requestClose(display, argv[2]);
}
