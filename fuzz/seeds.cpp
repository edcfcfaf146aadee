// Writes the fuzzers' seed corpus, made by the test builders:
//   fuzz_seeds DIR   gives DIR/bitmap, DIR/icon and DIR/metafile
#include "tests/support/BitmapBuilder.h"
#include "tests/support/IconBuilder.h"
#include "tests/support/MetafileBuilder.h"

#include <cstdio>
#include <filesystem>
#include <string>

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// Creates the folder first, so writing into a fresh DIR/bitmap, DIR/icon or DIR/metafile succeeds.
void put(const fs::path& dir, const std::string& name, std::span<const uint8_t> bytes)
{
    fs::create_directories(dir);
    writeFile(dir / name, bytes);
}

BmpSpec striped(int w, int h, int bitCount, uint32_t compression = kBiRgb)
{
    // Starts from a solid spec and repaints its pixels, so each seed holds varied values. Up to 8
    // bits, the palette is cut or padded to exactly 2^bitCount entries (4 bits give 16), and
    // indices cycle diagonally as (x + y) mod that size. Above 8 bits, each pixel is a direct
    // colour, with red growing with x and green with y.
    BmpSpec s = solidBmp(w, h, 0x204080, bitCount);
    if (bitCount <= 8) {
        s.palette = vgaPalette();
        s.palette.resize(size_t(1) << bitCount, 0x808080);
        // The lambda captures s by reference, so it reads the palette size after the resize.
        s.paint([&](int x, int y) { return uint32_t((x + y) % int(s.palette.size())); });
    } else {
        s.paint([](int x, int y) { return uint32_t(x * 40) << 16 | uint32_t(y * 30) << 8 | 0x80; });
    }
    s.compression = compression;
    return s;
}

// One seed per reader case: each plain depth, both RLE compressions, bitfields, each header kind,
// top-down rows, depths 2 and 64, an OS/2 header with size 24, OS/2 RLE24 and Huffman compression,
// and a V5 header with a colour profile.
void bitmaps(const fs::path& dir)
{
    int n = 0;
    // n counts up, so the six depths become plain1.bmp (1 bit) to plain6.bmp (32 bits).
    for (int bits : {1, 4, 8, 16, 24, 32}) put(dir, "plain" + std::to_string(++n) + ".bmp", makeBmp(striped(7, 5, bits)));
    put(dir, "rle8.bmp", makeBmp(striped(9, 6, 8, kBiRle8)));
    put(dir, "rle4.bmp", makeBmp(striped(9, 6, 4, kBiRle4)));
    BmpSpec fields = striped(5, 4, 16, kBiBitfields);
    put(dir, "fields.bmp", makeBmp(fields));
    for (BmpHeader h : {BmpHeader::Core, BmpHeader::Os2, BmpHeader::V4, BmpHeader::V5}) {
        BmpSpec s = striped(4, 3, 8);
        s.header = h;
        // Named by headerBytes of the header kind, so the four header variants get distinct file
        // names.
        put(dir, "header" + std::to_string(headerBytes(h)) + ".bmp", makeBmp(s));
    }
    BmpSpec down = striped(6, 3, 24);
    down.topDown = true;
    put(dir, "topdown.bmp", makeBmp(down));
    put(dir, "depth2.bmp", makeBmp(striped(9, 5, 2)));
    put(dir, "depth64.bmp", makeBmp(striped(5, 4, 64)));
    BmpSpec os2 = striped(7, 5, 8, kBiRle8);
    os2.header = BmpHeader::Os2;
    // The size 24 is set explicitly on top of the Os2 header kind.
    os2.headerSize = 24;
    put(dir, "os2short.bmp", makeBmp(os2));
    BmpSpec rle24 = striped(9, 6, 24, kOs2Rle24);
    rle24.header = BmpHeader::Os2;
    put(dir, "rle24.bmp", makeBmp(rle24));
    BmpSpec huffman = striped(40, 6, 1, kOs2Huffman1D);
    huffman.header = BmpHeader::Os2;
    huffman.endOfLines = true;
    put(dir, "huffman.bmp", makeBmp(huffman));
    BmpSpec profiled = striped(6, 4, 24);
    profiled.header = BmpHeader::V5;
    profiled.profile = iccProfile(IccProfile::RedGreenSwapped);
    put(dir, "profile.bmp", makeBmp(profiled));
}

