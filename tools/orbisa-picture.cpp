// orbisa-picture [--cell N | --zoom Z [--tile X,Y,W,H]] [--stats] MODE FILE OUT.png
// orbisa-picture --thumbnail SIZE FILE OUT.png
// Loads FILE with the readers the cells use (MODE glyph or picture) and
// writes, as PNG, what a cell would draw at the picture's own size (shrunk
// to a screen's worth when larger), at a zoom, or with --cell exactly what a
// cell of N x N pixels shows: the stretched picture on the grid's face, or
// the whole button. --stats lists, for a metafile, the records it holds that
// are not drawn, and those that are broken. --thumbnail writes the picture
// within SIZE x SIZE pixels, as a file manager's thumbnailer does, without a
// display.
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

#include <QGuiApplication>
#include <QPainter>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

using namespace vcl;

namespace {

const CommandSpec spec{
    "orbisa-picture", "glyph|picture FILE OUT.png | --thumbnail SIZE FILE OUT.png",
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
     {"--stats", "", "in picture mode, list the records of a metafile that are not drawn or broken"},
     {"--thumbnail", "SIZE",
      "write the picture within SIZE x SIZE pixels (1 to 16384) as a file manager's thumbnail; no display"}},
    2, 3};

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
    if (stats.notPlayed.empty() && stats.broken.empty()) {
        std::printf("every record is drawn\n");
        return;
    }
    for (const auto& [title, counts] : {std::pair{"records not drawn:", &stats.notPlayed}, {"broken records:", &stats.broken}}) {
        if (counts->empty()) continue;
        std::printf("%s\n", title);
        for (const auto& [name, count] : *counts) std::printf("  %s: %llu\n", name.c_str(), (unsigned long long)count);
    }
}

// A number from 1 to the longest side, or 0.
int sideValue(const std::string& value)
{
    char* end = nullptr;
    const long n = std::strtol(value.c_str(), &end, 10);
    return value.empty() || *end != '\0' || n < 1 || n > FullSizePicture::kLongestSide ? 0 : int(n);
}

// A picture of w x h within `side` x `side`, its sides in proportion: a
// metafile drawn to fill it, a bitmap or icon only ever shrunk.
QSize thumbnailSize(int w, int h, int side, bool vector)
{
    if (w <= 0 || h <= 0) return {};
    if (!vector && w <= side && h <= side) return {w, h};
    const double scale = double(side) / std::max(w, h);
    return {std::max(1, int(w * scale + 0.5)), std::max(1, int(h * scale + 0.5))};
}

// The file's URI as a thumbnail names it: file:// and the absolute path, its
// bytes percent-encoded where a URI cannot hold them.
QByteArray fileUri(const char* name)
{
    std::string path = name;
    if (path.empty() || path[0] != '/') {
        char* cwd = ::getcwd(nullptr, 0);
        if (cwd) path = std::string(cwd) + "/" + path;
        std::free(cwd);
    }
    return "file://" + QUrl::toPercentEncoding(QByteArray::fromStdString(path), "/");
}

// The thumbnailer: no window system, only Qt's painting and the system's
// fonts for the text a metafile draws.
int thumbnail(int side, const char* name, const char* output, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "minimal:enable_fonts");
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    QImage image;
    try {
        TPicture picture;
        picture.LoadFromFile(FileNameFromBytes(name));
        const bool vector = dynamic_cast<TMetafile*>(picture.Graphic()) != nullptr;
        const QSize size = thumbnailSize(picture.Width(), picture.Height(), side, vector);
        if (!size.isEmpty()) {
            image = QImage(size, QImage::Format_ARGB32);
            if (!image.isNull()) {
                image.fill(Qt::transparent);
                QPainter p(&image);
                picture.Graphic()->StretchDraw(p, QRect(QPoint(0, 0), size));
            }
        }
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", TApplication::ErrorText(e.Message).toLocal8Bit().constData());
        return 1;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s\n", TApplication::ErrorText(EOutOfMemory().Message).toLocal8Bit().constData());
        return 1;
    }
    if (image.isNull()) {
        std::fprintf(stderr, "orbisa-picture: %s is empty\n", name);
        return 1;
    }
    struct stat st {};
    if (::stat(name, &st) == 0) {
        image.setText(QStringLiteral("Thumb::URI"), QString::fromLatin1(fileUri(name)));
        image.setText(QStringLiteral("Thumb::MTime"), QString::number(qlonglong(st.st_mtime)));
    }
    image.setText(QStringLiteral("Software"), QStringLiteral("orbisa-picture"));
    if (!image.save(QString::fromLocal8Bit(output), "PNG")) {
        std::fprintf(stderr, "orbisa-picture: cannot write %s\n", output);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const CommandLine line(spec, argc, argv);
    if (line.ExitCode()) return *line.ExitCode();
    if (line.Has("--thumbnail")) {
        const int side = sideValue(line.Value("--thumbnail"));
        if (!side) return UsageError(spec, "--thumbnail takes a number from 1 to 16384");
        if (line.Has("--cell") || line.Has("--stats") || line.Has("--zoom") || line.Has("--tile"))
            return UsageError(spec, "--thumbnail takes no other option");
        if (line.Operands().size() > 2) return UsageError(spec, "extra operand '" + line.Operands()[2] + "'");
        return thumbnail(side, line.Operands()[0].c_str(), line.Operands()[1].c_str(), argv);
    }
    if (line.Operands().size() < 3) return UsageError(spec, "missing operand");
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
        cell = sideValue(line.Value("--cell"));
        if (!cell) return UsageError(spec, "--cell takes a number from 1 to 16384");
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
