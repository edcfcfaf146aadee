#pragma once
// A part of a picture brought to a smaller size, by the rule of one of the
// platform's stretch modes.
#include "formats/metafile/Canvas.h"
#include "formats/Image.h"

namespace formats {

enum class Shrink : uint8_t {
    Average,  // HALFTONE: each pixel the mean of the area it covers
    And,      // BLACKONWHITE: the bits of the pixels it covers ANDed, so black survives
    Or,       // WHITEONBLACK: ORed, so white survives
};

// `source` (image pixels, inside the image, not empty) at width x height,
// both at least 1. Alpha, when the image has it, is averaged with the colours
// it weighs.
Image shrinkImage(const Image& image, const RectF& source, int width, int height, Shrink mode);

}  // namespace formats
