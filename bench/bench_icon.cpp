// A page of 50 multi-image icons: our reader choosing and decoding the image
// a cell shows, against Qt's own icon reader reading that same image.
//   build/bench_icon
#include "bench/Timings.h"
#include "tests/support/IconBuilder.h"
#include "vcl/Forms.h"
#include "vcl/Graphics.h"

#include <QBuffer>
#include <QImageReader>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

using namespace vcl;

namespace {

// Each iteration of either benchmark reads all fifty files, so the reported time is for a whole
// page of icons, not for one icon.
constexpr int kFiles = 50;
// Qt's reader is sent to this entry of the four-image list that icons() builds; main compares the
// two results on the first file, so a mismatch with what our reader picks shows up before any
// timing.
constexpr int kChosen = 2;  // the 32 x 32 image at 32 bits

// 16 x 16 at 4 bits, 32 x 32 at 8 and at 32 bits, 48 x 48 at 32 bits.
const std::vector<QByteArray>& icons()
{
    // Built once, on the first call, and kept for the rest of the process, so the icon building
    // stays out of every timed loop.
    static const std::vector<QByteArray> files = [] {
        std::vector<QByteArray> out;
        for (int i = 0; i < kFiles; ++i) {
            // Gives each file its own colour: i = 0 gives 0x102030 and i = 1 gives 0x204060. The 4
            // and 8 bit images get only the low 24 bits, and the 32-bit images also get an opaque
            // alpha byte.
            const uint32_t c = 0x102030u * uint32_t(i + 1);
            const auto bytes = testsupport::makeIcon({testsupport::iconImage(16, 16, 4, c & 0xFFFFFF),
                                                      testsupport::iconImage(32, 32, 8, c & 0xFFFFFF),
                                                      testsupport::iconImage(32, 32, 32, 0xFF000000u | c),
                                                      testsupport::iconImage(48, 48, 32, 0xFF000000u | c)});
            out.emplace_back(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
        }
        return out;
    }();
    return files;
}

void BM_OurIconReader(benchmark::State& state)
{
    for (auto _ : state)
        for (const QByteArray& f : icons()) {
            TIcon icon;
            icon.LoadFromBytes({reinterpret_cast<const uint8_t*>(f.constData()), size_t(f.size())});
            benchmark::DoNotOptimize(icon.Image().constBits());
        }
}

void BM_QtIconReader(benchmark::State& state)
{
    for (auto _ : state)
        for (const QByteArray& f : icons()) {
            QBuffer buffer;
            buffer.setData(f);
            // A fresh buffer and reader for every file, as our side builds a fresh TIcon for every
            // file, so both pay their set-up once per icon.
            QImageReader reader(&buffer, "ico");
            reader.jumpToImage(kChosen);
            // Converted so that Qt's result is in the format main compares against our reader's
            // image, and so that the conversion is counted in Qt's time.
            const QImage img = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            // A size other than 32 x 32 means the jump landed on another image, so the run is
            // marked as an error rather than timed.
            if (img.size() != QSize(32, 32)) state.SkipWithError("Qt read another image");
            benchmark::DoNotOptimize(img.constBits());
        }
}

BENCHMARK(BM_OurIconReader)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QtIconReader)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication::Boot(argc, argv);
    // Both read the same picture.
    {
        TIcon icon;
        const QByteArray& f = icons().front();
        icon.LoadFromBytes({reinterpret_cast<const uint8_t*>(f.constData()), size_t(f.size())});
        QBuffer buffer;
        buffer.setData(f);
        QImageReader reader(&buffer, "ico");
        reader.jumpToImage(kChosen);
        const QImage qt = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (qt != icon.Image()) std::printf("warning: the two readers disagree on the picture\n");
    }
    benchmark::Initialize(&argc, argv);
    TimingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& seconds = reporter.seconds;
    // A skipped or missing Qt run is never stored by the reporter, so operator[] reads 0 here; the
    // test keeps the ratio from dividing by zero.
    if (seconds["BM_QtIconReader"] > 0)
        std::printf("\nicon page, ours / Qt: %.2f\n", seconds["BM_OurIconReader"] / seconds["BM_QtIconReader"]);
    TApplication::Shutdown();
    return 0;
}
