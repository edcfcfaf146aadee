// orbisa-picture [--cell N | --zoom Z [--tile X,Y,W,H]] [--stats] MODE FILE OUT.png
// Loads FILE with the readers the cells use (MODE glyph or picture) and
// writes, as PNG, what a cell would draw at the picture's own size (shrunk
// to a screen's worth when larger), at a zoom, or with --cell exactly what a
// cell of N x N pixels shows: the stretched picture on the grid's face, or
// the whole button. --stats lists, for a metafile, the records it holds that
// are not drawn.
#include "browser/GlyphCount.h"
#include "shell/CommandLine.h"
#include "vcl/Buttons.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Display.h"
#include "vcl/Forms.h"
#include "vcl/FullSizePicture.h"
#include "vcl/Graphics.h"

#include "formats/metafile/Metafile.h"
#include "vcl/MetafileCanvas.h"

#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace vcl;

namespace {

const CommandSpec spec{
    "orbisa-picture", "glyph|picture FILE OUT.png",
    "Loads FILE with the readers the cells use and writes what a cell would draw,\n"
    "at the picture's own size, as PNG: in glyph mode the button's first image,\n"
    "in picture mode the bitmap, icon or metafile. A picture of more than 8388608\n"
    "pixels (a screen's worth) or a side longer than 16384 is drawn shrunk to fit,\n"
    "and said so. With --zoom, the picture at that zoom, or with --tile the part\n"
    "of it given, within the same bounds. With --cell N, exactly what a cell of\n"
    "N x N pixels shows.",
    {{"--cell", "N", "draw what a cell of N x N pixels shows (1 to 16384)"},
     {"--zoom", "Z", "draw the picture at the zoom Z (0.01 to 16; 1 is its own size)"},
     {"--tile", "X,Y,W,H", "with --zoom, in picture mode: draw only this part of the zoomed picture"},
     {"--stats", "", "in picture mode, list the records of a metafile that are not drawn"}},
    3, 3};

struct Drawing {
    double zoom = 0;  // 0: the picture's own size, shrunk to the bounds
    QRect tile;       // empty: the whole zoomed picture
};

// The zoom drawn at: the one asked for, or the own size's, shrunk to the
// bounds and said so.
double zoomFor(const FullSizePicture& picture, const Drawing& drawing, const char* name)
{
    if (drawing.zoom > 0) return drawing.zoom;
    const double zoom = picture.FitZoom();
    if (zoom < 1) {
        const QSize own = picture.Size(), out = picture.ZoomedSize(zoom);
        std::fprintf(stderr, "orbisa-picture: %s is %d x %d pixels; drawn at %d x %d\n", name, own.width(), own.height(),
                     out.width(), out.height());
    }
    return zoom;
}

// A glyph as its button shows it when up: the first of the images the cell
// cuts it into, transparent where it shows the face.
QImage glyphImage(const String& file, const char* name, const Drawing& drawing)
{
    FullSizePicture picture;
    picture.LoadFromFile(file, true);
    const int count = GlyphCountForWidth(picture.Size().width());
    // The bounds are the first image's.
    const QSize first(count > 0 ? picture.Size().width() / count : 0, picture.Size().height());
    double zoom = drawing.zoom;
    if (zoom <= 0) {
        zoom = FullSizePicture::FitZoomOf(first);
        if (zoom < 1) {
            const QImage out = picture.GlyphImage(0, count, zoom);
            std::fprintf(stderr, "orbisa-picture: %s is %d x %d pixels; drawn at %d x %d\n", name, first.width(),
                         first.height(), out.width(), out.height());
            return out;
        }
    }
    return picture.GlyphImage(0, count, zoom);
}

// An icon as its cell draws it: the image that suits the standard size, at that size.
QImage iconImage(const String& file)
{
    TPicture picture;
    picture.LoadFromFile(file);
    QImage out(picture.Width(), picture.Height(), QImage::Format_ARGB32);
    if (out.isNull()) return out;
    out.fill(Qt::transparent);
    QPainter p(&out);
    picture.Graphic()->StretchDraw(p, out.rect());
    return out;
}

QImage pictureImage(const String& file, const char* name, const Drawing& drawing)
{
    if (ExtractFileExt(file).toLower() == QLatin1String(".ico")) return iconImage(file);
    FullSizePicture picture;
    picture.LoadFromFile(file, false);
    const double zoom = zoomFor(picture, drawing, name);
    const QSize zoomed = picture.ZoomedSize(zoom);
    const QRect tile = drawing.tile.isEmpty() ? QRect(QPoint(0, 0), zoomed) : drawing.tile;
    QImage image = picture.Render(zoom, tile);
    if (!image.isNull() && image.size() != (tile & QRect(QPoint(0, 0), zoomed)).size())
        std::fprintf(stderr, "orbisa-picture: %s at that zoom is %d x %d pixels; drawn: %d x %d of it\n", name,
                     zoomed.width(), zoomed.height(), image.width(), image.height());
    return image;
}

// A cell as the grid holds it, on a panel, grabbed as the window shows it.
QImage cellImage(bool glyph, const String& file, int n)
{
    TPanel panel(nullptr);
    panel.SetBounds(0, 0, n + 2, n + 2);
    if (glyph) {
        TSpeedButton button(nullptr);
        button.SetParent(&panel);
        button.SetBounds(1, 1, n, n);
        button.Glyph()->LoadFromFile(file);
        button.SetNumGlyphs(GlyphCountForWidth(button.Glyph()->Width()));
        return button.Widget()->grab().toImage();
    }
    TImage image(nullptr);
    image.SetParent(&panel);
    image.SetBounds(1, 1, n, n);
    image.SetStretch(true);
    image.Picture()->LoadFromFile(file);
    return image.Widget()->grab().toImage();
}

void printStats(const String& file, QSize size)
{
    const FileBytes bytes = ReadFileBytes(file);
    auto metafile = formats::parseMetafile(bytes.span());
    if (!metafile) return;
    // Played onto one pixel: the cell's canvas decides what it can draw, and
    // the painter's clip spares it the drawing.
    QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&pixel);
    vcl::PainterCanvas canvas(painter, QRect(0, 0, 1, 1));
    formats::PlaybackStats stats;
    formats::playMetafile(metafile.value(), canvas,
                          formats::RectF{0, 0, double(std::max(1, size.width())), double(std::max(1, size.height()))},
                          &stats);
    if (stats.notPlayed.empty()) {
        std::printf("every record is drawn\n");
        return;
    }
    std::printf("records not drawn:\n");
    for (const auto& [name, count] : stats.notPlayed) std::printf("  %s: %llu\n", name.c_str(), (unsigned long long)count);
}

}  // namespace

