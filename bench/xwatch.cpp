// What the start-up benchmarks read from the X server, to the millisecond:
//
//   bench_xwatch QUIET_MS TIMEOUT_MS
//
// prints "ready" once it watches the screen, then waits for the first window
// of at least 64 x 64 pixels mapped on the root (the program started next),
// and prints "mapped ID W H T". It then reads the window's pixels every
// millisecond or two until they have not changed for QUIET_MS, and prints
// "drawn T", T the moment of the last change. A line "close" on its input
// then asks the window to close, as a window manager's close box does, and
// prints "closed T", the moment the request left. Every T is CLOCK_MONOTONIC
// in seconds, the clock of Python's time.monotonic. It gives up after
// TIMEOUT_MS with "timeout" and exit code 1.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

double now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// FNV-1a over the window's pixels; 0 when the window cannot be read (yet).
uint64_t pixelsHash(Display* display, Window window, int w, int h)
{
    XImage* image = XGetImage(display, window, 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (!image) return 0;
    uint64_t hash = 1469598103934665603ull;
    const size_t bytes = size_t(image->bytes_per_line) * size_t(image->height);
    const auto* p = reinterpret_cast<const unsigned char*>(image->data);
    for (size_t i = 0; i < bytes; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
    XDestroyImage(image);
    return hash | 1;
}

bool waitForInput(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) > 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_xwatch QUIET_MS TIMEOUT_MS\n");
        return 2;
    }
    const double quiet = std::atof(argv[1]) / 1000.0, timeout = std::atof(argv[2]) / 1000.0;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "bench_xwatch: cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(ignoreErrors);
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);
    std::printf("ready\n");
    std::fflush(stdout);
    const double start = now();

    Window window = 0;
    int w = 0, h = 0;
    while (!window) {
        if (now() - start > timeout) {
            std::printf("timeout\n");
            return 1;
        }
        if (!XPending(display)) {
            waitForInput(ConnectionNumber(display), 5);
            continue;
        }
        XEvent e;
        XNextEvent(display, &e);
        if (e.type != MapNotify || e.xmap.event != root) continue;
        XWindowAttributes a{};
        if (!XGetWindowAttributes(display, e.xmap.window, &a) || a.c_class != InputOutput || a.width < 64 ||
            a.height < 64)
            continue;
        window = e.xmap.window;
        w = a.width;
        h = a.height;
        std::printf("mapped 0x%lx %d %d %.6f\n", window, w, h, now());
        std::fflush(stdout);
    }

    uint64_t last = 0;
    double changed = now();
    while (now() - changed < quiet) {
        if (now() - start > timeout) {
            std::printf("timeout\n");
            return 1;
        }
        const uint64_t hash = pixelsHash(display, window, w, h);
        const double t = now();
        if (hash != last) {
            last = hash;
            changed = t;
        }
        usleep(1000);
    }
    std::printf("drawn %.6f\n", changed);
    std::fflush(stdout);

    char line[64];
    if (!std::fgets(line, sizeof line, stdin) || std::strncmp(line, "close", 5) != 0) return 0;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    std::printf("closed %.6f\n", now());
    std::fflush(stdout);
    return 0;
}
