#pragma once
// The RTF reader's parser, shared by its two halves: Rtf.cpp reads the tokens
// and control words, RtfOutput.cpp builds the document's runs, paragraphs,
// tables and fonts from them. Internal to the reader.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/text/CodePage.h"
#include "formats/rtf/Rtf.h"
#include "formats/rtf/RtfWords.h"

namespace formats::rtf {

// Bounds on hostile input. Everything the reader keeps grows with the input
// it has consumed (a character, a span or a paragraph per few bytes, picture
// data at most the bytes it came in), and every byte is looked at a bounded
// number of times, so time is linear and memory a small multiple of the file:
// ordinary text about 2 bytes a byte, paragraphs and cells past the view's
// budget (kBaseBlocks) a line separator each.
// Groups open at once: each keeps a saved state. Deeper input is refused
// (the view then shows it as plain text); real documents nest a few dozen deep.
inline constexpr size_t kMaxDepth = 1000;
// Letters of a control word that are compared; a longer word is read whole
// and is unknown.
inline constexpr size_t kMaxWordLength = 32;
// Parameters saturate at the range of int32; the digits beyond are read and dropped.
inline constexpr int64_t kMaxParam = 0x7FFFFFFF;
// Values as the word processor that writes these documents bounds them: 22
// inches of indent or spacing, font sizes of 1 to 1638 points, pictures of up
// to 2^20 units and 1 to 1000 %.
inline constexpr int32_t kMaxTwips = 31680;
inline constexpr int32_t kMaxHalfPoints = 3276;
inline constexpr int32_t kMaxPictureUnits = 1 << 20;
inline constexpr int32_t kMaxScale = 1000;
// Spans count their text in 32 bits, and the view holds no more than 2^31
// characters anyway: a larger file is refused.
inline constexpr size_t kMaxInput = 0x7FFFFFFF;
// Converters kept open; every code page past the few dozen that
// CodePageDecoder hands to iconv shares one that reads Windows-1252.
inline constexpr size_t kMaxDecoders = 64;
// What a document may give the view to lay out, in units of a paragraph of
// its own (Qt spends some 10 us and 700 bytes on each block): 4,096 plus one
// for every 64 bytes of the file, at most 2^20. A table cell costs eight (Qt
// lays out a table's cell for about what eight blocks take), and a table pays
// for its full grid, every row as wide as its widest. Past the budget a
// paragraph joins the one before it as a line, and a row whose cells it cannot
// pay for is a paragraph of their paragraphs, one a line: the text, and so each
// copy of it, is the same; only the later paragraphs' own formats and the
// table's grid are lost.
inline constexpr size_t kBaseBlocks = 4096;
inline constexpr size_t kBytesPerBlock = 64;
inline constexpr size_t kCellBlocks = 8;
inline constexpr size_t kMaxBlocks = size_t(1) << 20;
// Runs of one format likewise (Qt itemizes, resolves the font of and shapes
// each on its own, about 8 us a run): 16,384 plus one for every 16 bytes, at
// most 2^22; past that a change of format inside a paragraph is not made, the
// text going on in the format before it.
inline constexpr size_t kBaseRuns = 16384;
inline constexpr size_t kBytesPerRun = 16;
inline constexpr size_t kMaxRuns = size_t(1) << 22;
// A document is shown up to this many characters and paragraphs (a view
// keeps some 30 bytes for each); the rest is cut off, as if the file ended there.
inline constexpr size_t kMaxShown = size_t(1) << 25;
// Bytes of a code page converted together at most, between two characters.
inline constexpr size_t kMaxPending = 4096;

inline constexpr char16_t kObjectReplacement = 0xFFFC;
inline constexpr char16_t kLineSeparator = 0x2028;

// Field instructions are kept up to this many bytes; a hyperlink's is its target.
inline constexpr size_t kMaxFieldInstruction = 4096;
// A shape property's name is compared up to this many bytes, its value kept up to this many.
inline constexpr size_t kMaxShapeName = 32;
inline constexpr size_t kMaxShapeValue = 64;
// Shapes a document may draw: 1,024 plus one for every 256 bytes; each costs
// the view a cell's worth of its budget besides (kCellBlocks). A polyline
// keeps at most this many points, and groups of shapes nest this deep.
inline constexpr size_t kBaseShapes = 1024;
inline constexpr size_t kBytesPerShape = 256;
inline constexpr size_t kMaxShapePoints = 256;
inline constexpr size_t kMaxShapeGroups = 8;
// Lists of the list table and their overrides kept at most, and the levels of a list.
inline constexpr size_t kMaxLists = 4096;
inline constexpr int kListLevels = 9;
// A level's text is kept up to this many characters.
inline constexpr size_t kMaxLevelText = 64;
// A table's grid may have this many cells merged with others (Qt's merge is
// a pass over the table's cells); a table whose rows would pass it is
// continued as a table of its own.
inline constexpr size_t kMaxMergeWork = size_t(1) << 24;

// FieldInstruction: a field's instruction, read for a hyperlink's target.
// ShapeName, ShapeValue: a shape property, its value the picture (pib) or
// text kept for the properties a drawn shape has (ShapeProperty).
// ListTable, ListOverrideTable: the list table's words; LevelText,
// LevelNumbers: a list level's text and where its numbers go in it.
// DrawingObject: the words of an older drawing object.
enum class Dest : uint8_t {
    Text, Skip, FontTable, ColorTable, Picture, FieldInstruction, ShapeName, ShapeValue, ShapeProperty, ListTable,
    ListOverrideTable, LevelText, LevelNumbers, DrawingObject
};

// Text that is not part of the paragraph around it: a footnote's goes to the
// document's end, a text box's into its shape.
enum class Aside : uint8_t { None, Footnote, TextBox };

// A border as a definition gives it, its colour as the colour table numbers it.
struct BorderDef {
    bool on = false;
    BorderStyle style = BorderStyle::Single;
    int32_t width = 0;  // twips
    int32_t color = 0;  // colour-table index
    int32_t space = 0;  // twips
};

// Shading as a definition gives it: a pattern of `shading` over the background.
struct ShadingDef {
    int32_t background = -1, pattern = -1;  // colour-table indices, -1: not given
    int32_t shading = 0;                    // 0.01 %

