// How fast a page of 50 metafiles reaches its 40 x 40 cells: our reader and
// QPainter canvas, against libwmf's wmf2gd run once per file on the same
// files (the peer is a command, so its page is 50 processes). For a fair
// look at process start-up, orbisa-picture, when built beside this bench,
// is timed the same way. A page of 50 EMF+ files of the same drawings is
// played too; the peer reads no EMF+, so that page is held against the
// peer's page of the same drawings as WMF. Prints the ratios ours / peer.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bench/Timings.h"
#include "formats/metafile/Metafile.h"
#include "tests/support/BitmapBuilder.h"
#include "tests/support/MetafileBuilder.h"
#include "vcl/MetafileCanvas.h"

// Handed to posix_spawn so that each child process inherits this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using testsupport::EmfBuilder;
using testsupport::EmfPlusBuilder;
using testsupport::Points;
using testsupport::WmfBuilder;

// playPage lays the files out ten to a row in 40-pixel cells, so fifty files fill five rows of its
// 400 x 200 image.
constexpr int kFiles = 50;
// The loops below choose a shape kind from i % 6, so 600 shapes make 100 of each of the six kinds.
constexpr int kShapes = 600;  // five records or so each
// A full path, because posix_spawn (unlike posix_spawnp) does no PATH lookup.
constexpr const char* kPeer = "/usr/bin/wmf2gd";

// A drawing of lines, polygons, rectangles and text over a bitmap, different for every file.
std::vector<uint8_t> makeFile(int file)
{
    WmfBuilder b(0, 0, 1000, 1000, 1000);
    b.setMapMode(8).setWindowOrg(0, 0).setWindowExt(1000, 1000);
    b.setBkMode(1);
    testsupport::BmpSpec spec;
    spec.width = 64;
    spec.height = 64;
    // Red follows x and the file number, green follows y, and blue is fixed, so no two files share
    // a background.
    spec.paint([&](int x, int y) { return uint32_t(((x * 4 + file) & 0xFF) << 16 | ((y * 4) & 0xFF) << 8 | 0x80); });
    b.stretchDib(0, 0, 1000, 1000, 0, 0, 64, 64, testsupport::makePackedDib(spec));
    // Objects are numbered in order of creation, as the trailing comments show: pens 0 to 2,
    // brushes 3 to 5 and font 6. Later, rnd(3) picks a pen and 3 + rnd(3) picks a brush.
    b.createPen(0, 0, 0x000000);   // 0
    b.createPen(0, 15, 0x0000C0);  // 1
    b.createPen(1, 0, 0x804000);   // 2
    b.createBrush(0xFFD040);       // 3
    b.createBrush(0x40A040, 2, 5); // 4
    b.createBrush(0xC04040);       // 5
    b.createFont(-40, "Arial", 400);  // 6
    b.select(6).setTextColor(0x202020);
    // Seeded from the file number, so every file differs but each run builds the same fifty files.
    uint32_t seed = uint32_t(file) * 2654435761u + 1;
    // Steps the seed and returns a value in [0, n) taken from the seed shifted right by 8;
    // rnd(900) gives 0 to 899.
    auto rnd = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 8) % uint32_t(n));
    };
    for (int i = 0; i < kShapes; ++i) {
        // Corners below 900 and extents below 100 keep every shape inside the 1000 x 1000 window,
        // at most 899 + 99 = 998.
        int x = rnd(900), y = rnd(900);
        // Cases 3 and 4 select nothing, so the polyline and the ellipse use whatever pen and brush
        // an earlier case left selected.
        switch (i % 6) {
        case 0: b.select(uint16_t(rnd(3))).moveTo(x, y).lineTo(x + rnd(100), y + rnd(100)); break;
        case 1: {
            Points pts;
            for (int k = 0; k < 6; ++k) pts.push_back({x + rnd(100), y + rnd(100)});
            b.select(uint16_t(3 + rnd(3))).polygon(pts);
            break;
        }
        case 2: b.select(uint16_t(3 + rnd(3))).rectangle(x, y, x + rnd(100), y + rnd(100)); break;
        case 3: {
            Points pts;
            for (int k = 0; k < 8; ++k) pts.push_back({x + rnd(100), y + rnd(100)});
            b.polyline(pts);
            break;
        }
        case 4: b.ellipse(x, y, x + rnd(100), y + rnd(100)); break;
        // The text is drawn in font 6, which was selected once before the loop, in the colour set
        // there.
        case 5: b.textOut(x, y, "Abc " + std::to_string(i)); break;
        }
    }
    return b.build();
}

