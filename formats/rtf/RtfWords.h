#pragma once
// The control words the RTF reader knows and what each one does, internal to
// the reader. A word not in the table is ignored, or skips its group after \*.
// A new word is a line in words() and, for a new Op, a case in its handler.
#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace formats::rtf {

// What a word does, grouped by the Parser handler that does it.
enum class Op : uint8_t {
    // destinations
    FontTable, ColorTable, Picture, Skip, Transparent, NestTableProps, FieldInstruction, ShapeName, ShapeValue,
    Footnote, TextBox, Shape, ShapeResult,
    // in any destination
    Unicode, UnicodeSkip, Bin,
    // document
    AnsiCodePage, Ansi, Mac, Pc, Pca, DefaultFont, DefaultTab,
    // characters
    Par, Line, Tab, Char, FootnoteMark,
    // tables
    Cell, Row, NestCell, NestRow, RowDefaults, CellX,
    // a cell's shading and borders, before its \cellx
    CellBackground, CellPattern, CellShading, CellBorderTop, CellBorderLeft, CellBorderBottom, CellBorderRight,
    OtherBorder, BorderStyle, BorderNone, BorderWidth, BorderColor,
    // character format (Font also in the font table)
    Plain, Bold, Italic, Underline, UnderlineNone, Strike, Super, Sub, NoSuperSub, FontSize, Font, Foreground,
    Background, Hidden, AllCaps, SmallCaps, Up, Down,
    // paragraph format
    Pard, AlignLeft, AlignCenter, AlignRight, AlignJustify, LeftIndent, RightIndent, FirstIndent, SpaceBefore,
    SpaceAfter, LineSpacing, LineMultiple, InTable,
    // tab stops
    TabStop, BarTab, TabRight, TabCenter, TabDecimal, LeaderDots, LeaderHyphens, LeaderUnderline, LeaderThick,
    LeaderEquals,
    // font table
    Charset, CodePage,
    // colour table
    Red, Green, Blue,
    // pictures
    Png, Jpeg, Wmf, Emf, Dib, DeviceBitmap, OtherPicture, PicW, PicH, PicWGoal, PicHGoal, ScaleX, ScaleY, BitsPixel,
    Planes, WidthBytes,
};

struct Word {
    Op op;
    char16_t ch = 0;  // for Op::Char
};

// Control word name (without the backslash) -> what it does.
const std::unordered_map<std::string_view, Word>& words();

// The words that may follow \*: they start a destination of their own.
bool isDestination(Op op);

}  // namespace formats::rtf
