// A page fill of 50 large bitmaps against what no fill can avoid: reading
// the 50 files and expanding their pixels to 32 bits; and with the page's
// files asked for together against one after another, and decoded on the
// cores against one after another on the UI thread.
//   build/bench_pagefill [--benchmark_min_time=2]
#include "bench/Timings.h"
#include "browser/Unit1.h"
#include "shell/Heap.h"
#include "vcl/PageReadAhead.h"
#include "tests/support/BitmapBuilder.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <map>
#include <string>

using namespace vcl;

namespace {

// Each 24-bit file is 1024 x 1024, or 3 MiB of pixel data.
constexpr int kSide = 1024;
constexpr int kFiles = 50;

// Holds the files on disk for the fill and read benchmarks, and the same bytes in memory for the
// expansion floor; all fifty are the same picture.
struct Folder {
    QTemporaryDir dir;
    std::vector<std::vector<uint8_t>> files;
    Folder()
    {
        auto spec = testsupport::solidBmp(kSide, kSide, 0);
        spec.paint([](int x, int y) { return uint32_t((x * 7) & 0xFF) << 16 | uint32_t((y * 3) & 0xFF) << 8 | uint32_t((x ^ y) & 0xFF); });
        const auto bytes = testsupport::makeBmp(spec);
        for (int i = 0; i < kFiles; ++i) {
            char name[32];
            // Zero-padding, as in big07, makes name order match number order, the order the
            // QDir::Name sort lists them in.
            std::snprintf(name, sizeof name, "/big%02d.bmp", i);
            testsupport::writeFile(dir.path().toStdString() + name, bytes);
            files.push_back(bytes);
        }
    }
};

Folder& folder()
{
    // Built on first use; QTemporaryDir removes the directory when the static is destroyed at
    // exit.
    static Folder f;
    return f;
}

// Shows in the report how many files each iteration covered.
void record(benchmark::State& state) { state.counters["files"] = kFiles; }

void BM_ReadFiles(benchmark::State& state)
{
    // The listed names are relative, so ReadFileBytes finds them only while the folder is the
    // current directory.
    QDir::setCurrent(folder().dir.path());
    const QStringList names = QDir().entryList({QStringLiteral("*.bmp")}, QDir::Files, QDir::Name);
    for (auto _ : state)
        for (const QString& n : names) benchmark::DoNotOptimize(ReadFileBytes(n).data.get());
    record(state);
}

// The floor: the same 24-bit rows expanded to 32-bit pixels, nothing else.
void BM_ExpandFloor(benchmark::State& state)
{
    // Rows are padded to four bytes; 1024 * 3 = 3072 is already a multiple of four, so here the
    // stride is 3072.
    const size_t stride = (kSide * 3 + 3) & ~size_t(3);
    // One output buffer, left uninitialised and reused for every file, keeps allocation out of the
    // floor.
    auto out = std::make_unique_for_overwrite<uint32_t[]>(size_t(kSide) * kSide);
    for (auto _ : state)
        for (const auto& file : folder().files) {
            // Pixels are taken to start after 54 header bytes. Rows are stored bottom-up, so
            // output row y reads file row kSide - 1 - y.
            const uint8_t* bits = file.data() + 54;
            for (int y = 0; y < kSide; ++y) {
                const uint8_t* s = bits + size_t(kSide - 1 - y) * stride;
                uint32_t* d = out.get() + size_t(y) * kSide;
                for (int x = 0; x < kSide; ++x, s += 3) d[x] = 0xFF000000u | uint32_t(s[2]) << 16 | uint32_t(s[1]) << 8 | s[0];
            }
            benchmark::DoNotOptimize(out.get());
        }
    record(state);
}

// Reads the page's files one after another, as before the read-ahead, for the
// benchmarks that end in OneByOne.
struct OneByOne {
    // on = true turns read-ahead off while this object lives, and on = false leaves it as it was.
    // The destructor restores the old setting, so later benchmarks see it unchanged.
    explicit OneByOne(bool on) : was(TPageReadAhead::Enabled()) { TPageReadAhead::Enabled() = !on && was; }
    ~OneByOne() { TPageReadAhead::Enabled() = was; }
    bool was;
};

// Decodes the page's files one after another on the UI thread, as before the
// decoding was spread, for the benchmarks that end in Serial.
struct Serial {
    // The same pattern for decoding: on = true forces serial decoding until the destructor
    // restores the old setting.
    explicit Serial(bool on) : was(TPageReadAhead::Decoding()) { TPageReadAhead::Decoding() = !on && was; }
    ~Serial() { TPageReadAhead::Decoding() = was; }
    bool was;
};

void fill(benchmark::State& state, int filter, bool oneByOne = false, bool serial = false)
{
    const OneByOne mode(oneByOne);
    // OneByOne implies Serial, so a OneByOne run differs from its Serial twin only in read-ahead,
    // which is what main's last ratios compare.
    const Serial decoding(serial || oneByOne);
    QDir::setCurrent(folder().dir.path());
    // The form is created outside the timed loop, so only FillPage is timed.
    Application->CreateForm(Form1);
    // The wrappers pass 0 for the Glyphs benchmarks and 1 for the Pictures ones; 0 leaves the
    // combo box untouched.
    if (filter != 0) Form1->FilterComboBox1->Select(filter);
    for (auto _ : state) {
        // Reset before every fill, so each iteration starts from the same place.
        EntryCursor = 0;
        Form1->FillPage();
    }
    // Checked once, after the timed loop. The form is deleted and Form1 cleared so that the next
    // benchmark's CreateForm starts fresh.
    if (Form1->FileListBox1->Items().Count() != kFiles) state.SkipWithError("the folder did not list");
    delete Form1;
    Form1 = nullptr;
    record(state);
}

void BM_FillPageGlyphs(benchmark::State& state) { fill(state, 0); }
void BM_FillPagePictures(benchmark::State& state) { fill(state, 1); }
void BM_FillPageGlyphsOneByOne(benchmark::State& state) { fill(state, 0, true); }
void BM_FillPagePicturesOneByOne(benchmark::State& state) { fill(state, 1, true); }
void BM_FillPageGlyphsSerial(benchmark::State& state) { fill(state, 0, false, true); }
void BM_FillPagePicturesSerial(benchmark::State& state) { fill(state, 1, false, true); }

// The first page of a new main window on files just written and, where the
// system lets us, dropped from the page cache: what a user waits for at start.
void coldFirstPage(benchmark::State& state, bool oneByOne, bool serial = false)
{
    const OneByOne mode(oneByOne);
    const Serial decoding(serial || oneByOne);
    for (auto _ : state) {
        // Writing and cache-dropping the files is kept out of the timing.
        state.PauseTiming();
        QTemporaryDir fresh;
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = fresh.path().toStdString() + "/cold" + std::to_string(i) + ".bmp";
            testsupport::writeFile(name, folder().files[size_t(i)]);
            const int fd = ::open(name.c_str(), O_RDONLY);
            // Data is flushed before the drop because dirty pages cannot be dropped; if open
            // fails, that file stays cached.
            if (fd >= 0) {
                ::fdatasync(fd);
                ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
                ::close(fd);
            }
        }
        QDir::setCurrent(fresh.path());
        state.ResumeTiming();
        // Only creating the main window is timed.
        Application->CreateForm(Form1);
        state.PauseTiming();
        if (Form1->FileListBox1->Items().Count() != kFiles) state.SkipWithError("the folder did not list");
        delete Form1;
        Form1 = nullptr;
        // The shared folder becomes the current directory again for the benchmarks that follow.
        QDir::setCurrent(folder().dir.path());
        state.ResumeTiming();
    }
    record(state);
}