    bool operator==(const ShadingDef&) const = default;
};

// A cell's shading, borders and merges as the row definition gives them before its \cellx.
struct CellDef {
    ShadingDef shading;
    BorderDef sides[4];  // top, left, bottom, right
    Merge across = Merge::None, down = Merge::None;
};

// A paragraph's borders and shading as its format gives them.
struct ParaFrameDef {
    ShadingDef shading;
    BorderDef sides[5];  // top, left, bottom, right, between
};

// Which border the border words describe.
enum class BorderTarget : uint8_t { None, CellTop, CellLeft, CellBottom, CellRight, Top, Left, Bottom, Right, Between, Box };

// A row's definition: \trowd and what follows it up to the cells.
struct RowDef {
    std::vector<int32_t> cellx;
    std::vector<CellDef> cells;  // one a \cellx
    CellDef next;                // the next cell's, until its \cellx
    int32_t left = 0, gap = 0;
    RowAlign align = RowAlign::Left;
};

// A table being read at one level of nesting: its row definition, the cell
// and row being filled, and the rows so far with the grid they make.
struct TableLevel {
    RowDef def;
    Cell cell;
    Row row;
    bool open = false;  // `table` holds rows that the next row joins
    Table table;
    std::vector<int32_t> edges;  // the grid's column edges so far, in order
    size_t columns = 0;          // the grid's columns (its edges', or the widest row's cells)
    size_t merged = 0;           // cells that span more than a grid cell, so far
};

// A list level as the list table gives it.
struct ListLevel {
    uint8_t format = 0;   // \levelnfc: 0 decimal, 1 and 2 Roman, 3 and 4 letters, 22 decimal of two digits, 23 bullet, 255 none
    uint8_t follow = 0;   // \levelfollow: 0 a tab, 1 a space, 2 nothing
    int32_t startAt = 1;
    std::u16string text;  // \leveltext, its placeholders \'00..\'08 the levels' numbers
    int32_t font = -1;    // the number's font as the document numbers it, -1: the paragraph's
    int32_t leftIndent = 0, firstIndent = 0;
    bool indents = false;  // whether the level gives its indents
};

struct List {
    int32_t id = 0;
    ListLevel levels[kListLevels];
};

// \lsN: the list it numbers from and the levels whose start it overrides.
struct ListOverride {
    int32_t list = -1;  // index into Parser::lists_
    int32_t startAt[kListLevels] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    bool used = false;  // whether a paragraph has been numbered through it
};

// The numbers a list has reached, a level each.
struct ListCounters {
    int32_t values[kListLevels] = {};
    bool started[kListLevels] = {};
};

// A shape being read: its geometry and properties, the group it is in.
struct ShapeDef {
    Shape shape;
    int32_t type = -1;  // shapeType, -1 when not given
    bool drawing = false;  // a drawing object (\do)
    int32_t fillPattern = 1;  // a drawing object's \dpfillpat: 0 clear, 1 solid, 2..13 shades
    int32_t back[3] = {255, 255, 255}, fore[3] = {0, 0, 0}, line[3] = {0, 0, 0};
    bool pointY = false;  // a drawing object's next point is its y
};

// A group of shapes: its place, and the coordinates its shapes are given in.
struct ShapeGroupDef {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t groupLeft = 0, groupTop = 0, groupRight = 20000, groupBottom = 20000;
    ShapeOrigin across = ShapeOrigin::Text, down = ShapeOrigin::Paragraph;
};

// What a group can change. Colours and the font are kept as the document
// numbers them and resolved when text is added.
struct State {
    CharFormat chr;  // font and colours unused here
    int32_t fontNumber = -1;  // -1: the default font
    int32_t foreground = 0;   // colour-table index; 0 is the automatic colour
    int32_t background = 0;
    ParaFormat para;  // its line layout and frame unused here
    LineSpacing lineSpacing;
    std::vector<TabStop> tabs;  // in order, at most kMaxTabStops
    ParaFrameDef frame;
    int32_t list = 0;       // \ls, 0 for none
    int32_t listLevel = 0;  // \ilvl
    bool leftGiven = false, firstGiven = false;  // \li, \fi given: a list level's indents do not apply
    int depth = 0;  // the table nesting level: 0 outside tables, 1 in a table, 2 in one nested in it, ...
    bool nestProps = false;  // in \nesttableprops: row definitions are the nested table's
    bool hidden = false;  // \v
    bool listText = false;  // in \listtext or \pntext
    int shapeDepth = 0;     // shapes, groups of shapes and drawing objects open (Parser::shapeStack_)
    Aside aside = Aside::None;
    int32_t link = -1;  // the hyperlink of the field whose result this is
    Dest dest = Dest::Text;
    int32_t uc = 1;  // fallback characters after \u
};

// Reads a document in one pass over its bytes.
class Parser {
public:
    explicit Parser(std::span<const uint8_t> bytes)
        : p_(bytes.data()),
          end_(bytes.data() + bytes.size()),
          budget_(std::min(kBaseBlocks + bytes.size() / kBytesPerBlock, kMaxBlocks)),
          runs_(std::min(kBaseRuns + bytes.size() / kBytesPerRun, kMaxRuns)),
          shapesLeft_(kBaseShapes + bytes.size() / kBytesPerShape)
    {
    }

