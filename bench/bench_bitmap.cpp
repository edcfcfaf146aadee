// How fast the bitmap reader is against Qt's own BMP reader and against a
// plain loop that only widens 24-bit pixels to 32 bits (the floor no reader
// can beat by much). Each iteration decodes 50 pictures of 1024 x 1024.
#include <benchmark/benchmark.h>

#include <QImage>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/Timings.h"
#include "formats/bitmap/Bitmap.h"
#include "tests/support/BitmapBuilder.h"

namespace {

constexpr int kSize = 1024;
constexpr int kFiles = 50;

// A 256-colour palette, and a picture of blocks of those colours with some
// single-pixel detail, so RLE sees both runs and literal stretches.
std::vector<uint32_t> palette()
{
    std::vector<uint32_t> p;
    for (uint32_t i = 0; i < 256; ++i) p.push_back((i * 0x35 & 0xF8) << 16 | (i * 0x9B & 0xF8) << 8 | (i * 0x1D & 0xF8));
    return p;
}

uint32_t pictureIndex(int x, int y, int file)
{
    if ((x * 7 + y * 13) % 61 == 0) return uint32_t(x ^ y) & 0xFF;
    return uint32_t((x / 37 + y / 29 + file) * 7) & 0xFF;
}

struct Corpus {
    std::vector<std::vector<uint8_t>> rgb24, rle8, rgb16;
};

const Corpus& corpus()
{
    static const Corpus c = [] {
        Corpus c;
        const std::vector<uint32_t> pal = palette();
        for (int f = 0; f < kFiles; ++f) {
            testsupport::BmpSpec s;
            s.width = kSize;
            s.height = kSize;
            s.bitCount = 24;
            s.paint([&](int x, int y) { return pal[pictureIndex(x, y, f)]; });
            c.rgb24.push_back(testsupport::makeBmp(s));
            s.bitCount = 16;
            c.rgb16.push_back(testsupport::makeBmp(s));
            s.bitCount = 8;
            s.compression = testsupport::kBiRle8;
            s.palette = pal;
            s.paint([&](int x, int y) { return pictureIndex(x, y, f); });
            c.rle8.push_back(testsupport::makeBmp(s));
        }
        return c;
    }();
    return c;
}

const std::vector<std::vector<uint8_t>>& files(const std::string& variant)
{
    if (variant == "24") return corpus().rgb24;
    if (variant == "rle8") return corpus().rle8;
    return corpus().rgb16;
}

void BM_Ours(benchmark::State& state, std::string variant)
{
    const auto& fs = files(variant);
    for (auto _ : state)
        for (const auto& f : fs) {
            auto r = formats::decodeBitmap(f);
            if (!r.ok()) state.SkipWithError("decode failed");
            benchmark::DoNotOptimize(r.value().pixels.get());
        }
}

void BM_Qt(benchmark::State& state, std::string variant)
{
    const auto& fs = files(variant);
    for (auto _ : state)
        for (const auto& f : fs) {
            QImage img;
            if (!img.loadFromData(f.data(), int(f.size()), "BMP")) state.SkipWithError("Qt failed");
            benchmark::DoNotOptimize(img.constBits());
        }
}

// The floor: the 24-bit files' pixels widened into a fresh image, one pass,
// no checks; the layout (54-byte headers, bottom-up rows) is known up front.
void widen(const std::vector<uint8_t>& f, formats::Image& img)
{
    const size_t stride = (size_t(kSize) * 3 + 3) & ~size_t(3);
    const uint8_t* bits = f.data() + 54;
    for (int y = 0; y < kSize; ++y) {
        const uint8_t* src = bits + size_t(kSize - 1 - y) * stride;
        uint32_t* dst = img.pixels.get() + size_t(y) * kSize;
        for (int x = 0; x < kSize; ++x, src += 3)
            dst[x] = 0xFF000000u | uint32_t(src[2]) << 16 | uint32_t(src[1]) << 8 | src[0];
    }
}

void BM_Floor(benchmark::State& state)
{
    for (auto _ : state)
        for (const auto& f : corpus().rgb24) {
            formats::Image img = formats::makeImage(kSize, kSize);
            widen(f, img);
            benchmark::DoNotOptimize(img.pixels.get());
        }
}

// The same loop into one buffer kept across files: no allocation at all.
void BM_FloorReused(benchmark::State& state)
{
    formats::Image img = formats::makeImage(kSize, kSize);
    for (auto _ : state)
        for (const auto& f : corpus().rgb24) {
            widen(f, img);
            benchmark::DoNotOptimize(img.pixels.get());
        }
}

BENCHMARK_CAPTURE(BM_Ours, 24, std::string("24"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Qt, 24, std::string("24"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Ours, rle8, std::string("rle8"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Qt, rle8, std::string("rle8"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Ours, 16, std::string("16"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Qt, 16, std::string("16"))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorReused)->Unit(benchmark::kMillisecond);

// Our pixels must be Qt's pixels, or the race means nothing.
bool sameAsQt(const std::vector<uint8_t>& f)
{
    auto ours = formats::decodeBitmap(f);
    QImage qt;
    if (!ours.ok() || !qt.loadFromData(f.data(), int(f.size()), "BMP")) return false;
    qt = qt.convertToFormat(QImage::Format_ARGB32);
    const formats::Image& img = ours.value();
    if (qt.width() != img.width || qt.height() != img.height) return false;
    for (int y = 0; y < img.height; ++y)
        if (std::memcmp(qt.constScanLine(y), img.pixels.get() + size_t(y) * size_t(img.width), size_t(img.width) * 4))
            return false;
    return true;
}

// 16-bit pixels hold 5 bits a channel; the exact 8-bit value of v is
// v * 255 / 31 rounded. Counts, for ours and Qt's reading of the 16-bit file,
// the pixels that differ from that, taking the channels from the 24-bit twin
// (the builder stores each as v = c * 31 / 255, rounded).
void judgeSixteenBits()
{
    auto exact = [](uint32_t c8) { return ((c8 * 31 + 127) / 255 * 255 + 15) / 31; };
    auto twin = formats::decodeBitmap(files("24").front());
    auto ours = formats::decodeBitmap(files("16").front());
    QImage qt;
    const auto& f = files("16").front();
    if (!twin.ok() || !ours.ok() || !qt.loadFromData(f.data(), int(f.size()), "BMP")) return;
    qt = qt.convertToFormat(QImage::Format_ARGB32);
    size_t oursOff = 0, qtOff = 0, n = 0;
    const formats::Image& t = twin.value();
    for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x, ++n) {
            const uint32_t p = t.pixel(x, y);
            const uint32_t want = 0xFF000000u | exact((p >> 16) & 0xFF) << 16 | exact((p >> 8) & 0xFF) << 8 | exact(p & 0xFF);
            oursOff += ours.value().pixel(x, y) != want;
            qtOff += qt.pixel(x, y) != want;
        }
    std::fprintf(stderr,
                 "16-bit picture: against the exact 5-to-8-bit scaling (v * 255 / 31, rounded), ours differs at %zu "
                 "of %zu pixels, Qt's at %zu\n",
                 oursOff, n, qtOff);
}

}  // namespace

int main(int argc, char** argv)
{
    for (const char* v : {"24", "rle8"})
        if (!sameAsQt(files(v).front())) std::fprintf(stderr, "warning: %s-bit picture differs from Qt's\n", v);
    judgeSixteenBits();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TimingReporter collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    auto& t = collector.seconds;
    const double floor = t["BM_Floor"];
    std::printf("\n%-8s %12s %12s %10s %12s\n", "variant", "ours ms/pic", "Qt ms/pic", "ours/Qt", "ours/floor");
    for (const char* v : {"24", "rle8", "16"}) {
        const double ours = t[std::string("BM_Ours/") + v], qt = t[std::string("BM_Qt/") + v];
        if (ours <= 0 || qt <= 0 || floor <= 0) continue;
        std::printf("%-8s %12.3f %12.3f %10.2f %12.2f\n", v, ours * 1e3 / kFiles, qt * 1e3 / kFiles, ours / qt,
                    ours / floor);
    }
    if (floor > 0)
        std::printf("floor: %.3f ms/pic with a fresh image, %.3f ms/pic into a reused one\n", floor * 1e3 / kFiles,
                    t["BM_FloorReused"] * 1e3 / kFiles);
    return 0;
}
