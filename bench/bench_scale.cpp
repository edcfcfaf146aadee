// Scale: a page of 50 bitmaps of 8000 x 8000 in either mode, its peak memory
// against the program's own in an empty folder; and a folder of 300,000
// matching files, its folder change and a start there against `ls` sorting the
// same folder (the ratio over several rounds, and how often each lists the folder: getdents
// calls, counted with strace where it is installed), and paging in it. Each
// measurement runs in a process of its own, so that its peak memory is its own.
// `folders` changes into folders of 10,000, 100,000, 300,000 and 1,000,000
// matching files against `ls` on each, and gives the memory a file costs.
//   build/bench_scale [FILES] [folder [DIR]]   (FILES: the large folder's size,
//       300000; folder: that part alone; DIR: keep the large folder there and
//       reuse it when it already holds FILES files)
//   build/bench_scale folders [DIR] [ROUNDS]   (DIR: keep the folders there)
#include "browser/Unit1.h"
#include "shell/Heap.h"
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
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vcl;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

double peakMiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

// What a child measured, written through a pipe.
struct Result {
    double seconds = 0;
    double peakMiB = 0;
    int shown = 0;
};

// Runs `body` in a child process that boots the program's application object.
template <class Body>
Result inChild(Body body)
{
    int fds[2];
    if (pipe(fds) != 0) std::exit(1);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        qputenv("QT_QPA_PLATFORM", "offscreen");
        KeepLargeBuffersInHeap();
        int argc = 1;
        char name[] = "bench_scale";
        char* argv[] = {name, nullptr};
        TApplication::Boot(argc, argv);
        Application->SetTitle(QStringLiteral("Orbisa V1.1"));
        seams().errorBox = [](const String&, const String& text) {
            std::fprintf(stderr, "error box: %s\n", text.toUtf8().constData());
        };
        Result r = body();
        r.peakMiB = peakMiB();
        if (write(fds[1], &r, sizeof r) != ssize_t(sizeof r)) _exit(1);
        _exit(0);
    }
    close(fds[1]);
    Result r;
    if (read(fds[0], &r, sizeof r) != ssize_t(sizeof r)) r.seconds = -1;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return r;
}

int visibleCells(int filter)
{
    int n = 0;
    for (int k = 1; k <= 50; ++k) {
        const String name = QStringLiteral("%1%2").arg(filter == 0 ? "SB" : "IM").arg(k);
        if (static_cast<TControl*>(Form1->FindComponent(name))->Visible()) ++n;
    }
    return n;
}

// The main window made in `start`, the filter set, then the folder opened.
Result openFolder(const QString& start, int filter, const QString& folder)
{
    return inChild([&] {
        QDir::setCurrent(start);
        Application->CreateForm(Form1);
        if (filter != 0) Form1->FilterComboBox1->Select(filter);
        const auto t = Clock::now();
        if (!folder.isEmpty()) Form1->DirectoryListBox1->SetDirectory(folder);
        Result r;
        r.seconds = secondsSince(t);
        r.shown = visibleCells(filter);
        return r;
    });
}

// The main window made in `start`: the start-up's listing, count and first page.
Result startIn(const QString& start)
{
    return inChild([&] {
        QDir::setCurrent(start);
        const auto t = Clock::now();
        Application->CreateForm(Form1);
        Result r;
        r.seconds = secondsSince(t);
        r.shown = visibleCells(0);
        return r;
    });
}

// 50 files of 8000 x 8000 at 24 bits; their pixel data is a hole in the file,
// read as zeros, so that the folder takes no disk space.
void writeHugePage(const fs::path& dir)
{
    testsupport::BmpSpec spec = testsupport::solidBmp(1, 1, 0);
    std::vector<uint8_t> header = testsupport::makeBmp(spec);
    header.resize(54);
    const uint32_t side = 8000, bits = side * 3 * side;
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) header[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    put32(2, 54 + bits);
    put32(18, side);
    put32(22, side);
    put32(34, bits);
    for (int i = 0; i < 50; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "huge%02d.bmp", i);
        testsupport::writeFile(dir / name, header);
        fs::resize_file(dir / name, 54 + uint64_t(bits));
    }
}

void writeManyFiles(const fs::path& dir, int count)
{
    const std::vector<uint8_t> bytes = testsupport::makeBmp(testsupport::solidBmp(2, 2, 0x00FF00));
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%06d.bmp", (i * 7919) % count);  // not created in order
        testsupport::writeFile(dir / name, bytes);
    }
}