    Result<Document> run();

private:
    // The tokens.
    void openGroup();
    bool closeGroup();  // false when the outermost group closed
    void control();
    void symbol(uint8_t c);
    void textByte(uint8_t b);
    void textRun();

    // Control words, by what they change. word() looks one up and hands it
    // to its handler; the handlers that return bool say whether it was theirs.
    void word(std::string_view name, bool hasParam, int32_t param);
    bool destinationWord(Op op);  // in any destination
    bool unicodeWord(Op op, bool hasParam, int32_t param);  // in any destination
    void binary(int32_t length);
    void fontTableWord(Op op, int32_t param);
    void colorTableWord(Op op, int32_t param);
    void pictureWord(Op op, int32_t param);
    // The text destination's.
    bool documentWord(Op op, int32_t param);
    bool characterWord(const Word& w);
    bool tableWord(Op op, int32_t param);
    bool characterFormatWord(Op op, bool on, int32_t param);
    bool paragraphFormatWord(Op op, bool on, int32_t param);
    bool tabWord(Op op, int32_t param);
    bool cellDefinitionWord(Op op, int32_t param);
    bool borderWord(Op op, int32_t param);

    // The text destination.
    void flushPending();
    void append(const char16_t* units, size_t n);
    void append(char16_t c) { append(&c, 1); }
    void appendPicture();
    void appendSymbolText(const uint8_t* bytes, size_t n);
    bool symbolFont(int32_t fontNumber);
    void footnoteMark();
    void startAside(Aside kind);
    void endAside();
    void endFieldInstruction();
    void finishParagraph(Paragraph& p);
    int16_t lineLayout();
    int32_t cellLook(const CellDef& def);
    static int32_t mix(int32_t a, int32_t b, int32_t part);  // part of b in 0.01 %
    int32_t paraFrame(const ParaFrameDef& def);
    int32_t color(int32_t index) const;
    int32_t shadingColor(const ShadingDef& def) const;
    Border border(const BorderDef& def) const;
    CharFormat resolvedFormat() const;
    int codePageOf(int32_t fontNumber);
    CodePageDecoder& decoder(int codePage);
    void endParagraph();
    bool spend(size_t blocks);
    void join(Paragraph& to, Paragraph&& p);
    void addParagraph(Paragraph&& p, bool own);
    void finish();

