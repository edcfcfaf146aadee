// Wrote the files of tests/data/regressions once, with the fixture builders:
// inputs that once broke a reader, or that the reader tests build inline to
// guard against a past fault, kept as files so that the regression test plays
// them and the fuzzers start from them. The files are committed; run this
// again only to remake one, and say in the README what changed.
//   regression_files DIR   writes DIR/bitmap, DIR/icon, DIR/metafile and DIR/rtf
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/metafile/EmfRecords.h"

#include "tests/support/BitmapBuilder.h"
#include "tests/support/Bytes.h"
#include "tests/support/IconBuilder.h"
#include "tests/support/MetafileBuilder.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

void put(const fs::path& dir, const std::string& name, std::span<const uint8_t> bytes)
{
    fs::create_directories(dir);
    writeFile(dir / name, bytes);
}

void put(const fs::path& dir, const std::string& name, std::string_view text)
{
    put(dir, name, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// Little-endian fields patched into a file.
std::vector<uint8_t> patched(std::vector<uint8_t> file, size_t offset, int bytes, uint32_t value)
{
    for (int i = 0; i < bytes; ++i) file.at(offset + size_t(i)) = uint8_t(value >> (8 * i));
    return file;
}

std::vector<uint8_t> cut(std::vector<uint8_t> file, size_t n)
{
    file.resize(n);
    return file;
}

void bitmaps(const fs::path& dir)
{
    constexpr size_t kWidth = 18, kHeight = 22;  // in the info header
    // A header that claims a large picture, over the first 60 bytes of a 1 x 1 file.
    auto claiming = [&](int bitCount, int width, int height) {
        std::vector<uint8_t> file = makeBmp(solidBmp(1, 1, 0, bitCount));
        file = patched(patched(file, kWidth, 4, uint32_t(width)), kHeight, 4, uint32_t(height));
        return cut(file, std::min<size_t>(file.size(), 60));
    };
    put(dir, "pixels-claimed-100000-square.bmp", claiming(24, 100000, 100000));
    put(dir, "row-of-2-27-pixels.bmp", claiming(16, 1 << 27, 1));
    put(dir, "height-int-min.bmp", patched(makeBmp(solidBmp(3, 2, 0x808080)), kHeight, 4, 0x80000000u));

    // An RLE stream of a bare end of bitmap under a header of 100000 x 100000.
    BmpSpec rle;
    rle.width = rle.height = 100000;
    rle.bitCount = 8;
    rle.compression = kBiRle8;
    rle.palette = {0xFFFFFF};
    rle.bits = {0, 1};
    put(dir, "rle-bare-end-100000-square.bmp", makeBmp(rle));

    const std::vector<uint8_t> rgb24 = makeBmp(solidBmp(3, 2, 0x808080));
    put(dir, "pixels-cut.bmp", cut(rgb24, rgb24.size() - 12));
}

void icons(const fs::path& dir)
{
    constexpr size_t kCount = 4, kEntryBytes = 6 + 8, kEntryOffset = 6 + 12;
    const std::vector<uint8_t> good = makeIcon({iconImage(16, 16, 4, 0x00FF00)});
    put(dir, "entry-offset-wraps-around.ico", patched(patched(good, kEntryOffset, 4, 0xFFFFFFF0), kEntryBytes, 4, 0x20));
    put(dir, "more-entries-than-the-directory.ico", patched(good, kCount, 2, 200));

    IconImageSpec low = iconImage(16, 16, 4, 0x00FF00);
    low.dirHeight = 8;
    put(dir, "entry-half-the-image-height.ico", makeIcon({low}));

    // A 32-bit image of no alpha and no mask, and a PNG after it where a
    // mask read past the image would be found.
    IconImageSpec noMask = iconImage(2, 1, 32, 0);
    noMask.bmp.pixels = {0x00112233, 0x00445566};
    noMask.mask = {1, 0};
    noMask.omitMask = true;
    put(dir, "no-mask-before-a-png.ico", makeIcon({noMask, pngIconImage(100, 1, 0)}));
}

void metafiles(const fs::path& dir)
{
    // Characters 50,000 pixels high in a face no one has: the painter once
    // cached a glyph of that size, 7 GB for one record.
    put(dir, "huge-characters.emf", EmfBuilder(0, 0, 2540, 2540)
                                        .createFont(1, -120000, u"Times New Roman")
                                        .select(1)
                                        .extTextOut(-20000, -30000, std::u16string(u"\0\u09EC\0\u09EC", 4))
                                        .build());

    // Pattern brushes of 256 x 256 RLE pictures of no data, 56 bytes a record,
    // each in a colour of its own: each was decoded whole and kept.
    WmfBuilder patterns(0, 0, 1000, 1000, 1000);
    for (int i = 0; i < 40; ++i) {
        BmpSpec spec;
        spec.width = spec.height = 256;
        spec.bitCount = 8;
        spec.compression = kBiRle8;
        spec.palette = {uint32_t(i)};
        spec.bits = {0, 1};
        patterns.createDibPatternBrush(makePackedDib(spec)).select(uint16_t(i)).rectangle(0, 0, 1000, 1000);
    }
    put(dir, "rle-pattern-brushes.wmf", patterns.build());

    // Headers that claim a picture of millions of pixels a side, or six metres.
    put(dir, "box-of-3-million-pixels.wmf", WmfBuilder(0, 0, 32767, 32767, 1).build());
    put(dir, "frame-of-6-metres.emf", EmfBuilder(0, 0, 600000, 600000).build());

    // Object tables as the header counts them, in a file of a few records.
    put(dir, "objects-65535.wmf", WmfBuilder(0, 0, 100, 100, 100).objectCount(65535).select(65534).deleteObject(65534).build());
    put(dir, "handles-65535.emf", EmfBuilder(0, 0, 2540, 2540)
                                      .handles(65535)
                                      .createBrush(65534, 0xFF0000)
                                      .select(65534)
                                      .rectangle(0, 0, 1, 1)
                                      .build());

    // EMR_STRETCHDIBITS whose bits lie at 2^31 - 1, after a rectangle and before another.
    std::vector<uint32_t> p(18, 0);
    p[10] = 80, p[11] = 40, p[12] = 120, p[13] = 0x7FFFFFFF;
    std::vector<uint8_t> bits;
    for (uint32_t v : p) put32(bits, v);
    put(dir, "dib-bits-outside.emf",
        EmfBuilder(0, 0, 2540, 2540).rectangle(0, 0, 10, 10).record(formats::EMR_STRETCHDIBITS, bits).rectangle(0, 0, 20, 20).build());

    // EMR_POLYGON counting 1000 points it does not hold.
    put(dir, "polygon-counting-1000-points.emf", EmfBuilder(0, 0, 2540, 2540)
                                                     .rectangle(0, 0, 10, 10)
                                                     .record(formats::EMR_POLYGON, {0, 0, 0, 0, 1000, 1, 1})
                                                     .rectangle(0, 0, 20, 20)
                                                     .build());

    // EMF+ pictures four deep, each level a rectangle and the level below.
    using R = EmfPlusBuilder::RectF4;
    std::vector<uint8_t> nested;
    for (int level = 0; level < 4; ++level) {
        EmfPlusBuilder plus;
        plus.header().fillRects(0xFF000000 | uint32_t(level), {R{0, 0, 10, 10}});
        if (!nested.empty()) plus.metafileImage(1, 3, nested).drawImage(1, {0, 0, 96, 96}, {0, 0, 96, 96});
        plus.endOfFile();
        nested = EmfBuilder(0, 0, 2540, 2540).emfPlus(plus).build();
    }
    put(dir, "pictures-four-deep.emf", nested);

    // An EMF+ region of 1,024 squares in a tree of unions, 2,047 nodes, set as
    // the clip 3,379 times and then filled through: the tree was made into
    // pixels at every record, 4.6 s of CPU for 64 KiB.
    std::function<std::vector<uint8_t>(int, int)> squares = [&](int from, int to) {
        if (to - from == 1) return EmfPlusBuilder::regionRect({31.25f * float(from % 32), 31.25f * float(from / 32), 20, 20});
        const int mid = (from + to) / 2;
        return EmfPlusBuilder::regionCombine(2, squares(from, mid), squares(mid, to));
    };
    EmfPlusBuilder clips;
    clips.header().region(0, squares(0, 1024));
    for (int i = 0; i < 3379; ++i) clips.setClipRegion(0, 0);
    clips.fillRects(0xFF000000, {R{0, 0, 1000, 1000}});
    put(dir, "region-of-2047-nodes-set-as-clip-3379-times.emf", EmfBuilder(0, 0, 26458, 26458).emfPlus(clips).build());

    // An EMF+ path object of 4,000 points whose every edge runs from top to
    // bottom, filled 1,000 times: each fill cost its points alone, and the
    // canvas rasterised every one of them, the rows each edge crosses unpaid.
    EmfPlusBuilder::PointsF teeth;
    std::vector<uint8_t> teethTypes;
    for (int k = 0; k < 4000; ++k) {
        teeth.push_back({float(96.0 * k / 4000), k % 2 ? 96.0f : 0.0f});
        teethTypes.push_back(k == 0 ? 0 : k == 3999 ? 0x81 : 1);
    }
    EmfPlusBuilder refills;
    refills.header().path(1, teeth, teethTypes);
    for (int i = 0; i < 1000; ++i) refills.fillPath(1, 0xFF000000);
    refills.endOfFile();
    put(dir, "path-of-4000-edges-across-filled-1000-times.emf", EmfBuilder(0, 0, 2540, 2540).emfPlus(refills).build());
}

void rtfs(const fs::path& dir)
{
    put(dir, "groups-1100-deep.rtf", "{\\rtf1 " + std::string(1100, '{') + "x" + std::string(1100, '}') + "}");
    put(dir, "bin-claiming-gigabytes.rtf", "{\\rtf1 a\\bin4000000000 bcd}");
    put(dir, "huge-parameters.rtf", "{\\rtf1\\fs999999999999999999999999 a\\par\\li-99999999999999 b}");
    put(dir, "picture-of-no-data-nor-size.rtf", "{\\rtf1 a{\\pict\\pngblip}b}");

    // A font for each of 100 code pages no Windows has: each once opened a
    // converter, and more than the reader keeps open.
    std::string pages = "{\\rtf1\\ansi{\\fonttbl";
    for (int i = 0; i < 100; ++i) pages += "{\\f" + std::to_string(i) + "\\cpg" + std::to_string(30000 + i) + " A;}";
    pages += "}";
    for (int i = 0; i < 100; ++i) pages += "\\f" + std::to_string(i) + " \\'e4";
    put(dir, "100-code-pages.rtf", pages + "}");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: regression_files DIR\n");
        return 2;
    }
    const fs::path root = argv[1];
    bitmaps(root / "bitmap");
    icons(root / "icon");
    metafiles(root / "metafile");
    rtfs(root / "rtf");
    return 0;
}
