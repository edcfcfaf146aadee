// Inputs that once broke a reader, kept in tests/data/regressions/<reader>/
// (the README there says what each one is): every file in each folder is read,
// and a metafile played as fuzz_metafile plays it, and must keep the outcome
// listed for it below, within a few megabytes and the work fuzz_metafile
// allows. A file added to a folder without a line here fails, and so does a
// line whose file is gone.
#include "formats/bitmap/Bitmap.h"
#include "formats/icon/Icon.h"
#include "formats/metafile/Metafile.h"
#include "formats/metafile/gdi/Region.h"
#include "formats/rtf/Rtf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "tests/support/AllocationProbe.h"

namespace {

namespace fs = std::filesystem;
using testsupport::peakHeldBytes;
using testsupport::resetAllocationCounts;

// What each file is known to give: "error" and the kind, or what was read.
struct Known {
    const char* file;  // reader folder / name
    const char* outcome;
};
const Known kKnown[] = {
    {"bitmap/height-int-min.bmp", "error InvalidBitmap"},
    {"bitmap/pixels-claimed-100000-square.bmp", "error StreamRead"},
    {"bitmap/pixels-cut.bmp", "error StreamRead"},
    {"bitmap/rle-bare-end-100000-square.bmp", "error InvalidBitmap"},
    {"bitmap/row-of-2-27-pixels.bmp", "error InvalidBitmap"},

    {"icon/entry-half-the-image-height.ico", "16 x 16, 0 clear"},
    {"icon/entry-offset-wraps-around.ico", "error InvalidIcon"},
    {"icon/more-entries-than-the-directory.ico", "error StreamRead"},
    {"icon/no-mask-before-a-png.ico", "2 x 1, 0 clear"},

    {"metafile/box-of-3-million-pixels.wmf", "3145632 x 3145632: 0 paths, 0 texts, 0 images"},
    {"metafile/dib-bits-outside.emf", "96 x 96: 1 path, 0 texts, 0 images"},
    {"metafile/frame-of-6-metres.emf", "22677 x 22677: 0 paths, 0 texts, 0 images"},
    {"metafile/handles-65535.emf", "96 x 96: 1 path, 0 texts, 0 images"},
    {"metafile/huge-characters.emf", "96 x 96: 0 paths, 1 text, 0 images"},
    {"metafile/objects-65535.wmf", "96 x 96: 0 paths, 0 texts, 0 images"},
    {"metafile/path-of-4000-edges-across-filled-1000-times.emf", "96 x 96: 7 paths, 0 texts, 0 images"},
    {"metafile/pictures-four-deep.emf", "96 x 96: 3 paths, 0 texts, 0 images"},
    {"metafile/polygon-counting-1000-points.emf", "96 x 96: 1 path, 0 texts, 0 images"},
    {"metafile/region-of-2047-nodes-set-as-clip-3379-times.emf", "1000 x 1000: 1 path, 0 texts, 0 images"},
    {"metafile/rle-pattern-brushes.wmf", "96 x 96: 40 paths, 0 texts, 0 images"},

    {"rtf/100-code-pages.rtf", "1 paragraph, 100 characters, 0 pictures"},
    {"rtf/bin-claiming-gigabytes.rtf", "1 paragraph, 1 character, 0 pictures"},
    {"rtf/groups-1100-deep.rtf", "error StreamLoad"},
    {"rtf/huge-parameters.rtf", "2 paragraphs, 2 characters, 0 pictures"},
    {"rtf/picture-of-no-data-nor-size.rtf", "1 paragraph, 2 characters, 0 pictures"},
};

std::string kindName(formats::ErrorKind kind)
{
    switch (kind) {
    case formats::ErrorKind::InvalidBitmap: return "InvalidBitmap";
    case formats::ErrorKind::InvalidIcon: return "InvalidIcon";
    case formats::ErrorKind::InvalidMetafile: return "InvalidMetafile";
    case formats::ErrorKind::StreamRead: return "StreamRead";
    case formats::ErrorKind::StreamLoad: return "StreamLoad";
    }
    return "unknown";
}

template <class T>
std::string errorOf(const formats::Result<T>& r)
{
    return "error " + kindName(r.error().kind);
}

std::string count(size_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string bitmapOutcome(const std::vector<uint8_t>& bytes)
{
    auto r = formats::decodeBitmap(bytes);
    if (!r.ok()) return errorOf(r);
    return std::to_string(r.value().width) + " x " + std::to_string(r.value().height);
}

std::string iconOutcome(const std::vector<uint8_t>& bytes)
{
    auto r = formats::decodeIcon(bytes, 32);
    if (!r.ok()) return errorOf(r);
    const formats::IconPicture& icon = r.value();
    const std::string size = std::to_string(icon.width) + " x " + std::to_string(icon.height);
    if (!icon.png.empty()) return size + ", PNG";
    const size_t n = size_t(icon.image.width) * size_t(icon.image.height);
    const uint32_t* pixels = icon.image.pixels.get();
    const size_t clear = size_t(std::count_if(pixels, pixels + n, [](uint32_t p) { return p >> 24 == 0; }));
    return size + ", " + std::to_string(clear) + " clear";
}

// Counts what playback hands over, and reads all of it, as fuzz_metafile's canvas does.
class CountingCanvas : public formats::Canvas {
public:
    size_t paths = 0, texts = 0, images = 0;
    uint64_t shapes = 0;  // points, characters and clip rectangles
    uint64_t pixels = 0;  // image and pattern pixels
    double sum = 0;

    void setClip(const formats::Region* clip) override
    {
        for (size_t i = 0; clip && i < clip->size(); ++i) sum += clip->rect(i).left + clip->rect(i).bottom;
        shapes += clip ? clip->size() : 0;
    }
    void drawPath(const formats::Path& path, const formats::Pen& pen, const formats::Brush& brush,
                  formats::FillRule) override
    {
        ++paths;
        for (const auto& p : path.points) sum += p.x + p.y;
        shapes += path.points.size();
        sum += pen.width + brush.color;
        if (brush.style == formats::Brush::Pattern && brush.pattern) touch(*brush.pattern);
    }
    double drawText(const formats::TextRun& run, const formats::Font& font) override
    {
        ++texts;
        for (char16_t c : run.text) sum += c;
        sum += run.origin.x + font.height;
        shapes += run.text.size();
        return double(run.text.size());
    }
    void drawImage(const formats::Image& image, const formats::RectF&, const formats::RectF& dest,
                   formats::RasterOp) override
    {
        ++images;
        touch(image);
        sum += dest.right;
    }

private:
    void touch(const formats::Image& image)
    {
        const size_t n = size_t(image.width) * size_t(image.height);
        for (size_t i = 0; i < n; ++i) sum += image.pixels[i];
        pixels += n;
    }
};

// Played into a 40 x 40 cell and into the same cell mirrored, as fuzz_metafile
// plays it; the counts are the upright playback's.
std::string metafileOutcome(const std::vector<uint8_t>& bytes)
{
    auto r = formats::parseMetafile(bytes);
    if (!r.ok()) return errorOf(r);
    const formats::Metafile& mf = r.value();
    std::string upright;
    for (formats::RectF dest : {formats::RectF{0, 0, 40, 40}, formats::RectF{40, 40, 0, 0}}) {
        CountingCanvas canvas;
        formats::playMetafile(mf, canvas, dest);
        // The work fuzz_metafile stops on.
        EXPECT_LE(canvas.shapes, 65536 + 256 * uint64_t(bytes.size())) << "points and clip rectangles";
        EXPECT_LE(canvas.pixels, (10u << 20) + 256 * uint64_t(bytes.size())) << "pixels";
        if (upright.empty())
            upright = std::to_string(mf.width()) + " x " + std::to_string(mf.height()) + ": " +
                      count(canvas.paths, "path", "paths") + ", " + count(canvas.texts, "text", "texts") + ", " +
                      count(canvas.images, "image", "images");
    }
    return upright;
}

std::string rtfOutcome(const std::vector<uint8_t>& bytes)
{
    auto r = formats::rtf::parse(bytes);
    if (!r.ok()) return errorOf(r);
    size_t paragraphs = 0, characters = 0;
    std::function<void(const formats::rtf::Block&)> add = [&](const formats::rtf::Block& block) {
        if (const auto* p = std::get_if<formats::rtf::Paragraph>(&block)) {
            ++paragraphs;
            characters += p->text.size();
            return;
        }
        for (const auto& row : std::get<formats::rtf::Table>(block).rows)
            for (const auto& cell : row.cells)
                for (const auto& b : cell.blocks) add(b);
    };
    for (const auto& block : r.value().blocks) add(block);
    return count(paragraphs, "paragraph", "paragraphs") + ", " + count(characters, "character", "characters") + ", " +
           count(r.value().pictures.size(), "picture", "pictures");
}

std::vector<uint8_t> readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file of the reader's folder against its known outcome, and every
// known outcome of the reader against a file.
void expectKnownOutcomes(const std::string& reader, const std::function<std::string(const std::vector<uint8_t>&)>& outcome)
{
    const fs::path dir = fs::path(ORBISA_REGRESSIONS) / reader;
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    std::set<std::string> seen;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string file = reader + "/" + entry.path().filename().string();
        SCOPED_TRACE(file);
        seen.insert(file);
        const std::vector<uint8_t> bytes = readAll(entry.path());
        ASSERT_FALSE(bytes.empty());
        const Known* known = std::find_if(std::begin(kKnown), std::end(kKnown),
                                          [&](const Known& k) { return file == k.file; });
        resetAllocationCounts();
        const std::string got = outcome(bytes);
        // Far below what some of these files once took: a buffer of the size
        // a header claims, or a picture decoded whole for every record.
        EXPECT_LE(peakHeldBytes(), (4u << 20) + 64 * bytes.size()) << "bytes held";
        if (known == std::end(kKnown)) {
            ADD_FAILURE() << "no known outcome; it gives \"" << got << "\"";
            continue;
        }
        EXPECT_EQ(got, known->outcome);
    }
    for (const Known& k : kKnown) {
        if (std::string(k.file).starts_with(reader + "/")) {
            EXPECT_TRUE(seen.count(k.file)) << k.file << " is missing";
        }
    }
}

TEST(Regressions, BitmapsKeepTheirOutcome) { expectKnownOutcomes("bitmap", bitmapOutcome); }
TEST(Regressions, IconsKeepTheirOutcome) { expectKnownOutcomes("icon", iconOutcome); }
TEST(Regressions, MetafilesKeepTheirOutcome) { expectKnownOutcomes("metafile", metafileOutcome); }
TEST(Regressions, RtfDocumentsKeepTheirOutcome) { expectKnownOutcomes("rtf", rtfOutcome); }

}  // namespace