    // Tables (RtfTables.cpp): the levels of nesting, from the outermost
    // table's (levels_[0]) to the one the text is in.
    int tableDepth() const;  // the text's level, at most kMaxTableDepth
    TableLevel& level(int depth);
    RowDef& rowDef();  // the definition that row words describe
    void addCellParagraph(Paragraph&& p, int depth);
    void closeTablesBelow(int depth);
    void closeTable(int depth);
    void endCell(int depth);
    void endRow(int depth);
    void flushRow(int depth);
    bool placeRow(TableLevel& t, Row& row, const RowDef& def);

    // Lists (RtfLists.cpp).
    bool listTableWord(Op op, int32_t param);
    bool listOverrideWord(Op op, int32_t param);
    void levelTextByte(uint8_t b);
    void levelTextUnit(char16_t c);
    void startListText();
    void endListText();
    void numberParagraph(Paragraph& p);
    std::u16string listNumber(const List& list, const ListCounters& counters, int level) const;

    // Shapes and drawing objects (RtfShapes.cpp).
    bool shapeWord(Op op, int32_t param);
    bool drawingWord(Op op, int32_t param);
    void startShape(bool group);
    void startDrawing();
    bool shapeDrawn() const;  // whether the shape being read is drawn, so that its result is not shown
    void shapeProperty();
    void endShape();
    void endShapeGroup();

    // The font and colour tables.
    void startFont(int32_t number);
    void flushFontBytes();
    void endFontName();

    const uint8_t* p_;
    const uint8_t* end_;
    State st_;
    std::vector<State> stack_;
    bool star_ = false;  // \* seen: the next control word must be a destination we know
    int64_t skip_ = 0;   // fallback characters of a \u still to skip