void BM_ColdFirstPage(benchmark::State& state) { coldFirstPage(state, false); }
void BM_ColdFirstPageOneByOne(benchmark::State& state) { coldFirstPage(state, true); }
void BM_ColdFirstPageSerial(benchmark::State& state) { coldFirstPage(state, false, true); }

BENCHMARK(BM_ReadFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpandFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillPageGlyphs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillPagePictures)->Unit(benchmark::kMillisecond);
// Each cold iteration writes fifty files, so it runs a fixed five times; that adds /iterations:5
// to its name, which main uses to look it up.
BENCHMARK(BM_ColdFirstPage)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FillPageGlyphsOneByOne)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillPagePicturesOneByOne)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColdFirstPageOneByOne)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FillPageGlyphsSerial)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillPagePicturesSerial)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColdFirstPageSerial)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the program does.
    KeepLargeBuffersInHeap();
    TApplication::Boot(argc, argv);
    benchmark::Initialize(&argc, argv);
    TimingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& seconds = reporter.seconds;
    // A fill must both read the files and expand their pixels, so the floor is the sum of those
    // two benchmarks.
    const double floor = seconds["BM_ExpandFloor"] + seconds["BM_ReadFiles"];
    if (floor > 0) {
        std::printf("\npage fill / (read + expand floor):\n");
        std::printf("  glyph mode    %.2f\n", seconds["BM_FillPageGlyphs"] / floor);
        std::printf("  picture mode  %.2f\n", seconds["BM_FillPagePictures"] / floor);
        std::printf("  glyph mode, decoded on the UI thread    %.2f\n", seconds["BM_FillPageGlyphsSerial"] / floor);
        std::printf("  picture mode, decoded on the UI thread  %.2f\n", seconds["BM_FillPagePicturesSerial"] / floor);
    }
    // Compares the cold first page with a warm glyph-mode fill of the same folder.
    if (seconds["BM_FillPageGlyphs"] > 0)
        std::printf("first page of a new window on cold files / a later page: %.2f\n",
                    seconds["BM_ColdFirstPage/iterations:5"] / seconds["BM_FillPageGlyphs"]);
    auto ratio = [&](const char* together, const char* oneByOne) {
        // A ratio below 1 means the first run is faster; 0 means the second run is missing or
        // skipped, since operator[] then reads 0.
        return seconds[oneByOne] > 0 ? seconds[together] / seconds[oneByOne] : 0.0;
    };
    std::printf("decoded on the cores / one after another on the UI thread:\n");
    std::printf("  glyph mode    %.2f\n", ratio("BM_FillPageGlyphs", "BM_FillPageGlyphsSerial"));
    std::printf("  picture mode  %.2f\n", ratio("BM_FillPagePictures", "BM_FillPagePicturesSerial"));
    std::printf("  cold first page %.2f\n",
                ratio("BM_ColdFirstPage/iterations:5", "BM_ColdFirstPageSerial/iterations:5"));
    std::printf("the page's files asked for together / one after another (both decoded on the UI thread):\n");
    std::printf("  glyph mode    %.2f\n", ratio("BM_FillPageGlyphsSerial", "BM_FillPageGlyphsOneByOne"));
    std::printf("  picture mode  %.2f\n", ratio("BM_FillPagePicturesSerial", "BM_FillPagePicturesOneByOne"));
    std::printf("  cold first page %.2f\n",
                ratio("BM_ColdFirstPageSerial/iterations:5", "BM_ColdFirstPageOneByOne/iterations:5"));
    TApplication::Shutdown();
    return 0;
}