int main(int argc, char** argv)
{
    const CommandLine line(spec, argc, argv);
    if (line.ExitCode()) return *line.ExitCode();
    int cell = 0;
    Drawing drawing;
    const bool stats = line.Has("--stats");
    if (line.Has("--zoom")) {
        const std::string value = line.Value("--zoom");
        char* end = nullptr;
        const double z = std::strtod(value.c_str(), &end);
        if (value.empty() || *end != '\0' || !(z >= 0.01 && z <= FullSizePicture::kMostZoom))
            return UsageError(spec, "--zoom takes a number from 0.01 to 16");
        drawing.zoom = z;
    }
    if (line.Has("--tile")) {
        int x = 0, y = 0, w = 0, h = 0;
        char rest = 0;
        if (std::sscanf(line.Value("--tile").c_str(), "%d,%d,%d,%d%c", &x, &y, &w, &h, &rest) != 4 || x < 0 || y < 0 ||
            w < 1 || h < 1)
            return UsageError(spec, "--tile takes X,Y,W,H: four numbers, W and H from 1");
        if (drawing.zoom <= 0) return UsageError(spec, "--tile goes with --zoom");
        drawing.tile = QRect(x, y, w, h);
    }
    if (line.Has("--cell")) {
        const std::string value = line.Value("--cell");
        char* end = nullptr;
        const long n = std::strtol(value.c_str(), &end, 10);
        if (value.empty() || *end != '\0' || n < 1 || n > FullSizePicture::kLongestSide)
            return UsageError(spec, "--cell takes a number from 1 to 16384");
        cell = int(n);
        if (drawing.zoom > 0) return UsageError(spec, "--cell and --zoom exclude each other");
    }
    const std::string& mode = line.Operands()[0];
    const bool glyph = mode == "glyph";
    if (!glyph && mode != "picture") return UsageError(spec, "unknown mode '" + mode + "'");
    if (glyph && !drawing.tile.isEmpty()) return UsageError(spec, "--tile is for picture mode");
    const char* name = line.Operands()[1].c_str();
    const char* output = line.Operands()[2].c_str();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    // The program's own start: its palette is the face the cells sit on.
    BootOrExit("orbisa-picture", qtArgc, argv);

    const String file = FileNameFromBytes(name);
    QImage image;
    try {
        if (cell > 0)
            image = cellImage(glyph, file, cell);
        else
            image = glyph ? glyphImage(file, name, drawing) : pictureImage(file, name, drawing);
        if (stats && !glyph) printStats(file, image.size());
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", TApplication::ErrorText(e.Message).toLocal8Bit().constData());
        return 1;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s\n", TApplication::ErrorText(EOutOfMemory().Message).toLocal8Bit().constData());
        return 1;
    }
    if (image.isNull()) {
        // An empty picture: a PNG cannot be 0 x 0, so nothing is written.
        std::fprintf(stderr, "orbisa-picture: %s is empty\n", name);
        return 0;
    }
    if (!image.save(QString::fromLocal8Bit(output), "PNG")) {
        std::fprintf(stderr, "orbisa-picture: cannot write %s\n", output);
        return 1;
    }
    return 0;
}
