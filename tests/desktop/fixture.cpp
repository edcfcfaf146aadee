// desktop_fixture DIR: writes the picture files the desktop suite names on
// its standard input, one a line, through the fixture builders:
//
//   glyph NAME KEY COLOUR...   16 x 16 images side by side, each a square of
//                              COLOUR (pixels 2 to 13) on KEY, which is also
//                              the bottom-left, transparent pixel
//   icon NAME SIZE COLOUR      one opaque SIZE x SIZE image at 24 bits
//   wmf NAME COLOUR            a placeable metafile filled with COLOUR
//   emfplus NAME CENTRE EDGE   an EMF+ only metafile filled with a path
//                              gradient from CENTRE to EDGE at its border
//   pattern NAME W H           a 24-bit bitmap whose every pixel differs
//                              from its neighbours: red x * 5, green y * 7,
//                              blue (x + y) * 3, each modulo 256
//   alpha NAME W H COLOUR      a 32-bit bitmap of COLOUR, its top row opaque,
//                              below it alpha rising from 0 at the left to
//                              255 at the right
//   line NAME                  a metafile of an inch: its left quarter red,
//                              a line of no width from corner to corner
//   huge NAME                  a bitmap of 16384 x 15600 in a megabyte of
//                              runs: its bottom half red, its top black
//   icons NAME SIZE:BITS:COLOUR ...  an icon of these images
//
// Colours are hexadecimal RRGGBB.
#include "tests/support/BitmapBuilder.h"
#include "tests/support/IconBuilder.h"
#include "tests/support/MetafileBuilder.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

uint32_t colour(const std::string& hex) { return uint32_t(std::stoul(hex, nullptr, 16)); }

std::vector<uint8_t> glyph(uint32_t key, const std::vector<uint32_t>& colours)
{
    BmpSpec spec = solidBmp(16 * int(colours.size()), 16, key);
    spec.paint([&](int x, int y) {
        const int ix = x % 16;
        const bool inside = ix >= 2 && ix <= 13 && y >= 2 && y <= 13;
        return inside ? colours[size_t(x / 16)] : key;
    });
    return makeBmp(spec);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: desktop_fixture DIR < specs\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    std::string line;
    int lineNo = 0;
    while (std::getline(std::cin, line)) {
        ++lineNo;
        std::istringstream in(line);
        std::string kind, name;
        if (!(in >> kind >> name)) continue;
        try {
            if (kind == "glyph") {
                std::string key, c;
                in >> key;
                std::vector<uint32_t> colours;
                while (in >> c) colours.push_back(colour(c));
                if (key.empty() || colours.empty()) throw std::invalid_argument("glyph needs KEY and a COLOUR");
                writeFile(dir / name, glyph(colour(key), colours));
            } else if (kind == "icon") {
                int size = 0;
                std::string c;
                if (!(in >> size >> c) || size < 1 || size > 256) throw std::invalid_argument("icon needs SIZE and COLOUR");
                writeFile(dir / name, makeIcon({iconImage(size, size, 24, colour(c))}));
            } else if (kind == "wmf") {
                std::string c;
                if (!(in >> c)) throw std::invalid_argument("wmf needs COLOUR");
                writeFile(dir / name, WmfBuilder(0, 0, 100, 100, 100)
                                          .createPen(5, 0, 0)
                                          .select(0)
                                          .createBrush(colour(c))
                                          .select(1)
                                          .rectangle(0, 0, 101, 101)
                                          .build());
            } else if (kind == "emf") {
                // 10 x 10 mm, its left half in the colour.
                std::string c;
                if (!(in >> c)) throw std::invalid_argument("emf needs COLOUR");
                writeFile(dir / name, EmfBuilder(0, 0, 1000, 1000)
                                          .createBrush(1, colour(c))
                                          .select(1)
                                          .select(0x80000008)  // the null pen
                                          .rectangle(0, 0, 19, 38)
                                          .build());
            } else if (kind == "emfplus") {
                std::string centre, edge;
                if (!(in >> centre >> edge)) throw std::invalid_argument("emfplus needs CENTRE and EDGE");
                EmfPlusBuilder plus;
                plus.header()
                    .pathGradientBrush(1, {48, 48}, 0xFF000000 | colour(centre), {{0, 0}, {96, 0}, {96, 96}, {0, 96}},
                                       {0xFF000000 | colour(edge)})
                    .fillRects(1, {EmfPlusBuilder::RectF4{0, 0, 96, 96}}, true)
                    .endOfFile();
                writeFile(dir / name, EmfBuilder(0, 0, 2540, 2540).emfPlus(plus).build());
            } else if (kind == "pattern" || kind == "alpha") {
                int w = 0, h = 0;
                std::string c;
                if (!(in >> w >> h) || w < 1 || h < 1 || w > 4096 || h > 4096 || (kind == "alpha" && !(in >> c)))
                    throw std::invalid_argument(kind + " needs W and H" + (kind == "alpha" ? " and COLOUR" : ""));
                BmpSpec spec = solidBmp(w, h, 0, kind == "alpha" ? 32 : 24);
                if (kind == "alpha") {
                    spec.header = BmpHeader::V5;
                    spec.compression = kBiBitfields;
                    spec.masks = std::array<uint32_t, 4>{0xFF0000, 0xFF00, 0xFF, 0xFF000000};
                    const uint32_t rgb = colour(c);
                    spec.paint([&](int x, int y) { return uint32_t(y == 0 || w == 1 ? 255 : x * 255 / (w - 1)) << 24 | rgb; });
                } else {
                    spec.paint([](int x, int y) { return uint32_t((x * 5) & 255) << 16 | uint32_t((y * 7) & 255) << 8 | uint32_t(((x + y) * 3) & 255); });
                }
                writeFile(dir / name, makeBmp(spec));
            } else if (kind == "line") {
                writeFile(dir / name, WmfBuilder(0, 0, 1440, 1440, 1440)
                                          .setWindowExt(1440, 1440)
                                          .createPen(5, 0, 0)
                                          .select(0)
                                          .createBrush(0xFF0000)
                                          .select(1)
                                          .rectangle(0, 0, 360, 1440)
                                          .createPen(0, 0, 0x000000)
                                          .select(2)
                                          .moveTo(0, 0)
                                          .lineTo(1440, 1440)
                                          .build());
            } else if (kind == "huge") {
                BmpSpec s;
                s.width = 16384;
                s.height = 15600;
                s.bitCount = 8;
                s.palette = vgaPalette();
                s.compression = kBiRle8;
                for (int row = 0; row < 7800; ++row) {
                    for (int i = 0; i < 64; ++i) s.bits.insert(s.bits.end(), {255, 9});
                    s.bits.insert(s.bits.end(), {64, 9, 0, 0});
                }
                writeFile(dir / name, makeBmp(s));
            } else if (kind == "icons") {
                std::vector<IconImageSpec> images;
                for (std::string part; in >> part;) {
                    int size = 0, bits = 0;
                    char hex[7] = {};
                    if (std::sscanf(part.c_str(), "%d:%d:%6s", &size, &bits, hex) != 3 || size < 1 || size > 256)
                        throw std::invalid_argument("icons needs SIZE:BITS:COLOUR");
                    images.push_back(iconImage(size, size, bits, colour(hex)));
                }
                if (images.empty()) throw std::invalid_argument("icons needs an image");
                writeFile(dir / name, makeIcon(images));
            } else {
                throw std::invalid_argument("unknown kind " + kind);
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "desktop_fixture: line %d: %s\n", lineNo, e.what());
            return 1;
        }
    }
    return 0;
}
