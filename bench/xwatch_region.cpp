// What bench/textview.py sees of a program's window: the moments a part of
// it changes.
//
//   bench_xwatch_region PID X Y W H SECONDS [BOTTOM]
//
// Waits for the viewable top-level window of process PID (its _NET_WM_PID),
// prints "mapped T", then polls the rectangle X, Y, W x H of it (Y counted
// from BOTTOM pixels above the window's bottom edge when BOTTOM is given) and
// prints "T HASH" each time its pixels differ from the last look, for SECONDS
// from its start or until the window goes. T is CLOCK_MONOTONIC in seconds,
// Python's time.monotonic().
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

double now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

bool failed = false;
int ignoreErrors(Display*, XErrorEvent*)
{
    failed = true;
    return 0;
}

Window windowOf(Display* d, long pid)
{
    const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
    Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(d, root, &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) ==
                Success &&
            data && n == 1 && long(*reinterpret_cast<unsigned long*>(data)) == pid) {
            XWindowAttributes a{};
            if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable) found = children[i];
        }
        if (data) XFree(data);
    }
    if (children) XFree(children);
    return found;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 7) {
        std::fprintf(stderr, "usage: bench_xwatch PID X Y W H SECONDS [BOTTOM]\n");
        return 2;
    }
    const long pid = std::atol(argv[1]);
    const int x = std::atoi(argv[2]), y = std::atoi(argv[3]), w = std::atoi(argv[4]), h = std::atoi(argv[5]);
    const double end = now() + std::atof(argv[6]);
    const int bottom = argc > 7 ? std::atoi(argv[7]) : -1;
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 1;
    XSetErrorHandler(ignoreErrors);
    Window window = 0;
    while (!window && now() < end) {
        window = windowOf(d, pid);
        if (!window) {
            const timespec pause{0, 1000000};
            nanosleep(&pause, nullptr);
        }
    }
    if (!window) return 1;
    std::printf("mapped %.6f\n", now());
    std::fflush(stdout);
    uint64_t last = 0;
    while (now() < end) {
        XWindowAttributes a{};
        failed = false;
        if (!XGetWindowAttributes(d, window, &a) || failed) break;
        const int top = bottom >= 0 ? a.height - bottom + y : y;
        XImage* image = XGetImage(d, window, x, top, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
        XSync(d, False);
        const double t = now();
        if (!image) continue;
        uint64_t hash = 1469598103934665603u;
        for (int row = 0; row < image->height; ++row)
            for (int col = 0; col < image->width; ++col) hash = (hash ^ XGetPixel(image, col, row)) * 1099511628211u;
        XDestroyImage(image);
        if (hash != last) {
            std::printf("%.6f %016llx\n", t, static_cast<unsigned long long>(hash));
            std::fflush(stdout);
            last = hash;
        }
    }
    XCloseDisplay(d);
    return 0;
}
