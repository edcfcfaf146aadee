#pragma once
// Rich Text Format documents: paragraphs of formatted runs, inline pictures,
// tables (nested ones in their cells) and drawn shapes, as a text view shows
// them. Destinations that carry no visible text (style sheet, info, headers
// and footers) are skipped; the font, colour and list tables are read for the
// runs' formats and the lists' numbers, field instructions for hyperlinks'
// targets. Hidden text is left out; footnotes follow the document's text; the
// text of text boxes is their shape's.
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
enum class Underline : uint8_t { None, Single, Words, Double, Thick, Dotted, Dashed, DashDot, DashDotDot, Wave, DoubleWave };
// \outl, \shad, \embo, \impr: bits of CharFormat::effects.
enum CharEffect : uint8_t { kOutline = 1, kShadow = 2, kEmboss = 4, kEngrave = 8 };

inline constexpr int32_t kAutoColor = -1;

struct CharFormat {
    bool bold = false;
    bool italic = false;
    Underline underline = Underline::None;
    bool strikeOut = false;
    bool doubleStrike = false;  // \striked1
    uint8_t effects = 0;        // CharEffect bits
    VerticalAlign vertical = VerticalAlign::Baseline;
    int16_t halfPoints = 24;       // \fs
    int16_t spacing = 0;           // \expndtw: twips after each character, negative to condense
    int32_t font = -1;             // index into Document::fonts, -1 for none
    int32_t foreground = kAutoColor;  // 0xRRGGBB
    int32_t background = kAutoColor;
    int16_t raise = 0;  // \up, \dn: half-points above the baseline, negative below
    Caps caps = Caps::None;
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
    bool rightToLeft = false;  // \rtlpar
    // Index into Document::lineLayouts, -1 for the default. 16 bits, in the
    // room the alignment leaves: a paragraph takes no more memory for it.
    int16_t lineLayout = -1;
    // Index into Document::paraFrames (borders and shading), -1 for none.
    int32_t frame = -1;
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
    CharFormat mark;  // the paragraph mark's: an empty paragraph is a line of its height
    // The shapes anchored here: Document::shapes[firstShape, firstShape + shapeCount).
    int32_t firstShape = -1;
    uint32_t shapeCount = 0;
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

enum class BorderStyle : uint8_t { Single, Thick, Double, Dotted, Dashed, DotDash, Hairline, Triple, Wavy, Inset, Outset };

// A border as a cell's or a paragraph's definition gives it; width 0: none.
struct Border {
    int32_t width = 0;  // twips
    int32_t color = kAutoColor;
    BorderStyle style = BorderStyle::Single;
    int16_t space = 0;  // \brsp: twips between a paragraph's text and its border

    auto operator<=>(const Border&) const = default;
};

// A paragraph's borders and shading; paragraphs that look alike share one,
// and consecutive ones with the same are framed together.
struct ParaFrame {
    Border top, left, bottom, right;
    Border between;  // \brdrbtw: between the paragraphs of the frame
    int32_t background = kAutoColor;  // the shading's colour, mixed from its pattern and background

    auto operator<=>(const ParaFrame&) const = default;
};

// A cell's shading and borders; cells that look alike share one.
struct CellLook {
    int32_t background = kAutoColor;  // the shading's colour, mixed from its pattern and background
    Border top, left, bottom, right;

    auto operator<=>(const CellLook&) const = default;
};

// \clmgf, \clvmgf start a merged cell, \clmrg, \clvmrg go on in it.
enum class Merge : uint8_t { None, First, Next };

struct Table;
using Block = std::variant<Paragraph, Table>;

struct Cell {
    std::vector<Block> blocks;  // paragraphs and the tables nested in the cell
    int32_t right = 0;  // \cellx: the right edge in twips from the text's left edge, 0 when not given
    int32_t look = -1;  // index into Document::cellLooks, -1 for none
    Merge across = Merge::None;  // with the cell before: the reader merges those into it
    Merge down = Merge::None;    // with the cell above
    // Its place in the table's grid: the first column, and the columns and
    // rows it spans. A cell that one above it spans is `covered`, its blocks
    // moved into that one.
    uint32_t column = 0;
    uint32_t columns = 1;
    uint32_t rows = 1;
    bool covered = false;
};

enum class RowAlign : uint8_t { Left, Center, Right };

struct Row {
    std::vector<Cell> cells;
    int32_t left = 0;  // \trleft: the first cell's left edge, twips from the text's left edge
    int32_t gap = 0;   // \trgaph: half the space between cells, the text's inset from a cell's edges
    RowAlign align = RowAlign::Left;
};

struct Table {
    std::vector<Row> rows;
    // The grid's column edges in twips, in order, from the text's left edge
    // (a table of left-aligned rows), from its centre or from its right edge,
    // as the first row is aligned; empty when the rows do not give their
    // cells' edges, the grid then as many columns as the widest row has cells.
    std::vector<int32_t> edges;
    RowAlign align = RowAlign::Left;
    uint32_t columns = 0;
};

enum class ShapeKind : uint8_t { Rectangle, RoundRectangle, Ellipse, Line, Polyline };
// What a shape's position counts from: across, the text's left edge or the
// page's; down, its paragraph's top or the page's top edge or top margin.
enum class ShapeOrigin : uint8_t { Text, Page, Paragraph, Margin };

// A drawn shape (\shp, or a drawing object \do), laid over the text at its
// place from its anchor paragraph, its text box's text inside it.
struct Shape {
    ShapeKind kind = ShapeKind::Rectangle;
    ShapeOrigin across = ShapeOrigin::Text;
    ShapeOrigin down = ShapeOrigin::Paragraph;
    bool behindText = false;
    bool filled = true;
    bool lined = true;
    bool flipX = false, flipY = false;  // a line from the top right or bottom left corner
    // Twips from the origin.
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t fillColor = 0xFFFFFF;  // 0xRRGGBB
    int32_t lineColor = 0;
    int32_t lineWidth = 15;  // twips
    std::vector<int32_t> points;  // a polyline's, x and y in turn, twips from its top left corner
    std::vector<Paragraph> text;
};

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
    std::vector<ParaFrame> paraFrames;  // the distinct ones that paragraphs have
    std::vector<Shape> shapes;  // in the order of their anchors
    std::vector<std::string> links;  // hyperlinks' targets, UTF-8
    int32_t defaultTab = 720;  // \deftab, twips
    int32_t marginLeft = 1800, marginTop = 1440;  // \margl, \margt: the page's, twips
    uint64_t fileBytes = 0;  // the size of the file it was read from
};

inline constexpr size_t kMaxTabStops = 64;
inline constexpr size_t kMaxLineLayouts = 32767;
// Tables nest this deep; a deeper one is shown flat in its cell.
inline constexpr int kMaxTableDepth = 4;

// Reads an RTF document. Of a document with more paragraphs and table cells
// than a view lays out in good time for its size, the later ones are lines of
// the paragraph before them (a row: its cells' paragraphs, one a line), and of
// one with more runs of one format the later ones go on in the format before,
// so its text stays the same (RtfParser.h, kBaseBlocks and kBaseRuns). Broken input gives what was read up to the break;
// input that does not start like RTF, nests groups deeper than the reader
// follows or is larger than 2 GB fails with "Das Laden des Streams ist mißlungen".
Result<Document> parse(std::span<const uint8_t> bytes);

}  // namespace formats::rtf
