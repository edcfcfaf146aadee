// A folder on a slow share: every open and read of its files waits 100 ms
// (libbench_slowfs, preloaded into a child process of its own for each
// measurement). The first page of a new main window there, and a page
// forward, with the page's files asked for together against one file after
// another as before.
//   build/bench_slowshare [ROUNDS]
#include "browser/Unit1.h"
#include "shell/Heap.h"
#include "vcl/PageReadAhead.h"
#include "tests/support/BitmapBuilder.h"

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace vcl;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Counts how many of the cells SB1 to SB50 are visible. A full page gives 50.
int visibleCells()
{
    int n = 0;
    for (int k = 1; k <= 50; ++k)
        if (static_cast<TControl*>(Form1->FindComponent(QStringLiteral("SB%1").arg(k)))->Visible()) ++n;
    return n;
}

// In the child: the window made in the slow folder, then one page forward.
int measure(const char* folder, bool together)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    KeepLargeBuffersInHeap();
    // Set before Boot and before the window is made, so the first page and the page forward both
    // use the same mode.
    TPageReadAhead::Enabled() = together;
    int argc = 1;
    char name[] = "bench_slowshare";
    char* argv[] = {name, nullptr};
    TApplication::Boot(argc, argv);
    // Error boxes go to stderr instead of being shown, which leaves stdout to the one result line
    // that the parent parses.
    seams().errorBox = [](const String&, const String& text) {
        std::fprintf(stderr, "error box: %s\n", text.toUtf8().constData());
    };
    // The window is made after this change, so it starts in the slow folder, and its creation time
    // counts that folder's first page.
    QDir::setCurrent(QString::fromLocal8Bit(folder));
    auto t = Clock::now();
    Application->CreateForm(Form1);
    const double first = secondsSince(t);
    const int firstCells = visibleCells();
    t = Clock::now();
    Form1->SBNextClick(nullptr);
    const double next = secondsSince(t);
    // Four fields, first and next seconds and the cell counts of both pages, read by the fscanf in
    // runChild. Any other output on stdout before this line would break that read.
    std::printf("%.4f %.4f %d %d\n", first, next, firstCells, visibleCells());
    return 0;
}

// A time of -1 marks a child that gave no readable result.
struct Times {
    double first = -1, next = -1;
    int cells = 0;
};

// The preload library and SLOWFS_DIR are set in the child's environment only. The child re-enters
// main through its --child arguments, with 1 or 0 for the mode.
Times runChild(const std::string& self, const std::string& preload, const std::string& folder, bool together)
{
    const std::string command = "LD_PRELOAD='" + preload + "' SLOWFS_DIR='" + folder + "' '" + self + "' --child '" +
                                folder + "' " + (together ? "1" : "0");
    Times t;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return t;
    int nextCells = 0;
    // Anything other than four parsed fields marks both times as failed.
    if (std::fscanf(p, "%lf %lf %d %d", &t.first, &t.next, &t.cells, &nextCells) != 4) t.first = t.next = -1;
    // Keeping the smaller count means that the check for 50 in main passes only when both pages
    // were full.
    t.cells = std::min(t.cells, nextCells);
    pclose(p);
    return t;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--child") return measure(argv[2], std::string(argv[3]) == "1");
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    // The slow filesystem library is expected next to this program.
    const std::string preload = (fs::path(self).parent_path() / "libbench_slowfs.so").string();
    if (!fs::exists(preload)) {
        std::fprintf(stderr, "bench_slowshare needs %s (cmake --build build --target bench_slowfs)\n", preload.c_str());
        return 1;
    }
    QTemporaryDir tmp;
    const fs::path folder = fs::path(tmp.path().toStdString()) / "share";
    fs::create_directories(folder);
    auto spec = testsupport::solidBmp(1024, 1024, 0);
    // A pattern that differs per pixel, on 1024 rows of 3072 bytes each (a multiple of 4, so no
    // row padding).
    spec.paint([](int x, int y) { return uint32_t((x * 7) & 0xFF) << 16 | uint32_t((y * 3) & 0xFF) << 8 | uint32_t((x ^ y) & 0xFF); });
    const auto bytes = testsupport::makeBmp(spec);
    // 100 files make two full pages of 50, so the page forward also shows 50 cells.
    for (int i = 0; i < 100; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "bild%03d.bmp", i);
        testsupport::writeFile(folder / name, bytes);
    }
    std::printf("100 bitmaps of 1024 x 1024 at 24 bits on a share where every open and read waits 100 ms\n");
    // Index 0 holds one file after another, index 1 the page's files asked together.
    double minF[2] = {1e9, 1e9}, maxF[2] = {0, 0}, minN[2] = {1e9, 1e9}, maxN[2] = {0, 0};
    for (int r = 0; r < rounds; ++r)
        for (int together : {0, 1}) {
            const Times t = runChild(self, preload, folder.string(), together);
            if (t.first < 0 || t.cells != 50) {
                std::fprintf(stderr, "a child failed (%d cells)\n", t.cells);
                return 1;
            }
            minF[together] = std::min(minF[together], t.first);
            maxF[together] = std::max(maxF[together], t.first);
            minN[together] = std::min(minN[together], t.next);
            maxN[together] = std::max(maxN[together], t.next);
        }
    for (int together : {0, 1})
        std::printf("  %-32s first page %5.2f to %5.2f s, a page forward %5.2f to %5.2f s\n",
                    together ? "the page's files asked together" : "one file after another", minF[together],
                    maxF[together], minN[together], maxN[together]);
    // The lower bound divides together's fastest time by one-after-another's slowest. For example,
    // 1.0 s and 5.0 s give 0.20, and any value under 1 means together was faster.
    std::printf("  together / one after another: first page %.2f to %.2f, a page forward %.2f to %.2f (%d rounds)\n",
                minF[1] / maxF[0], maxF[1] / minF[0], minN[1] / maxN[0], maxN[1] / minN[0], rounds);
    return 0;
}
