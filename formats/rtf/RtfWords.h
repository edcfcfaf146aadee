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
    Footnote, TextBox, Shape, ShapeGroup, ShapeInstance, ShapeResult, ListTable, ListOverrideTable, ListText,
    LevelText, LevelNumbers, DrawingObject, DrawingText,
    // in any destination
    Unicode, UnicodeSkip, Bin,
    // document
    AnsiCodePage, Ansi, Mac, Pc, Pca, DefaultFont, DefaultTab,
    // characters
    Par, Line, Tab, Char, FootnoteMark,
    // tables
    Cell, Row, NestCell, NestRow, RowDefaults, CellX, RowLeft, RowGap, RowAlignLeft, RowAlignCenter, RowAlignRight,
    MergeFirst, MergeNext, MergeDownFirst, MergeDownNext, NestLevel,
    // a cell's shading and borders, before its \cellx
    CellBackground, CellPattern, CellShading, CellBorderTop, CellBorderLeft, CellBorderBottom, CellBorderRight,
    OtherBorder, BorderSingle, BorderThick, BorderDouble, BorderDotted, BorderDashed, BorderDotDash, BorderHairline,
    BorderTriple, BorderWavy, BorderInset, BorderOutset, BorderNone, BorderWidth, BorderColor, BorderSpace,
    // a paragraph's borders and shading
    ParaBorderTop, ParaBorderLeft, ParaBorderBottom, ParaBorderRight, ParaBorderBetween, ParaBox, ParaBackground,
    ParaPattern, ParaShading,
    // character format (Font also in the font table)
    Plain, Bold, Italic, Underline, UnderlineWords, UnderlineDouble, UnderlineThick, UnderlineDotted, UnderlineDashed,
    UnderlineDashDot, UnderlineDashDotDot, UnderlineWave, UnderlineDoubleWave, UnderlineNone, Strike, DoubleStrike,
    Super, Sub, NoSuperSub, FontSize, Font, Foreground, Background, Hidden, AllCaps, SmallCaps, Up, Down, Outline,
    Shadow, Emboss, Engrave, ExpandTwips, ExpandQuarters,
    // paragraph format
    Pard, AlignLeft, AlignCenter, AlignRight, AlignJustify, LeftIndent, RightIndent, FirstIndent, SpaceBefore,
    SpaceAfter, LineSpacing, LineMultiple, InTable, RightToLeft, LeftToRight, List, ListLevel,
    // the list table
    ListStart, ListLevelStart, ListId, LevelFormat, LevelStartAt, LevelFollow, ListOverride, OverrideLevel,
    OverrideStartAt,
    // shapes: the position words and a drawing object's
    ShapeLeft, ShapeTop, ShapeRight, ShapeBottom, ShapeAcrossPage, ShapeAcrossMargin, ShapeAcrossColumn,
    ShapeDownPage, ShapeDownMargin, ShapeDownParagraph, ShapeBehind, DrawRectangle, DrawRoundRectangle, DrawEllipse,
    DrawLine, DrawPolyline, DrawPolygon, DrawTextBox, DrawX, DrawY, DrawWidth, DrawHeight, DrawPointX, DrawPointY,
    DrawLineWidth, DrawLineRed, DrawLineGreen, DrawLineBlue, DrawLineHollow, DrawFillRed, DrawFillGreen,
    DrawFillBlue, DrawBackRed, DrawBackGreen, DrawBackBlue, DrawFillPattern, DrawFlipX, DrawFlipY, DrawEndGroup,
    // the document's page
    MarginLeft, MarginTop,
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