double timeCommand(const std::string& command)
{
    const auto t = Clock::now();
    if (std::system(command.c_str()) != 0) return -1;
    return secondsSince(t);
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// The getdents calls that `command` makes on `folder`, from strace's trace
// (-y names each call's folder); -1 without strace.
int getdentsCalls(const std::string& command, const std::string& folder)
{
    if (std::system("command -v strace > /dev/null 2>&1") != 0) return -1;
    char trace[] = "/tmp/bench_scale_traceXXXXXX";
    const int fd = mkstemp(trace);
    if (fd < 0) return -1;
    close(fd);
    const std::string run = "strace -f -qq -y -e trace=getdents64,getdents -o " + std::string(trace) + " " + command +
                            " > /dev/null 2>&1";
    int calls = -1;
    if (std::system(run.c_str()) == 0) {
        calls = 0;
        if (FILE* f = std::fopen(trace, "r")) {
            char line[4096];
            const std::string tag = "<" + folder + ">";
            while (std::fgets(line, sizeof line, f))
                if (std::strstr(line, "getdents") && std::strstr(line, tag.c_str())) ++calls;
            std::fclose(f);
        }
    }
    std::remove(trace);
    return calls;
}

// `count` names of bitmaps of 2 x 2 pixels, not created in order: hard links
// to a few files, so that a million of them take no disk space.
void writeManyLinks(const fs::path& dir, int count)
{
    const std::vector<uint8_t> bytes = testsupport::makeBmp(testsupport::solidBmp(2, 2, 0x00FF00));
    fs::path target;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%07d.bmp", int((int64_t(i) * 7919) % count));
        if (i % 50000 == 0) {
            target = dir / name;
            testsupport::writeFile(target, bytes);
        } else {
            fs::create_hard_link(target, dir / name);
        }
    }
}

size_t filesIn(const fs::path& dir);

// Folder changes into ever larger folders against `ls` sorting each, and the
// program's peak memory there over its peak in an empty folder, per file.
int folders(const fs::path& keep, int rounds)
{
    QTemporaryDir tmp;
    const fs::path root = keep.empty() ? fs::path(tmp.path().toStdString()) : keep;
    fs::create_directories(root / "empty");
    const QString empty = QString::fromStdString((root / "empty").string());
    const Result base = openFolder(empty, 0, QString());
    std::printf("Folder changes against ls (%d rounds each; memory over the empty folder's peak of %.0f MiB)\n", rounds,
                base.peakMiB);
    std::printf("  %9s  %17s  %17s  %13s  %9s\n", "files", "ls", "folder change", "ratio", "bytes a file");
    bool met = true;
    for (const int n : {10000, 100000, 300000, 1000000}) {
        const fs::path dir = root / ("files" + std::to_string(n));
        if (filesIn(dir) != size_t(n)) {
            fs::remove_all(dir);
            fs::create_directories(dir);
            writeManyLinks(dir, n);
        }
        const QString folder = QString::fromStdString(dir.string());
        const std::string ls = "ls " + quoted(dir.string()) + " > /dev/null";
        timeCommand(ls);
        openFolder(empty, 0, folder);
        double lsMin = 1e9, lsMax = 0, chMin = 1e9, chMax = 0, rMin = 1e9, rMax = 0, peak = 0;
        for (int i = 0; i < rounds; ++i) {
            const double l = timeCommand(ls);
            const Result r = openFolder(empty, 0, folder);
            lsMin = std::min(lsMin, l), lsMax = std::max(lsMax, l);
            chMin = std::min(chMin, r.seconds), chMax = std::max(chMax, r.seconds);
            rMin = std::min(rMin, r.seconds / l), rMax = std::max(rMax, r.seconds / l);
            peak = std::max(peak, r.peakMiB);
        }
        const double perFile = (peak - base.peakMiB) * 1024 * 1024 / n;
        met = met && rMax <= 1.0 && perFile <= 200;
        std::printf("  %9d  %7.3f to %.3f s  %7.3f to %.3f s  %5.2f to %.2f  %9.0f\n", n, lsMin, lsMax, chMin, chMax,
                    rMin, rMax, perFile);
    }
    std::printf("  at most 1.0 times ls and 200 bytes a file at every size: %s\n", met ? "yes" : "no");
    return 0;
}

