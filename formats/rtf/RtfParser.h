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
// A shape property's name is compared up to this many bytes.
inline constexpr size_t kMaxShapeName = 32;

// FieldInstruction: a field's instruction, read for a hyperlink's target.
// ShapeName, ShapeValue: a shape property; of its values only the picture
// (pib) is shown.
enum class Dest : uint8_t { Text, Skip, FontTable, ColorTable, Picture, FieldInstruction, ShapeName, ShapeValue };

// Text that is not part of the paragraph around it: a footnote's goes to the
// document's end, a text box's before the paragraph that holds it.
enum class Aside : uint8_t { None, Footnote, TextBox };

// A cell's shading and borders as the row definition gives them before its \cellx.
struct CellDef {
    int32_t background = -1, pattern = -1;  // colour-table indices, -1: not given
    int32_t shading = 0;                    // 0.01 %
    struct Side {
        bool on = false;
        int32_t width = 0;  // twips
        int32_t color = 0;  // colour-table index
    } sides[4];             // top, left, bottom, right
};

// What a group can change. Colours and the font are kept as the document
// numbers them and resolved when text is added.
struct State {
    CharFormat chr;  // font and colours unused here
    int32_t fontNumber = -1;  // -1: the default font
    int32_t foreground = 0;   // colour-table index; 0 is the automatic colour
    int32_t background = 0;
    ParaFormat para;  // its line layout unused here
    LineSpacing lineSpacing;
    std::vector<TabStop> tabs;  // in order, at most kMaxTabStops
    bool inTable = false;
    bool hidden = false;  // \v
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
          runs_(std::min(kBaseRuns + bytes.size() / kBytesPerRun, kMaxRuns))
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
    CharFormat resolvedFormat() const;
    int codePageOf(int32_t fontNumber);
    CodePageDecoder& decoder(int codePage);
    void endParagraph();
    bool spend(size_t blocks);
    void join(Paragraph& to, Paragraph&& p);
    void addParagraph(Paragraph&& p, bool own);
    void addCellParagraph(Paragraph&& p);
    void endNestedRow();
    void endCell();
    void endRow();
    void flushRow();
    void finish();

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
    bool asideInTable_ = false;

    // Whether the shape being read showed a picture or text of its own; if
    // not, its result for older readers is shown instead.
    bool shapeShown_ = false;

    // The field instruction and shape property name being read.
    std::string fieldInstruction_;
    std::string shapeName_;

    // The table being read.
    std::vector<int32_t> cellx_;
    std::vector<int32_t> cellLooks_;  // one a \cellx: index into Document::cellLooks
    std::map<CellLook, int32_t> cellLookIndex_;
    CellDef cellDef_;                 // the next cell's
    int borderSide_ = -1;             // the cell border that border words describe, -1 for another border
    Cell cell_;
    Row row_;
    bool tableOpen_ = false;  // the last block is a table that the next row joins
    size_t tableColumns_ = 0;  // the cells of its widest row

    // What is left of the view's budgets (kBaseBlocks, kBaseRuns).
    size_t budget_;
    size_t runs_;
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
