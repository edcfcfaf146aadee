// Metafile records: broken ones end playback, unknown ones are skipped and
// counted, the end record ends it, and huge counts in a small file are harmless.
#include "formats/metafile/EmfRecords.h"
#include "formats/metafile/Metafile.h"
#include "formats/metafile/RecordNames.h"
#include "formats/metafile/WmfRecords.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "tests/support/MetafileBuilder.h"
#include "tests/support/RecordingCanvas.h"

namespace {

using namespace testsupport;
using formats::RectF;

// Writes each 32-bit word low byte first, so le({43, 0}) gives the eight bytes 43, 0, 0, 0, 0, 0,
// 0, 0; the raw EMF cases use it to lay out record words by hand.
std::vector<uint8_t> le(std::initializer_list<uint32_t> words32)
{
    std::vector<uint8_t> out;
    for (uint32_t v : words32)
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    return out;
}

TEST(MetafileRecords, BrokenRecordEndsPlaybackAndKeepsWhatWasDrawn)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // Puts the broken record between two rectangles: playback must draw the first, stop at the
    // broken one and never reach the second, so each case expects exactly one draw.
    auto wmf = [](auto&& broken) {
        WmfBuilder b(0, 0, 100, 100, 100);
        b.rectangle(0, 0, 10, 10);
        broken(b);
        b.rectangle(0, 0, 20, 20);
        return b.build();
    };
    // The EMF counterpart of the lambda above, with the same good, broken, good order.
    auto emf = [](auto&& broken) {
        EmfBuilder b(0, 0, 2540, 2540);
        b.rectangle(0, 0, 10, 10);
        broken(b);
        b.rectangle(0, 0, 20, 20);
        return b.build();
    };
    std::vector<Case> cases = {
        {"WMF record of length zero", wmf([](WmfBuilder& b) { b.raw(std::vector<uint8_t>{0, 0, 0, 0, 0x1B, 0x04}); })},
        {"WMF record shorter than its header",
         wmf([](WmfBuilder& b) { b.raw(std::vector<uint8_t>{2, 0, 0, 0, 0x1B, 0x04}); })},
        {"WMF record past the end",
         wmf([](WmfBuilder& b) { b.raw(std::vector<uint8_t>{0xFF, 0xFF, 0, 0, 0x1B, 0x04}); })},
        {"WMF rectangle without its parameters", wmf([](WmfBuilder& b) { b.record(formats::META_RECTANGLE, {1, 2}); })},
        {"WMF polygon counting more points than it holds", wmf([](WmfBuilder& b) { b.record(formats::META_POLYGON, {5, 0, 0, 1, 1}); })},
        {"WMF polygon of negative count", wmf([](WmfBuilder& b) { b.record(formats::META_POLYGON, {-1, 0, 0}); })},
        {"WMF poly-polygon counts past the record", wmf([](WmfBuilder& b) { b.record(formats::META_POLYPOLYGON, {2, 1, 9, 0, 0, 0, 0}); })},
        {"WMF text longer than its record", wmf([](WmfBuilder& b) { b.record(formats::META_TEXTOUT, {40, 0x4141, 0, 0}); })},
        {"EMF record of length zero", emf([](EmfBuilder& b) { b.raw(le({43, 0})); })},
        {"EMF record of odd length", emf([](EmfBuilder& b) { b.raw(le({43, 26, 0, 0, 0, 0, 0})); })},
        {"EMF record past the end", emf([](EmfBuilder& b) { b.raw(le({43, 0x10000, 0, 0})); })},
        {"EMF rectangle without its corners", emf([](EmfBuilder& b) { b.record(formats::EMR_RECTANGLE, {1, 2}); })},
        {"EMF polygon counting more points than it holds",
         emf([](EmfBuilder& b) { b.record(formats::EMR_POLYGON, {0, 0, 0, 0, 1000, 1, 1}); })},
        {"EMF poly-polygon whose counts pass its total",
         emf([](EmfBuilder& b) { b.record(formats::EMR_POLYPOLYGON, {0, 0, 0, 0, 1, 1, 3, 0, 0}); })},
        {"EMF text whose string lies outside",
         emf([](EmfBuilder& b) {
             // Seventeen zeroed words, of which only the two marked are set; they are written
             // little-endian, as le() does, because record() is given bytes here.
             std::vector<uint32_t> p(17, 0);
             p[9] = 10;       // characters
             p[10] = 0x1000;  // string offset
             std::vector<uint8_t> bytes;
             for (uint32_t v : p)
                 for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
             b.record(formats::EMR_EXTTEXTOUTW, bytes);
         })},
        {"EMF bitmap whose bits lie outside",
         emf([](EmfBuilder& b) {
             // Eighteen zeroed words with four set; the last set word is the largest positive
             // 32-bit value, far past any byte of this small record.
             std::vector<uint32_t> p(18, 0);
             p[10] = 80, p[11] = 40, p[12] = 120, p[13] = 0x7FFFFFFF;
             std::vector<uint8_t> bytes;
             for (uint32_t v : p)
                 for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
             b.record(formats::EMR_STRETCHDIBITS, bytes);
         })},
    };
    // Each case is played on its own, and its name goes into every failure message.
    for (const Case& c : cases) {
        auto canvas = played(c.bytes);
        ASSERT_EQ(canvas.draws.size(), 1u) << c.name;
        // The surviving rectangle is 10 units square. WMF playback scales by 0.4 and EMF by 40/96,
        // so it spans 4 or about 4.167 pixels, and either is accepted because the check does not
        // know which format the case used.
        EXPECT_TRUE(nearRect(boundsOf(canvas.draws[0].path), {0, 0, 4, 4}, 1e-3) ||
                    nearRect(boundsOf(canvas.draws[0].path), {0, 0, 10.0 * 40 / 96, 10.0 * 40 / 96}, 1e-3))
            << c.name;
    }
}

