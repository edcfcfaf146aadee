#pragma once
// The image effects an EmfPlusSerializableObject record gives the next image
// drawn: its colours changed one by one (a colour matrix, lookup tables,
// brightness and contrast, colour balance, curves, levels, hue, saturation
// and lightness, tint), by their neighbours (blur, sharpen), or in areas
// (red-eye correction). An effect costs a fixed number of passes over the
// pixels it touches, whatever its parameters say.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "formats/Image.h"
#include "formats/metafile/RecordOutcome.h"
#include "formats/metafile/emfplus/EmfPlusConstants.h"

namespace formats::detail {

struct ImageEffect {
    emfplus::ImageEffectKind kind = emfplus::ColorMatrixEffect;
    // The parameter block's numbers in its order, each held to the range
    // the format gives it; a colour matrix's 25 values row by row.
    std::vector<double> values;
    // ColorLookupTable: the blue, green, red and alpha tables, 256 bytes each.
    std::vector<uint8_t> tables;
    // RedEyeCorrection: left, top, right and bottom of each area, in the picture's pixels.
    std::vector<int32_t> areas;
};

// The effect an EmfPlusSerializableObject names by its GUID (as its 16 bytes
// lie in the record), with its parameter block: NotPlayed for a GUID of no
// effect, Broken for a block shorter than the effect's.
Outcome readImageEffect(std::span<const uint8_t> guid, std::span<const uint8_t> block, ImageEffect& out);

// Pixels a blur that expands its edges adds on each side of the picture; 0
// for any other effect.
int imageEffectMargin(const ImageEffect& effect);

// Passes over the pixels (of the picture grown by the margin) the effect costs.
uint64_t imageEffectPasses(const ImageEffect& effect);

// The picture with the effect applied, grown by the margin on each side.
Image applyImageEffect(const ImageEffect& effect, const Image& picture);

}  // namespace formats::detail
