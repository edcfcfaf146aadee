#pragma once
// The enumerations and flags of the EMF+ records and objects the player
// reads, by the names MS-EMFPLUS gives them.
#include <array>
#include <cstdint>
#include <string_view>

namespace formats::detail::emfplus {

// "EMF+": the identifier after which an EMR_COMMENT carries EMF+ records.
constexpr uint32_t kEmfPlusSignature = 0x2B464D45;

// Record flags: each record type gives the bits a meaning of its own.
constexpr uint16_t kDualMode = 0x0001;    // D of EmfPlusHeader: the GDI records draw the same picture
constexpr uint16_t kAntiAlias = 0x0001;   // A of EmfPlusSetAntiAliasMode
constexpr uint16_t kColorFlag = 0x8000;   // S: the brush is a colour, not an object
constexpr uint16_t kCompressed = 0x4000;  // C: 16-bit integer coordinates
constexpr uint16_t kRelative = 0x0800;    // P: relative, variable-length coordinates
constexpr uint16_t kAppend = 0x2000;      // A: the matrix applies after the world transform
constexpr uint16_t kWinding = 0x2000;     // W: filled by the winding rule
constexpr uint16_t kClosedLoop = 0x2000;  // L of EmfPlusDrawLines: the last point joins the first
constexpr uint16_t kContinued = 0x8000;   // C of EmfPlusObject: an object sent in parts
constexpr uint16_t kRunLength = 0x1000;   // R of an EmfPlusPath's flags: its point types in runs
// The object a record draws with, in the low byte of its flags.
constexpr uint32_t objectId(uint16_t flags) { return flags & 0xFF; }
// The CombineMode of a clip record, in bits 8 to 11 of its flags.
constexpr uint32_t combineModeOf(uint16_t flags) { return (flags >> 8) & 0xF; }

enum ObjectType : uint8_t {
    ObjectTypeInvalid = 0,
    ObjectTypeBrush = 1,
    ObjectTypePen = 2,
    ObjectTypePath = 3,
    ObjectTypeRegion = 4,
    ObjectTypeImage = 5,
    ObjectTypeFont = 6,
    ObjectTypeStringFormat = 7,
    ObjectTypeImageAttributes = 8,
};

// Of an EmfPlusImageAttributes: what a clamped image is clamped to.
enum ObjectClamp : int32_t {
    RectClamp = 0,    // its rectangle: the source beyond the image shows the clamp colour
    BitmapClamp = 1,  // the bitmap: the source beyond the image shows the image's edge
};

// The image effects an EmfPlusSerializableObject names by its ObjectGUID.
enum ImageEffectKind : uint8_t {
    BlurEffect,
    BrightnessContrastEffect,
    ColorBalanceEffect,
    ColorCurveEffect,
    ColorLookupTableEffect,
    ColorMatrixEffect,
    HueSaturationLightnessEffect,
    LevelsEffect,
    RedEyeCorrectionEffect,
    SharpenEffect,
    TintEffect,
};

// A GUID's 16 bytes as a record holds them, from its text: the first three
// groups little-endian, the last two as they stand.
constexpr std::array<uint8_t, 16> guidBytes(std::string_view text)
{
    auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    auto hex = [&](size_t at) { return uint8_t(digit(text[at]) << 4 | digit(text[at + 1])); };
    constexpr size_t kAt[16] = {6, 4, 2, 0, 11, 9, 16, 14, 19, 21, 24, 26, 28, 30, 32, 34};
    std::array<uint8_t, 16> out{};
    for (size_t k = 0; k < 16; ++k) out[k] = hex(kAt[k]);
    return out;
}

// The ObjectGUID of each effect, in the order of ImageEffectKind.
inline constexpr std::array<uint8_t, 16> kImageEffectGuids[] = {
    guidBytes("633C80A4-1843-482B-9EF2-BE2834C5FDD4"), guidBytes("D3A1DBE1-8EC4-4C17-9F4C-EA97AD1C343D"),
    guidBytes("537E597D-251E-48DA-9664-29CA496B70F8"), guidBytes("DD6A0022-58E4-4A67-9D9B-D48EB881A53D"),
    guidBytes("A7CE72A9-0F7F-40D7-B3CC-D0C02D5C3212"), guidBytes("718F2615-7933-40E3-A511-5F68FE14DD74"),
    guidBytes("8B2DD6C3-EB07-4D87-A5F0-7108E26A9C5F"), guidBytes("99C354EC-2A31-4F3A-8C34-17A803B33A25"),
    guidBytes("74D29D05-69A4-4266-9549-3CC52836B632"), guidBytes("63CBF3EE-C526-402C-8F71-62C540BF5142"),
    guidBytes("1077AF00-2848-4441-9489-44AD4C2D7A2C"),
};

enum UnitType : uint32_t {
    UnitTypeWorld = 0,
    UnitTypeDisplay = 1,
    UnitTypePixel = 2,
    UnitTypePoint = 3,
    UnitTypeInch = 4,
    UnitTypeDocument = 5,
    UnitTypeMillimeter = 6,
};

enum CombineMode : uint32_t {
    CombineModeReplace = 0,
    CombineModeIntersect = 1,
    CombineModeUnion = 2,
    CombineModeXOR = 3,
    CombineModeExclude = 4,
    CombineModeComplement = 5,
};

enum CompositingMode : uint32_t {
    CompositingModeSourceOver = 0,
    CompositingModeSourceCopy = 1,
};

enum BrushType : uint32_t {
    BrushTypeSolidColor = 0,
    BrushTypeHatchFill = 1,
    BrushTypeTextureFill = 2,
    BrushTypePathGradient = 3,
    BrushTypeLinearGradient = 4,
};

enum BrushData : uint32_t {
    BrushDataPath = 0x00000001,
    BrushDataTransform = 0x00000002,
    BrushDataPresetColors = 0x00000004,
    BrushDataBlendFactorsH = 0x00000008,
    BrushDataBlendFactorsV = 0x00000010,
    BrushDataFocusScales = 0x00000040,
    BrushDataIsGammaCorrected = 0x00000080,
    BrushDataDoNotTransform = 0x00000100,
};

enum WrapMode : uint32_t {
    WrapModeTile = 0,
    WrapModeTileFlipX = 1,
    WrapModeTileFlipY = 2,
    WrapModeTileFlipXY = 3,
    WrapModeClamp = 4,
};

// Which optional fields an EmfPlusPenData holds, in this order.
enum PenData : uint32_t {
    PenDataTransform = 0x00000001,
    PenDataStartCap = 0x00000002,
    PenDataEndCap = 0x00000004,
    PenDataJoin = 0x00000008,
    PenDataMiterLimit = 0x00000010,
    PenDataLineStyle = 0x00000020,
    PenDataDashedLineCap = 0x00000040,
    PenDataDashedLineOffset = 0x00000080,
    PenDataDashedLine = 0x00000100,
    PenDataNonCenter = 0x00000200,
    PenDataCompoundLine = 0x00000400,
    PenDataCustomStartCap = 0x00000800,
    PenDataCustomEndCap = 0x00001000,
};

enum LineCapType : int32_t {
    LineCapTypeFlat = 0,
    LineCapTypeSquare = 1,
    LineCapTypeRound = 2,
    LineCapTypeTriangle = 3,
};

enum LineJoinType : int32_t {
    LineJoinTypeMiter = 0,
    LineJoinTypeBevel = 1,
    LineJoinTypeRound = 2,
    LineJoinTypeMiterClipped = 3,
};

enum LineStyle : int32_t {
    LineStyleSolid = 0,
    LineStyleDash = 1,
    LineStyleDot = 2,
    LineStyleDashDot = 3,
    LineStyleDashDotDot = 4,
    LineStyleCustom = 5,
};

// A point's type in the low bits of its byte, and the flags above them.
enum PathPointType : uint8_t {
    PathPointTypeStart = 0,
    PathPointTypeLine = 1,
    PathPointTypeBezier = 3,
    PathPointTypeCloseSubpath = 0x80,
};
constexpr uint8_t kPathPointTypeMask = 0x07;
constexpr uint8_t kRunCountMask = 0x3F;  // of an EmfPlusPathPointTypeRLE

enum RegionNodeDataType : uint32_t {
    RegionNodeDataTypeAnd = 0x00000001,
    RegionNodeDataTypeOr = 0x00000002,
    RegionNodeDataTypeXor = 0x00000003,
    RegionNodeDataTypeExclude = 0x00000004,
    RegionNodeDataTypeComplement = 0x00000005,
    RegionNodeDataTypeRect = 0x10000000,
    RegionNodeDataTypePath = 0x10000001,
    RegionNodeDataTypeEmpty = 0x10000002,
    RegionNodeDataTypeInfinite = 0x10000003,
};

enum ImageDataType : uint32_t {
    ImageDataTypeUnknown = 0,
    ImageDataTypeBitmap = 1,
    ImageDataTypeMetafile = 2,
};

enum BitmapDataType : uint32_t {
    BitmapDataTypePixel = 0,
    BitmapDataTypeCompressed = 1,  // PNG, JPEG, GIF, TIFF or BMP
};

enum MetafileDataType : uint32_t {
    MetafileDataTypeWmf = 1,
    MetafileDataTypeWmfPlaceable = 2,
    MetafileDataTypeEmf = 3,
    MetafileDataTypeEmfPlusOnly = 4,
    MetafileDataTypeEmfPlusDual = 5,
};

enum PixelFormat : uint32_t {
    PixelFormatUndefined = 0x00000000,
    PixelFormat1bppIndexed = 0x00030101,
    PixelFormat4bppIndexed = 0x00030402,
    PixelFormat8bppIndexed = 0x00030803,
    PixelFormat16bppGrayScale = 0x00101004,
    PixelFormat16bppRGB555 = 0x00021005,
    PixelFormat16bppRGB565 = 0x00021006,
    PixelFormat16bppARGB1555 = 0x00061007,
    PixelFormat24bppRGB = 0x00021808,
    PixelFormat32bppRGB = 0x00022009,
    PixelFormat32bppARGB = 0x0026200A,
    PixelFormat32bppPARGB = 0x000E200B,
    PixelFormat48bppRGB = 0x0010300C,
    PixelFormat64bppARGB = 0x0034400D,
    PixelFormat64bppPARGB = 0x001A400E,
};
// The bits of a pixel format: I, its pixels index a palette; and the bits per pixel.
constexpr uint32_t kPixelFormatIndexed = 0x00010000;
constexpr int bitsPerPixel(uint32_t format) { return (format >> 8) & 0xFF; }

enum FontStyle : int32_t {
    FontStyleBold = 0x00000001,
    FontStyleItalic = 0x00000002,
    FontStyleUnderline = 0x00000004,
    FontStyleStrikeout = 0x00000008,
};

enum StringFormatFlags : uint32_t {
    StringFormatNoWrap = 0x00001000,
    StringFormatNoClip = 0x00004000,
};

enum StringAlignment : uint32_t {
    StringAlignmentNear = 0,
    StringAlignmentCenter = 1,
    StringAlignmentFar = 2,
};

enum DriverStringOptions : uint32_t {
    DriverStringOptionsCmapLookup = 0x00000001,
    DriverStringOptionsVertical = 0x00000002,
    DriverStringOptionsRealizedAdvance = 0x00000004,
    DriverStringOptionsLimitSubpixel = 0x00000008,
};

}  // namespace formats::detail::emfplus