TEST(MetafileRecords, UnknownRecordsAreSkippedByTheirLength)
{
    // Record 0x0999 means nothing to the player, and realising a palette draws nothing; both must
    // be stepped over by their stated lengths so that the rectangle after them is still found.
    auto wmf = WmfBuilder(0, 0, 100, 100, 100)
                   .record(0x0999, {1, 2, 3, 4, 5})
                   .record(formats::META_REALIZEPALETTE, {})  // palette realisation
                   .rectangle(0, 0, 10, 10)
                   .build();
    // A comment record and record type 250 are likewise skipped, and the rectangle that follows
    // gives the one draw.
    auto emf = EmfBuilder(0, 0, 2540, 2540)
                   .record(formats::EMR_COMMENT, {4, 0x2B464D45, 0})  // a comment
                   .record(250, {1, 2, 3})
                   .rectangle(0, 0, 10, 10)
                   .build();
    EXPECT_EQ(played(wmf).draws.size(), 1u);
    EXPECT_EQ(played(emf).draws.size(), 1u);
}

TEST(MetafileRecords, RecordsNotDrawnAreCountedByTheirNames)
{
    // Known types map to their names, and unknown ones fall back to the format's prefix and
    // number: decimal for EMF, hex for EMF+ and WMF.
    const std::pair<std::pair<formats::RecordFormat, uint32_t>, const char*> names[] = {
        {{formats::RecordFormat::Emf, 20}, "EMR_SETROP2"},
        {{formats::RecordFormat::Emf, 118}, "EMR_GRADIENTFILL"},
        {{formats::RecordFormat::Emf, 69}, "EMF record 69"},
        {{formats::RecordFormat::Emf, 500}, "EMF record 500"},
        {{formats::RecordFormat::EmfPlus, 0x4036}, "EmfPlusDrawDriverString"},
        {{formats::RecordFormat::EmfPlus, 0x4100}, "EMF+ record 0x4100"},
        {{formats::RecordFormat::Wmf, 0x0626}, "META_ESCAPE"},
        {{formats::RecordFormat::Wmf, 0x1234}, "WMF record 0x1234"},
    };
    for (const auto& [key, name] : names) EXPECT_EQ(formats::recordName(key.first, key.second), name);

    // Two records of type 250 and one EMR_SETLAYOUT are not drawn, but the rectangle is; the stats
    // must count the first name twice, the second once, and leave the rectangle out.
    auto emf = EmfBuilder(0, 0, 2540, 2540).record(250, {1}).record(formats::EMR_SETLAYOUT, {0}).record(250, {2}).rectangle(0, 0, 1, 1).build();
    formats::PlaybackStats stats;
    RecordingCanvas canvas;
    // playMetafile is called directly, with an explicit 40 by 40 target, so that the stats pointer
    // can be passed.
    formats::playMetafile(parsed(emf), canvas, RectF{0, 0, 40, 40}, &stats);
    EXPECT_EQ(stats.notPlayed, (std::map<std::string, uint64_t>{{"EMF record 250", 2}, {"EMR_SETLAYOUT", 1}}));
}

TEST(MetafileRecords, PlaybackStopsAtTheEndRecord)
{
    // A rectangle after the end record is still in the bytes, so a single draw shows that playback
    // stopped at the marker and not at the end of the file.
    auto wmf = WmfBuilder(0, 0, 100, 100, 100).rectangle(0, 0, 10, 10).record(formats::META_EOF, {}).rectangle(0, 0, 1, 1).build();
    auto emf = EmfBuilder(0, 0, 2540, 2540).rectangle(0, 0, 10, 10).record(formats::EMR_EOF, {0, 16, 20}).rectangle(0, 0, 1, 1).build();
    EXPECT_EQ(played(wmf).draws.size(), 1u);
    EXPECT_EQ(played(emf).draws.size(), 1u);
}

TEST(MetafileRecords, HugeObjectCountsInATinyFileAreHarmless)
{
    // The header claims 65535 object slots while the file holds only a select and a delete of slot
    // 65534; playback must finish without drawing anything.
    auto wmf = WmfBuilder(0, 0, 100, 100, 100).objectCount(65535).select(65534).deleteObject(65534).build();
    // A brush created in the highest slot of a 65535-slot table is selected and must fill the
    // rectangle with its colour.
    auto emf = EmfBuilder(0, 0, 2540, 2540).handles(65535).createBrush(65534, 0xFF0000).select(65534).rectangle(0, 0, 1, 1).build();
    EXPECT_TRUE(played(wmf).draws.empty());
    auto canvas = played(emf);
    ASSERT_EQ(canvas.draws.size(), 1u);
    EXPECT_EQ(fillOf(canvas.draws[0]), 0xFF0000u);
}

}  // namespace