// Four icons: a single image, three images of different sizes and depths in one file, one entry
// made by pngIconImage, and a 1-bit image.
void icons(const fs::path& dir)
{
    put(dir, "one.ico", makeIcon({iconImage(16, 16, 4, 0xFF0000)}));
    put(dir, "several.ico", makeIcon({iconImage(16, 16, 8, 0x00FF00), iconImage(32, 32, 32, 0x800000FF),
                                      iconImage(48, 48, 24, 0xFFFF00)}));
    put(dir, "png.ico", makeIcon({pngIconImage(32, 32, 0xFF00FF00)}));
    put(dir, "mono.ico", makeIcon({iconImage(32, 32, 1, 0xFFFFFF)}));
}

// Three metafile seeds. The WMF uses brushes, a pen, shapes, a clip, a font with text and a
// pattern brush. The EMF uses a world transform, shapes, a polyline and a line. The third is an
// EMF carrying EMF+ records, including a nested metafile.
void metafiles(const fs::path& dir)
{
    // An 8 x 8, 8-bit striped bitmap packed as a DIB; it becomes the WMF's pattern brush.
    const std::vector<uint8_t> dib = makePackedDib(striped(8, 8, 8));
    // The select indices 0 to 3 follow the order in which the four objects are created.
    put(dir, "shapes.wmf", WmfBuilder(0, 0, 1000, 1000, 1000)
                               .setWindowExt(1000, 1000)
                               .createBrush(0xFF0000)
                               .select(0)
                               .createPen(0, 3, 0x0000FF)
                               .select(1)
                               .rectangle(10, 10, 500, 500)
                               .ellipse(200, 200, 900, 800)
                               .polygon({{0, 0}, {900, 100}, {400, 900}})
                               .intersectClipRect(0, 0, 700, 700)
                               .createFont(120, "Arial")
                               .select(2)
                               .textOut(50, 50, "Orbisa")
                               .createDibPatternBrush(dib)
                               .select(3)
                               .rectangle(600, 600, 990, 990)
                               .build());
    put(dir, "shapes.emf", EmfBuilder(0, 0, 2540, 2540)
                               .createBrush(1, 0x00FF00)
                               .select(1)
                               .createPen(2, 0, 2, 0x000000)
                               .select(2)
                               .setWorldTransform(1, 0.2f, 0, 1, 5, 5)
                               .rectangle(5, 5, 60, 60)
                               .ellipse(20, 20, 90, 70)
                               .polyline({{0, 0}, {50, 90}, {90, 10}})
                               .moveTo(0, 90)
                               .lineTo(90, 0)
                               .build());
    using R = EmfPlusBuilder::RectF4;
    // inner is a complete EMF+ stream with header and end of file. Wrapped in an EMF, it is
    // embedded in plus as metafile image 3 and drawn by drawImage.
    EmfPlusBuilder inner;
    inner.header().fillEllipse(0xFF0000FF, R{0, 0, 96, 96}).endOfFile();
    EmfPlusBuilder plus;
    plus.header()
        .pathGradientBrush(1, {48, 48}, 0xFFFF0000, {{0, 0}, {96, 0}, {48, 96}}, {0xFF00FF00, 0xFF0000FF}, 4)
        .fillRects(1, {R{0, 0, 96, 96}}, true)
        .textureBrush(2, 2, 2, {0xFFFF0000, 0x8000FF00, 0xFF0000FF, 0}, {4, 0, 1, 4, 3, 3})
        .fillEllipse(0xFF00FF00, R{10, 10, 50, 50})
        .fillRects(2, {R{40, 40, 50, 50}}, true)
        .setCompositingMode(1)
        .metafileImage(3, 4, EmfBuilder(0, 0, 2540, 2540).emfPlus(inner).build())
        .drawImage(3, {0, 0, 96, 96}, {50, 0, 40, 40})
        .setCompositingMode(0)
        .font(4, 20, u"Liberation Sans")
        .drawDriverString(4, 0xFF000000, u"AB", {{10, 80}, {30, 80}}, 1)
        .drawDriverString(4, 0xFF000000, u"\x0024\x0025", {{10, 90}, {30, 90}}, 0)
        .endOfFile();
    // plus is wrapped in an EMF, so the seed is an EMF file whose EMF+ records the reader must
    // find.
    put(dir, "plus.emf", EmfBuilder(0, 0, 2540, 2540).emfPlus(plus).build());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
        return 2;
    }
    const fs::path root = argv[1];
    bitmaps(root / "bitmap");
    icons(root / "icon");
    metafiles(root / "metafile");
    return 0;
}
