#pragma once
// Windows icon files (.ico): a directory of images, each a DIB with an AND
// mask or a PNG stream. We pick the one image that suits the display size.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "formats/Image.h"
#include "formats/Result.h"

namespace formats {

struct IconPicture {
    int width = 0;   // the chosen image's size; may differ from the standard size
    int height = 0;
    // A bitmap image, hasAlpha true; empty for a PNG image. A side over
    // max(256, standardSize) is shrunk to that while decoding.
    Image image;
    std::span<const uint8_t> png;  // a PNG image: its bytes inside the file, for the caller to decode
};

// True when the data starts like an icon directory (reserved 0, type 1, at least one image).
bool sniffIcon(std::span<const uint8_t> data);

// How many bytes of an icon file of `fileSize` bytes the images of its
// directory take, judged from its first bytes (the directory: 6 + 16 per
// image, kIconHeadBytes at most); at most the file.
inline constexpr size_t kIconHeadBytes = 6 + 16 * 65535;
uint64_t iconFileExtent(std::span<const uint8_t> head, uint64_t fileSize);

// Chooses the image that best fits standardSize x standardSize: at exactly
// that size the one with the most colours, otherwise the nearest size.
Result<IconPicture> decodeIcon(std::span<const uint8_t> file, int standardSize = 32);

// One image of the directory: its size and depth as its own header gives
// them (the directory's are often wrong), and whether it is a PNG stream.
struct IconEntry {
    int width = 0, height = 0;
    int depth = 0;  // bits per pixel
    bool png = false;
};
// Every image of the directory, in its order; the errors are decodeIcon's.
Result<std::vector<IconEntry>> listIcon(std::span<const uint8_t> file);
// Image `index` of the directory, decoded as decodeIcon decodes the one it
// chooses.
Result<IconPicture> decodeIconImage(std::span<const uint8_t> file, size_t index, int standardSize = 32);

}  // namespace formats