    Document doc_;
    int32_t ansiCodePage_ = 1252;
    int32_t defaultFont_ = 0;
    std::unordered_map<int32_t, int32_t> fontIndex_;  // font number -> Document::fonts
    std::vector<int32_t> colors_;                     // colour table, kAutoColor for an empty entry

    // The paragraph being read, its current span's format.
    Paragraph para_;
    bool formatDirty_ = true;
    CharFormat format_;
    // Bytes of a code page other than 1252, converted together.
    std::string pending_;
    int pendingCodePage_ = 0;
    bool leadPending_ = false;
    std::map<int, std::unique_ptr<CodePageDecoder>> decoders_;
    int32_t cachedFont_ = INT32_MIN;
    int cachedCodePage_ = 0;
    int32_t cachedSymbolFace_ = -1;  // the cached font's Document::fonts index when it is a symbol face

    // Tab stops: the kind and leader of the next \tx; the line layouts made so far.
    TabKind tabKind_ = TabKind::Left;
    TabLeader tabLeader_ = TabLeader::None;
    std::map<LineLayout, int16_t> lineLayoutIndex_;
    int16_t lastLineLayout_ = -1;  // the last paragraph's, most often the next one's too

    // Footnotes (their paragraphs, shown after the text) and text boxes: the
    // paragraph they interrupt, kept until they end.
    std::vector<Paragraph> footnotes_;
    int32_t footnoteCount_ = 0;
    Paragraph asideOuter_;
    int asideDepth_ = 0;

    // Whether the shape being read showed a picture or drawing of its own;
    // if not, its result for older readers is shown instead.
    bool shapeShown_ = false;

    // The field instruction and shape property name and value being read.
    std::string fieldInstruction_;
    std::string shapeName_;
    std::string shapeValue_;

    // Tables: the levels of nesting being read, the looks their cells have.
    std::vector<TableLevel> levels_;
    std::map<CellLook, int32_t> cellLookIndex_;
    BorderTarget borderTarget_ = BorderTarget::None;
    std::map<ParaFrame, int32_t> paraFrameIndex_;

    // Lists: the list table, the overrides by their \ls number, the numbers
    // each list has reached; the list and level being read; where the
    // paragraph's \listtext ends in its text, 0 if it has none.
    std::vector<List> lists_;
    std::unordered_map<int32_t, ListOverride> overrides_;
    std::unordered_map<int32_t, ListCounters> counters_;  // by index into lists_
    int32_t listLevel_ = -1;       // the level of lists_.back() being read, -1 outside one
    int32_t overrideLevel_ = -1;   // the \lfolevel being read
    ListOverride override_;
    int32_t overrideNumber_ = 0;
    std::u16string levelNumbers_;
    size_t listTextEnd_ = 0;
    bool listTextAtStart_ = false;

    // Shapes: the shapes, groups and drawing objects open, innermost last;
    // the one being read, the groups it is in, how many more may be drawn.
    struct ShapeEntry {
        bool group = false;
    };
    std::vector<ShapeEntry> shapeStack_;
    ShapeDef shape_;
    std::vector<ShapeGroupDef> shapeGroups_;

    // What is left of the view's budgets (kBaseBlocks, kBaseRuns).
    size_t budget_;
    size_t runs_;
    size_t shapesLeft_;  // shapes that may still be drawn (kBaseShapes)
    size_t shown_ = 0;  // characters and paragraphs so far (kMaxShown)

    // The font-table entry and colour-table entry being read.
    int32_t font_ = -1;
    std::string fontBytes_;
    std::u16string fontName_;
    int32_t red_ = 0, green_ = 0, blue_ = 0;
    bool colorGiven_ = false;

    // The picture being read.
    Picture pict_;
    int nibble_ = -1;
};

}  // namespace formats::rtf