// The same kind of drawing in EMF+ records, a hundred to a comment as the
// platform writes them: a frame of 1000 x 1000 reference pixels.
std::vector<uint8_t> makeEmfPlusFile(int file)
{
    using R = EmfPlusBuilder::RectF4;
    EmfBuilder b(0, 0, 26458, 26458);
    EmfPlusBuilder plus;
    plus.header();
    std::vector<uint32_t> pixels(64 * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) pixels[size_t(y) * 64 + size_t(x)] = 0xFF000080u | uint32_t((x * 4 + file) & 0xFF) << 16 | uint32_t((y * 4) & 0xFF) << 8;
    // Bitmap object 0 is drawn from its 64 x 64 source onto the whole 1000 x 1000 frame.
    plus.bitmap(0, 64, 64, pixels).drawImage(0, {0, 0, 64, 64}, {0, 0, 1000, 1000});
    // Pens take ids 1 to 3, so 1 + rnd(3) in case 0 picks one of them. The font takes id 4, the
    // path gradient id 5 and the texture id 6.
    plus.pen(1, 1, 0xFF000000).pen(2, 15, 0xFF0000C0).pen(3, 1, 0xFF804000);
    plus.font(4, 40, u"Arial");
    plus.textureBrush(6, 2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}, {8, 0, 0, 8, 0, 0});
    // The same three colours as WMF brushes 3 to 5, here written as opaque ARGB values.
    const uint32_t fills[3] = {0xFFFFD040, 0xFF40A040, 0xFFC04040};
    uint32_t seed = uint32_t(file) * 2654435761u + 1;
    auto rnd = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 8) % uint32_t(n));
    };
    // After every hundredth shape, the builder so far goes into one EMF comment and a fresh
    // builder takes over. The 600 shapes fill six comments (the header sits in the first), and a
    // seventh carries only the end-of-file record.
    int records = 0;
    for (int i = 0; i < kShapes; ++i) {
        float x = float(rnd(900)), y = float(rnd(900));
        switch (i % 6) {
        case 0: plus.drawLines(uint8_t(1 + rnd(3)), {{x, y}, {x + float(rnd(100)), y + float(rnd(100))}}); break;
        case 1: {
            EmfPlusBuilder::PointsF pts;
            for (int k = 0; k < 6; ++k) pts.push_back({x + float(rnd(100)), y + float(rnd(100))});
            plus.fillPolygon(fills[rnd(3)], pts);
            break;
        }
        case 2: {
            // Every fifth rectangle shades from its middle, every fifth is textured.
            const R r{x, y, float(1 + rnd(100)), float(1 + rnd(100))};
            if (i % 30 == 2) {
                // Brush 5 is defined again for each gradient rectangle, centred on that
                // rectangle's middle, just before the fill that uses it.
                plus.pathGradientBrush(5, {r.x + r.width / 2, r.y + r.height / 2}, 0xFFFFFFFF,
                                       {{r.x, r.y}, {r.x + r.width, r.y}, {r.x + r.width, r.y + r.height}, {r.x, r.y + r.height}},
                                       {fills[rnd(3)]});
                plus.fillRects(5, {r}, true);
            } else if (i % 30 == 8) {
                plus.fillRects(6, {r}, true);
            } else {
                plus.fillRects(fills[rnd(3)], {r});
            }
            break;
        }
        case 3: {
            EmfPlusBuilder::PointsF pts;
            for (int k = 0; k < 8; ++k) pts.push_back({x + float(rnd(100)), y + float(rnd(100))});
            plus.drawLines(1, pts);
            break;
        }
        case 4: plus.fillEllipse(0xFFFFFFFF, {x, y, float(rnd(100)), float(rnd(100))}); break;
        case 5: {
            std::string text = "Abc " + std::to_string(i);
            // The text is plain ASCII, so widening each char to a char16_t gives correct UTF-16.
            plus.drawString(4, 0xFF202020, std::u16string(text.begin(), text.end()), {x, y, 0, 0});
            break;
        }
        }
        if (++records % 100 == 0) {
            b.emfPlus(plus);
            // A fresh builder, so the next comment starts empty and the header appears only once.
            plus = EmfPlusBuilder();
        }
    }
    plus.endOfFile();
    // The records left after the last full hundred go into the final comment.
    return b.emfPlus(plus).build();
}

// Both pages are written to real files because the peer is a command that reads files; the
// in-process benchmarks also read them from disk in each iteration, so both sides pay for reading.
struct Page {
    fs::path dir;
    std::vector<fs::path> files, plusFiles;
    Page()
    {
        // The process id in the directory name keeps two runs at the same time from sharing files.
        dir = fs::temp_directory_path() / ("orbisa-bench-metafile-" + std::to_string(getpid()));
        fs::create_directories(dir);
        auto write = [](const fs::path& path, const std::vector<uint8_t>& bytes) {
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                        std::streamsize(bytes.size()));
        };
        for (int f = 0; f < kFiles; ++f) {
            files.push_back(dir / ("pic" + std::to_string(f) + ".wmf"));
            write(files.back(), makeFile(f));
            plusFiles.push_back(dir / ("plus" + std::to_string(f) + ".emf"));
            write(plusFiles.back(), makeEmfPlusFile(f));
        }
    }
    // The directory is removed when the static Page is destroyed at exit.
    ~Page() { fs::remove_all(dir); }
};