size_t filesIn(const fs::path& dir)
{
    std::error_code ec;
    size_t n = 0;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) ++n;
    return n;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "folders")
        return folders(argc > 2 ? fs::path(argv[2]) : fs::path(), argc > 3 ? std::max(1, std::atoi(argv[3])) : 5);
    const int many = argc > 1 ? std::atoi(argv[1]) : 300000;
    const bool folderOnly = argc > 2 && std::string(argv[2]) == "folder";
    QTemporaryDir tmp;
    const fs::path root = tmp.path().toStdString();
    fs::create_directories(root / "empty");
    fs::create_directories(root / "huge");
    const fs::path manyPath = folderOnly && argc > 3 ? fs::path(argv[3]) : root / "many";
    fs::create_directories(manyPath);
    const QString empty = QString::fromStdString((root / "empty").string());
    const QString huge = QString::fromStdString((root / "huge").string());
    const QString manyDir = QString::fromStdString(manyPath.string());
    // One folder change alone, for strace to count its listings.
    if (argc > 2 && std::string(argv[2]) == "change") {
        openFolder(empty, 0, QString::fromLocal8Bit(argv[3]));
        return 0;
    }
    if (argc > 2 && std::string(argv[2]) == "start") {
        startIn(QString::fromLocal8Bit(argv[3]));
        return 0;
    }
    if (!folderOnly) {
    writeHugePage(root / "huge");
    // Into the page cache first, so that no mode pays for a first reading.
    timeCommand("cat '" + (root / "huge").string() + "'/*.bmp > /dev/null");

    std::printf("A page of 50 bitmaps of 8000 x 8000 at 24 bits (183 MiB each, in the page cache)\n");
    const Result base = openFolder(empty, 0, QString());
    std::printf("  the program in an empty folder       peak %7.0f MiB\n", base.peakMiB);
    for (int filter : {0, 1}) {
        const Result r = openFolder(empty, filter, huge);
        std::printf("  %-12s page fill %6.2f s, %2d cells, peak %7.0f MiB: %+.0f MiB over the empty folder%s\n",
                    filter == 0 ? "glyph mode" : "picture mode", r.seconds, r.shown, r.peakMiB, r.peakMiB - base.peakMiB,
                    r.peakMiB < 2048 ? "" : "  (over 2 GiB)");
    }
    }

    std::printf("\nA folder of %d matching files\n", many);
    if (filesIn(manyPath) != size_t(many)) {
        fs::remove_all(manyPath);
        fs::create_directories(manyPath);
        writeManyFiles(manyPath, many);
    }
    const std::string ls = "ls " + quoted(manyPath.string());
    // Both read the folder once before, so that neither pays for a cold cache.
    timeCommand(ls + " > /dev/null");
    openFolder(empty, 0, manyDir);
    const int rounds = 5;
    double lsMin = 1e9, lsMax = 0, changeMin = 1e9, changeMax = 0, ratioMin = 1e9, ratioMax = 0, peak = 0;
    double startMin = 1e9, startMax = 0, startRatioMin = 1e9, startRatioMax = 0;
    int shown = 0;
    for (int i = 0; i < rounds; ++i) {
        const double l = timeCommand(ls + " > /dev/null");
        const Result start = startIn(manyDir);
        startMin = std::min(startMin, start.seconds);
        startMax = std::max(startMax, start.seconds);
        startRatioMin = std::min(startRatioMin, start.seconds / l);
        startRatioMax = std::max(startRatioMax, start.seconds / l);
        const Result change = openFolder(empty, 0, manyDir);
        lsMin = std::min(lsMin, l);
        lsMax = std::max(lsMax, l);
        changeMin = std::min(changeMin, change.seconds);
        changeMax = std::max(changeMax, change.seconds);
        ratioMin = std::min(ratioMin, change.seconds / l);
        ratioMax = std::max(ratioMax, change.seconds / l);
        peak = std::max(peak, change.peakMiB);
        shown = change.shown;
    }
    const Result paging = inChild([&] {
        QDir::setCurrent(manyDir);
        Application->CreateForm(Form1);
        const auto t = Clock::now();
        const int steps = 20;
        for (int i = 0; i < steps; ++i) Form1->SBNextClick(nullptr);
        Result r;
        r.seconds = secondsSince(t) / steps;
        r.shown = visibleCells(0);
        return r;
    });
    std::printf("  ls sorting the folder               %7.3f to %.3f s\n", lsMin, lsMax);
    std::printf("  folder change: list, count, page    %7.3f to %.3f s, %d cells, peak %.0f MiB\n", changeMin, changeMax,
                shown, peak);
    std::printf("  ratio to ls over %d rounds           %7.2f to %.2f\n", rounds, ratioMin, ratioMax);
    std::printf("  start there: window, list, page     %7.3f to %.3f s, ratio to ls %.2f to %.2f\n", startMin, startMax,
                startRatioMin, startRatioMax);
    const std::string self = quoted(fs::read_symlink("/proc/self/exe").string());
    const int ours = getdentsCalls(self + " 0 change " + quoted(manyPath.string()), manyPath.string());
    const int atStart = getdentsCalls(self + " 0 start " + quoted(manyPath.string()), manyPath.string());
    const int theirs = getdentsCalls(ls, manyPath.string());
    if (ours >= 0)
        std::printf("  getdents calls on the folder        %7d for a change, %d for a start, ls %d\n", ours, atStart,
                    theirs);
    else
        std::printf("  getdents calls: strace is not installed\n");
    std::printf("  one page forward                    %7.4f s\n", paging.seconds);
    return 0;
}
