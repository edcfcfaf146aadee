#pragma once
// Rich Text Format documents: paragraphs of formatted runs, inline pictures
// and simple tables, as a text view shows them. Destinations that carry no
// visible text (style sheet, info, headers and footers) are skipped; the font
// and colour tables are read for the runs' formats, field instructions for
// hyperlinks' targets. Hidden text is left out; footnotes follow the
// document's text; the text of text boxes comes before the paragraph that
// holds them.
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "formats/Result.h"

namespace formats::rtf {

enum class Align : uint8_t { Left, Center, Right, Justify };
enum class VerticalAlign : uint8_t { Baseline, Superscript, Subscript };
enum class Caps : uint8_t { None, All, Small };
enum class TabKind : uint8_t { Left, Center, Right, Decimal };
enum class TabLeader : uint8_t { None, Dots, Hyphens, Underline, ThickLine, Equals };

inline constexpr int32_t kAutoColor = -1;

struct CharFormat {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    VerticalAlign vertical = VerticalAlign::Baseline;
    int16_t halfPoints = 24;       // \fs
    int32_t font = -1;             // index into Document::fonts, -1 for none
    int32_t foreground = kAutoColor;  // 0xRRGGBB
    int32_t background = kAutoColor;
    int16_t raise = 0;  // \up, \dn: half-points above the baseline, negative below
    Caps caps = Caps::None;
    // A tab character's leader, from the tab stop it is taken to reach.
    TabLeader leader = TabLeader::None;
    int32_t link = -1;  // index into Document::links, -1 for none

    bool operator==(const CharFormat&) const = default;
};

struct TabStop {
    int32_t position = 0;  // twips from the text's left edge, not the paragraph's indent
    TabKind kind = TabKind::Left;
    TabLeader leader = TabLeader::None;

    auto operator<=>(const TabStop&) const = default;
};

// \sl with \slmult: the line height in twips, at least that (or exactly, when
// negative), or in 240ths of a line when `multiple`. 0: the font's own.
struct LineSpacing {
    int16_t value = 0;  // within kMaxTwips
    bool multiple = false;

    auto operator<=>(const LineSpacing&) const = default;
};

// How a paragraph's lines are laid out besides its indents; paragraphs that
// lay them out alike share one.
struct LineLayout {
    LineSpacing spacing;
    std::vector<TabStop> tabs;  // in order of position, at most kMaxTabStops

    auto operator<=>(const LineLayout&) const = default;
};

struct ParaFormat {
    Align align = Align::Left;
    // Index into Document::lineLayouts, -1 for the default. 16 bits, in the
    // room the alignment leaves: a paragraph takes no more memory for it.
    int16_t lineLayout = -1;
    // Twips.
    int32_t leftIndent = 0;
    int32_t rightIndent = 0;
    int32_t firstIndent = 0;  // relative to the left indent; negative hangs
    int32_t spaceBefore = 0;
    int32_t spaceAfter = 0;

    bool operator==(const ParaFormat&) const = default;
};

// A stretch of a paragraph's text in one format. A picture is one U+FFFC
// character in the text whose span names it.
struct Span {
    uint32_t start = 0;
    uint32_t length = 0;
    CharFormat format;
    int32_t picture = -1;  // index into Document::pictures
};

struct Paragraph {
    ParaFormat format;
    std::u16string text;  // '\t' for tabs, U+2028 for line breaks
    std::vector<Span> spans;  // in order, covering the text
};

enum class PictureKind : uint8_t { Unknown, Png, Jpeg, Wmf, Emf, Dib, DeviceBitmap };

struct Picture {
    PictureKind kind = PictureKind::Unknown;
    std::vector<uint8_t> data;
    // \picw, \pich: pixels for bitmaps, 0.01 mm for metafiles.
    int32_t width = 0;
    int32_t height = 0;
    // \picwgoal, \pichgoal in twips, 0 when not given.
    int32_t goalWidth = 0;
    int32_t goalHeight = 0;
    // \picscalex, \picscaley in percent.
    int32_t scaleX = 100;
    int32_t scaleY = 100;
    // \wmetafileN's mapping mode; \wbmbitspixel, \wbmplanes, \wbmwidthbytes of a device bitmap.
    int32_t mapMode = 0;
    int32_t bitsPerPixel = 1;
    int32_t planes = 1;
    int32_t widthBytes = 0;
};

// A cell's border as the row's definition gives it; width 0: none.
struct Border {
    int32_t width = 0;  // twips
    int32_t color = kAutoColor;

    auto operator<=>(const Border&) const = default;
};

// A cell's shading and borders; cells that look alike share one.
struct CellLook {
    int32_t background = kAutoColor;  // the shading's colour, mixed from its pattern and background
    Border top, left, bottom, right;

    auto operator<=>(const CellLook&) const = default;
};

struct Cell {
    std::vector<Paragraph> paragraphs;
    int32_t right = 0;  // \cellx: the right edge in twips from the row's start, 0 when not given
    int32_t look = -1;  // index into Document::cellLooks, -1 for none
};

struct Row {
    std::vector<Cell> cells;
};

struct Table {
    std::vector<Row> rows;
};

using Block = std::variant<Paragraph, Table>;

struct Font {
    std::string name;  // UTF-8
    int32_t charset = 0;
    int32_t codePage = 0;  // \cpg, or the charset's; 0 for the document's
};

struct Document {
    std::deque<Block> blocks;  // no copying as it grows
    std::vector<Font> fonts;
    std::vector<Picture> pictures;
    // The distinct line layouts that paragraphs use, at most kMaxLineLayouts;
    // a paragraph past them keeps the default.
    std::vector<LineLayout> lineLayouts;
    std::vector<CellLook> cellLooks;  // the distinct ones that cells have
    std::vector<std::string> links;  // hyperlinks' targets, UTF-8
    int32_t defaultTab = 720;  // \deftab, twips
};

inline constexpr size_t kMaxTabStops = 64;
inline constexpr size_t kMaxLineLayouts = 32767;

// Reads an RTF document. Of a document with more paragraphs and table cells
// than a view lays out in good time for its size, the later ones are lines of
// the paragraph before them (a row: its cells' paragraphs, one a line), and of
// one with more runs of one format the later ones go on in the format before,
// so its text stays the same (RtfParser.h, kBaseBlocks and kBaseRuns). Broken input gives what was read up to the break;
// input that does not start like RTF, nests groups deeper than the reader
// follows or is larger than 2 GB fails with "Das Laden des Streams ist mißlungen".
Result<Document> parse(std::span<const uint8_t> bytes);

}  // namespace formats::rtf