Page& page()
{
    // Built on first use, so the files are written once and shared by all four benchmarks.
    static Page p;
    return p;
}

std::vector<uint8_t> readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool run(std::vector<std::string> args)
{
    std::vector<char*> argv;
    // args is owned by this call and stays alive through the spawn; data() gives the mutable char*
    // that the argv of posix_spawn needs, and the list ends with a null pointer.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Sends the child's stdout and stderr to /dev/null, so its output neither mixes into the
    // report nor costs terminal time.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // A nonzero rc means no child was started, so there is nothing to wait for.
    if (rc != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    // Succeeds only on a normal exit with status 0; a signal or any other exit code counts as
    // failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

fs::path ourTool()
{
    std::error_code ec;
    // The tool is expected in this executable's own directory, found through the Linux
    // /proc/self/exe link; if that fails, the empty path makes OursProcesses skip.
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : self.parent_path() / "orbisa-picture";
}

void playPage(benchmark::State& state, const std::vector<fs::path>& files)
{
    QImage cells(400, 200, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // Cleared each iteration so that every page starts on white; the painter is made inside
        // the loop and ends with each page.
        cells.fill(Qt::white);
        QPainter painter(&cells);
        for (int f = 0; f < kFiles; ++f) {
            // The read sits inside the timed loop, as the peer must read its file too.
            auto bytes = readFile(files[size_t(f)]);
            auto mf = formats::parseMetafile(bytes);
            if (!mf.ok()) {
                state.SkipWithError("a metafile was refused");
                return;
            }
            vcl::drawMetafile(painter, mf.value(), QRect((f % 10) * 40, (f / 10) * 40, 40, 40));
        }
    }
    // Items are files, so the report also gives files per second.
    state.SetItemsProcessed(state.iterations() * kFiles);
}

void OursInProcess(benchmark::State& state) { playPage(state, page().files); }
void OursEmfPlusInProcess(benchmark::State& state) { playPage(state, page().plusFiles); }

void PeerProcesses(benchmark::State& state)
{
    Page& p = page();
    // Checked before the loop. A skipped run is not recorded by TimingReporter, so main's find
    // returns NaN and the ratios that need the peer are not printed.
    if (access(kPeer, X_OK) != 0) {
        state.SkipWithError("wmf2gd is not installed");
        return;
    }
    // Every run writes the same output file and overwrites the previous one.
    std::string out = (p.dir / "peer.png").string();
    for (auto _ : state)
        for (const auto& file : p.files)
            if (!run({kPeer, "--maxwidth=40", "--maxheight=40", "--maxsize", "-o", out, file.string()})) {
                state.SkipWithError("wmf2gd failed");
                return;
            }
    state.SetItemsProcessed(state.iterations() * kFiles);
}

void OursProcesses(benchmark::State& state)
{
    Page& p = page();
    fs::path tool = ourTool();
    if (tool.empty() || access(tool.c_str(), X_OK) != 0) {
        state.SkipWithError("orbisa-picture is not built beside this bench");
        return;
    }
    std::string out = (p.dir / "ours.png").string();
    for (auto _ : state)
        for (const auto& file : p.files)
            if (!run({tool.string(), "picture", file.string(), out})) {
                state.SkipWithError("orbisa-picture failed");
                return;
            }
    state.SetItemsProcessed(state.iterations() * kFiles);
}

BENCHMARK(OursInProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OursEmfPlusInProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
// A fixed three iterations, since each iteration starts fifty processes.
BENCHMARK(PeerProcesses)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(OursProcesses)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt sees only the program name, so the benchmark flags reach benchmark::Initialize without Qt
    // acting on them.
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    benchmark::Initialize(&argc, argv);
    TimingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Matches names by prefix, because UseRealTime and Iterations add suffixes such as /real_time
    // and /iterations:3. It returns NaN for a run that was filtered out or skipped.
    auto find = [&](const char* prefix) {
        for (auto& [name, t] : reporter.seconds)
            if (name.rfind(prefix, 0) == 0) return t;
        return std::nan("");
    };
    double ours = find("OursInProcess"), peer = find("PeerProcesses"), tool = find("OursProcesses");
    double plus = find("OursEmfPlusInProcess");
    // Times are per page, so ours below peer means faster; the EMF+ line below compares against
    // that same WMF page from the peer.
    if (!std::isnan(ours) && !std::isnan(peer))
        std::printf("ratio ours/peer, page of %d into cells: %.4f (%s)\n", kFiles, ours / peer,
                    ours < peer ? "faster" : "slower");
    if (!std::isnan(plus) && !std::isnan(peer))
        std::printf("ratio ours/peer, the page as EMF+ against the peer's WMF page: %.4f (%s)\n", plus / peer,
                    plus < peer ? "faster" : "slower");
    if (!std::isnan(tool) && !std::isnan(peer))
        std::printf("ratio ours/peer, a process per file: %.4f (%s)\n", tool / peer, tool < peer ? "faster" : "slower");
    benchmark::Shutdown();
    return 0;
}
