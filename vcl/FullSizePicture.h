#pragma once
// A picture file drawn at its own size or at any zoom, bounded as a cell is:
// never more than a screen's worth of pixels at once. A picture larger than
// that is drawn shrunk, or at the zoom asked for in tiles; a large bitmap is
// decoded for the tile alone (the rows and pixels it samples), a metafile is
// played afresh into it, so that a header claiming any size costs what the
// tile holds. orbisa-picture and the quick look draw through it.
#include "formats/icon/Icon.h"
#include "vcl/Graphics.h"

#include <QImage>
#include <QRect>
#include <QSizeF>
#include <memory>
#include <vector>

namespace vcl {

class FullSizePicture {
public:
    // Pixels drawn at once at most: about a screen of 3840 x 2160.
    static constexpr int64_t kMostPixels = int64_t(1) << 23;
    // No side drawn at once is longer.
    static constexpr int kLongestSide = 16384;
    // No side of a zoomed picture is longer, and no zoom larger.
    static constexpr int kLongestZoomedSide = 32768;
    static constexpr double kMostZoom = 16;

    enum Kind { Glyph, Bitmap, Icon, Metafile, EnhancedMetafile };

    FullSizePicture();
    ~FullSizePicture();
    FullSizePicture(const FullSizePicture&) = delete;
    FullSizePicture& operator=(const FullSizePicture&) = delete;

    // Loads the file as the cells do: with `glyph` as a bitmap whatever its
    // name, else by its extension. Raises what a cell's load raises.
    void LoadFromFile(const String& name, bool glyph);

    Kind kind() const;
    // The picture's own size: a bitmap's pixels, a metafile's at 96 pixels
    // an inch, an icon's images side by side.
    QSize Size() const;
    // Of a metafile, its frame in millimetres (from its bounds and units of
    // a placeable WMF).
    QSizeF FrameMillimetres() const;
    // Of an icon, every image of its directory.
    const std::vector<formats::IconEntry>& IconImages() const;
    // Of a glyph, the `count` images its button cuts it into, each with the
    // colour of its bottom-left pixel transparent; empty when an image would
    // be larger than kLargestGlyphImage a side.
    static constexpr int kLargestGlyphImage = 256;
    std::vector<QImage> GlyphImages(int count) const;
    // Of a glyph, its image `index` of `count` at `zoom`, as orbisa-picture
    // writes the first: transparent where the button shows its face.
    QImage GlyphImage(int index, int count, double zoom) const;

    // The largest zoom, at most 1, at which the whole picture fits `box`
    // (none: any size), kLongestSide and kMostPixels.
    double FitZoom(QSize box = {}) const { return FitZoomOf(Size(), box); }
    static double FitZoomOf(QSize size, QSize box = {});
    // The largest zoom Render takes.
    double MostZoom() const;
    QSize ZoomedSize(double zoom) const;
    // The part `tile` of the picture at `zoom`, in pixels of the zoomed
    // picture; transparent where the picture shows nothing. The tile is cut to
    // the zoomed picture, to kLongestSide and to kMostPixels.
    QImage Render(double zoom, QRect tile) const;

private:
    struct Data;
    std::unique_ptr<Data> d_;
};

}  // namespace vcl
