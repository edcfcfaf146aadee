#include "formats/metafile/gdi/RasterOp.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using formats::overWhite;
using formats::ternary;
using formats::ternaryOfMix;

// The blue channels are the classic probe: pattern 0xF0, source 0xCC and
// destination 0xAA hold each of the eight bit combinations once, so there
// the result is the code itself. The red and green channels are other values.
constexpr uint32_t kPattern = 0xFF00F0, kSource = 0x0F0FCC, kDest = 0x3355AA;

TEST(RasterOp, TernaryCodesCombinePatternSourceAndDestinationBitByBit)
{
    struct Case {
        const char* name;
        uint8_t code;
        uint32_t want;  // worked out by hand from the operation's formula
    } cases[] = {
        {"BLACKNESS: 0", 0x00, 0x000000},
        {"WHITENESS: 1, no alpha bits", 0xFF, 0xFFFFFF},
        {"SRCCOPY: S", 0xCC, 0x0F0FCC},
        {"NOTSRCCOPY: ~S", 0x33, 0xF0F033},
        {"PATCOPY: P", 0xF0, 0xFF00F0},
        {"DSTINVERT: ~D", 0x55, 0xCCAA55},
        {"SRCPAINT: S | D", 0xEE, 0x3F5FEE},
        {"SRCAND: S & D", 0x88, 0x030588},
        {"SRCINVERT: S ^ D", 0x66, 0x3C5A66},
        {"PATINVERT: P ^ D", 0x5A, 0xCC555A},
        {"MERGECOPY: P & S", 0xC0, 0x0F00C0},
    };
    for (const Case& c : cases) EXPECT_EQ(ternary(c.code, kPattern, kSource, kDest), c.want) << c.name;
}

TEST(RasterOp, MixModesAreTheTernaryCodesThatIgnoreTheSource)
{
    // Pen P, destination D: the code is the mix's formula on P = 0xF0, D = 0xAA.
    struct Case {
        uint8_t mix;
        uint8_t code;
        const char* name;
    } cases[] = {
        {1, 0x00, "R2_BLACK"},      {2, 0x05, "R2_NOTMERGEPEN ~(P | D)"}, {3, 0x0A, "R2_MASKNOTPEN ~P & D"},
        {4, 0x0F, "R2_NOTCOPYPEN ~P"}, {5, 0x50, "R2_MASKPENNOT P & ~D"},    {6, 0x55, "R2_NOT ~D"},
        {7, 0x5A, "R2_XORPEN P ^ D"}, {8, 0x5F, "R2_NOTMASKPEN ~(P & D)"}, {9, 0xA0, "R2_MASKPEN P & D"},
        {10, 0xA5, "R2_NOTXORPEN ~(P ^ D)"}, {11, 0xAA, "R2_NOP D"},       {12, 0xAF, "R2_MERGENOTPEN ~P | D"},
        {13, 0xF0, "R2_COPYPEN P"},   {14, 0xF5, "R2_MERGEPENNOT P | ~D"},  {15, 0xFA, "R2_MERGEPEN P | D"},
        {16, 0xFF, "R2_WHITE"},
        // Out of range: the nearest mode.
        {0, 0x00, "below R2_BLACK"}, {17, 0xFF, "above R2_WHITE"}, {255, 0xFF, "far above R2_WHITE"},
    };
    for (const auto& c : cases) EXPECT_EQ(int(ternaryOfMix(c.mix)), int(c.code)) << c.name;
}

TEST(RasterOp, CodesThatIgnoreTheSourceAreToldAndGiveTheirMixMode)
{
    // Known codes, by whether their formula names S.
    struct Case {
        uint8_t code;
        bool source;
        const char* name;
    } cases[] = {
        {0xCC, true, "SRCCOPY"},   {0x66, true, "SRCINVERT"}, {0xC0, true, "MERGECOPY"}, {0x88, true, "SRCAND"},
        {0xF0, false, "PATCOPY"},  {0x55, false, "DSTINVERT"}, {0x5A, false, "PATINVERT"}, {0x00, false, "BLACKNESS"},
    };
    for (const auto& c : cases) EXPECT_EQ(formats::readsSource(c.code), c.source) << c.name;
    // Each mix mode is a code without the source, and comes back from it.
    for (int mix = 1; mix <= 16; ++mix) {
        EXPECT_FALSE(formats::readsSource(ternaryOfMix(uint8_t(mix)))) << mix;
        EXPECT_EQ(int(formats::mixOf(ternaryOfMix(uint8_t(mix)))), mix);
    }
}

TEST(RasterOp, PixelsAreSeenOverWhite)
{
    struct Case {
        uint32_t premultiplied;
        uint32_t want;
        const char* name;
    } cases[] = {
        {0xFF123456, 0x123456, "opaque: its colour"},
        {0x00000000, 0xFFFFFF, "transparent: white"},
        {0x80400000, 0xBF7F7F, "half covered: white shows through by 0x7F"},
        {0x80FF0000, 0xFF7F7F, "a channel above its alpha stops at 0xFF"},
    };
    for (const auto& c : cases) EXPECT_EQ(overWhite(c.premultiplied), c.want) << c.name;
}

}  // namespace
