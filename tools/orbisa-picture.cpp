// orbisa-picture [--cell N] [--stats] MODE FILE OUT.png
// Loads FILE with the readers the cells use (MODE glyph or picture) and
// writes, as PNG, what a cell would draw at the picture's own size, or with
// --cell exactly what a cell of N x N pixels shows: the stretched picture on
// the grid's face, or the whole button. --stats lists, for a metafile, the
// records it holds that are not drawn, and those that are broken.
#include "browser/GlyphCount.h"
#include "shell/CommandLine.h"
#include "vcl/Buttons.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Display.h"
#include "vcl/Forms.h"
#include "vcl/Graphics.h"

#include "formats/metafile/Metafile.h"
#include "vcl/MetafileCanvas.h"

#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace vcl;

namespace {

// No side of the output is longer: a header may claim any size.
constexpr int kLongestSide = 16384;

const CommandSpec spec{
    "orbisa-picture", "glyph|picture FILE OUT.png",
    "Loads FILE with the readers the cells use and writes what a cell would draw,\n"
    "at the picture's own size, as PNG: in glyph mode the button's first image,\n"
    "in picture mode the bitmap, icon or metafile. A side longer than 16384 pixels\n"
    "is scaled down to that. With --cell N, exactly what a cell of N x N pixels shows.",
    {{"--cell", "N", "draw what a cell of N x N pixels shows (1 to 16384)"},
     {"--stats", "", "in picture mode, list the records of a metafile that are not drawn or broken"}},
    3, 3};

// The size drawn for a picture of w x h: its own, scaled down to the longest side.
QSize outputSize(const char* file, int w, int h)
{
    if (w <= kLongestSide && h <= kLongestSide) return {w, h};
    const double scale = double(kLongestSide) / std::max(w, h);
    const QSize out(std::max(1, int(w * scale + 0.5)), std::max(1, int(h * scale + 0.5)));
    std::fprintf(stderr, "orbisa-picture: %s is %d x %d pixels; drawn at %d x %d\n", file, w, h, out.width(),
                 out.height());
    return out;
}

// A glyph as its button shows it when up: the first of the images the cell
// cuts it into, transparent where it shows the face.
QImage glyphImage(const String& file, const char* name)
{
    TSpeedButton button(nullptr);
    // The whole first image, not what a button of its default size shows of it.
    button.Glyph()->SetKeep({});
    button.Glyph()->LoadFromFile(file);
    button.SetNumGlyphs(GlyphCountForWidth(button.Glyph()->Width()));
    const QImage image = button.CurrentImage();
    const QSize size = outputSize(name, image.width(), image.height());
    return size == image.size() ? image : image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage pictureImage(const String& file, const char* name)
{
    TPicture picture;
    picture.LoadFromFile(file);
    const QSize size = outputSize(name, picture.Width(), picture.Height());
    QImage out(size, QImage::Format_ARGB32);
    if (out.isNull()) return out;
    out.fill(Qt::transparent);
    QPainter p(&out);
    picture.Graphic()->StretchDraw(p, QRect(QPoint(0, 0), size));
    return out;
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

}  // namespace

int main(int argc, char** argv)
{
    const CommandLine line(spec, argc, argv);
    if (line.ExitCode()) return *line.ExitCode();
    int cell = 0;
    const bool stats = line.Has("--stats");
    if (line.Has("--cell")) {
        const std::string value = line.Value("--cell");
        char* end = nullptr;
        const long n = std::strtol(value.c_str(), &end, 10);
        if (value.empty() || *end != '\0' || n < 1 || n > kLongestSide)
            return UsageError(spec, "--cell takes a number from 1 to 16384");
        cell = int(n);
    }
    const std::string& mode = line.Operands()[0];
    const bool glyph = mode == "glyph";
    if (!glyph && mode != "picture") return UsageError(spec, "unknown mode '" + mode + "'");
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
            image = glyph ? glyphImage(file, name) : pictureImage(file, name);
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
