// Metafile headers: what is refused, what is recognised, the size a file gives.
#include "formats/metafile/Metafile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/support/MetafileBuilder.h"
#include "tests/support/RecordingCanvas.h"

namespace {

using namespace testsupport;
using formats::Metafile;

// A placeable file with a box of 1000 × 1000 units at 1000 units per inch, so one inch square, and
// no drawing records. The refusal cases below start from corrupted copies of it.
std::vector<uint8_t> emptyWmf() { return WmfBuilder(0, 0, 1000, 1000, 1000).build(); }
// The enhanced counterpart: a frame of 2540 × 2540 hundredths of a millimetre, which is one inch a
// side.
std::vector<uint8_t> emptyEmf() { return EmfBuilder(0, 0, 2540, 2540).build(); }

TEST(MetafileHeader, RefusesWhatIsNeitherEnhancedNorPlaceable)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // Every case must be refused with one and the same message, so the message alone does not show
    // which check caught a given file.
    std::vector<Case> cases;
    cases.push_back({"a file of length zero", {}});
    cases.push_back({"a text file", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'}});

    auto wmf = emptyWmf();
    // A standard metafile without the placeable header in front.
    cases.push_back({"a bare Windows metafile", std::vector<uint8_t>(wmf.begin() + 22, wmf.end())});

    // Flips one bit of the first byte and then recomputes the checksum, so the magic number is the
    // only thing wrong.
    auto magic = wmf;
    magic[0] ^= 0x01;
    fixPlaceableChecksum(magic);
    cases.push_back({"a wrong magic number", magic});

    // The checksum is altered without recomputing it, and the fields it covers are left intact.
    auto checksum = wmf;
    checksum[20] ^= 0x40;
    cases.push_back({"a wrong checksum", checksum});

    auto box = wmf;
    box[8] ^= 0x10;  // a field changed after the checksum was made
    cases.push_back({"a changed box under an old checksum", box});

    // Since dropping the first 22 bytes leaves a bare standard metafile, those 22 bytes are the
    // whole placeable header. Cutting at 22 leaves no standard header at all, and cutting at 30
    // leaves only 8 bytes of it.
    cases.push_back({"a placeable header alone", std::vector<uint8_t>(wmf.begin(), wmf.begin() + 22)});
    cases.push_back({"a truncated placeable header", std::vector<uint8_t>(wmf.begin(), wmf.begin() + 15)});
    cases.push_back({"a truncated standard header", std::vector<uint8_t>(wmf.begin(), wmf.begin() + 30)});

    // Byte 22 is the first byte of the standard header, now holding a type value the parser must
    // not accept.
    auto type = wmf;
    type[22] = 3;  // neither in memory nor on disk
    cases.push_back({"a standard header of unknown type", type});

    auto headerSize = wmf;
    headerSize[24] = 8;
    cases.push_back({"a standard header of the wrong size", headerSize});

    auto emf = emptyEmf();
    auto signature = emf;
    // Byte 40 is the signature position the parser checks. One changed letter there is enough to
    // refuse the file.
    signature[40] = 'X';
    cases.push_back({"an EMF header without its signature", signature});
    cases.push_back({"an EMF header cut short", std::vector<uint8_t>(emf.begin(), emf.begin() + 60)});

    // Byte 4 becomes 200 and byte 5 becomes 1, so the low half of the record size reads 200 + 1 ×
    // 256 = 456.
    auto recordSize = emf;
    recordSize[4] = 200;  // header record longer than the file
    recordSize[5] = 1;
    cases.push_back({"an EMF header record past the end", recordSize});

    // The low byte of the record size becomes 40, which is the same offset as the signature tested
    // above.
    auto small = emf;
    small[4] = 40;
    cases.push_back({"an EMF header record too small", small});

    for (const Case& c : cases) {
        auto r = formats::parseMetafile(c.bytes);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error().message(), "Metadatei ist ungültig") << c.name;
    }
}

TEST(MetafileHeader, RecognisesEnhancedContentWithoutLookingForAPlaceableHeader)
{
    auto emf = emptyEmf();
    // Sniffing inspects content only. The enhanced bytes pass, and the placeable WMF, whose
    // leading placeable header is not an enhanced one, fails.
    EXPECT_TRUE(formats::sniffEnhancedMetafile(emf));
    EXPECT_FALSE(formats::sniffEnhancedMetafile(emptyWmf()));
    // The same bytes whatever the file was called: only the content decides.
    Metafile mf = parsed(emf);
    EXPECT_TRUE(mf.enhanced());
    EXPECT_FALSE(parsed(emptyWmf()).enhanced());
}

TEST(MetafileHeader, KeepsItsOwnCopyOfTheBytes)
{
    // The caller's vector is overwritten with 0xEE after parsing, yet mf.bytes() must still match
    // the earlier copy, so the parsed Metafile cannot depend on the input buffer.
    auto bytes = emptyWmf();
    Metafile mf = parsed(bytes);
    std::vector<uint8_t> copy(bytes);
    std::fill(bytes.begin(), bytes.end(), 0xEE);
    ASSERT_EQ(mf.bytes().size(), copy.size());
    EXPECT_TRUE(std::equal(copy.begin(), copy.end(), mf.bytes().begin()));
}

TEST(MetafileHeader, SizeInScreenPixelsAt96PerInch)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int width, height;
    };
    // Pixels are extent × 96 / units per inch, rounded to nearest. For example, 1440/1440 × 96 =
    // 96; 8/1440 × 96 ≈ 0.53 becomes 1 and 7/1440 × 96 ≈ 0.47 becomes 0; 15/2880 × 96 = 0.5
    // becomes 1; and the inverted box gives (0 − 100)/100 × 96 = −96. EMF frames are in hundredths
    // of a millimetre, so 2540 is 96 and 1270 is 48, while 1058 works out to about 39.99 and is
    // expected as 40.
    const Case cases[] = {
        {"WMF, 1440 per inch", WmfBuilder(0, 0, 1440, 720, 1440).build(), 96, 48},
        {"WMF, box not at the origin", WmfBuilder(-500, 100, 500, 1100, 1000).build(), 96, 96},
        {"WMF, rounded to nearest, not cut", WmfBuilder(0, 0, 8, 7, 1440).build(), 1, 0},
        {"WMF, exactly half rounds up", WmfBuilder(0, 0, 15, 45, 2880).build(), 1, 2},
        {"WMF, 0 per inch is read as 96", WmfBuilder(0, 0, 50, 30, 0).build(), 50, 30},
        {"WMF, an inverted box", WmfBuilder(100, 0, 0, 100, 100).build(), -96, 96},
        {"EMF, a frame of one inch by half an inch", EmfBuilder(0, 0, 2540, 1270).build(), 96, 48},
        {"EMF, a 40-pixel frame with its inclusive edge", EmfBuilder(0, 0, 1058, 1058).build(), 40, 40},
        {"EMF, a frame away from the origin", EmfBuilder(1000, 2000, 3540, 4540).build(), 96, 96},
    };
    for (const Case& c : cases) {
        Metafile mf = parsed(c.bytes);
        EXPECT_EQ(mf.width(), c.width) << c.name;
        EXPECT_EQ(mf.height(), c.height) << c.name;
    }
}

TEST(MetafileHeader, EnhancedFileWithoutFrameTakesItsBounds)
{
    auto emf = EmfBuilder(0, 0, 2540, 1270).build();
    // Bytes 24 to 39 hold the frame. With all of them zero, the size must come from the bounds
    // instead, and it still yields the same 96 × 48 that the frame gave.
    for (int i = 24; i < 40; ++i) emf[i] = 0;  // the frame
    Metafile mf = parsed(emf);
    EXPECT_EQ(mf.width(), 96);
    EXPECT_EQ(mf.height(), 48);
}

}  // namespace
