// orbisa-picture MODE FILE OUT.png
// Loads FILE with the readers the cells use (MODE glyph or picture) and
// writes what a cell would draw, at the picture's own size, as PNG.
#include "browser/Unit1.h"
#include "shell/CommandLine.h"
#include "vcl/Buttons.h"
#include "vcl/Forms.h"
#include "vcl/Graphics.h"

#include <QApplication>
#include <QPainter>

#include <cstdio>

using namespace vcl;

namespace {

const CommandSpec spec{
    "orbisa-picture", "glyph|picture FILE OUT.png",
    "Loads FILE with the readers the cells use and writes what a cell would draw,\n"
    "at the picture's own size, as PNG: in glyph mode the button's first image,\n"
    "in picture mode the bitmap, icon or metafile.",
    {}, 3, 3};

// A glyph as its button shows it when up: the first of the images the cell
// cuts it into, transparent where it shows the face.
QImage glyphImage(const String& file)
{
    TSpeedButton button(nullptr);
    button.Glyph()->LoadFromFile(file);
    button.SetNumGlyphs(GlyphCountForWidth(button.Glyph()->Width()));
    return button.CurrentImage();
}

QImage pictureImage(const String& file)
{
    TPicture picture;
    picture.LoadFromFile(file);
    QImage out(picture.Width(), picture.Height(), QImage::Format_ARGB32);
    if (out.isNull()) return out;
    out.fill(Qt::transparent);
    QPainter p(&out);
    picture.Graphic()->StretchDraw(p, QRect(0, 0, out.width(), out.height()));
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    const CommandLine line(spec, argc, argv);
    if (line.ExitCode()) return *line.ExitCode();
    const std::string& mode = line.Operands()[0];
    const bool glyph = mode == "glyph";
    if (!glyph && mode != "picture") return UsageError(spec, "unknown mode '" + mode + "'");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);

    const String file = QString::fromLocal8Bit(line.Operands()[1].c_str());
    QImage image;
    try {
        image = glyph ? glyphImage(file) : pictureImage(file);
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", TApplication::ErrorText(e.Message).toLocal8Bit().constData());
        return 1;
    }
    if (image.isNull()) {
        // An empty picture: a PNG cannot be 0 x 0, so nothing is written.
        std::fprintf(stderr, "orbisa-picture: %s is empty\n", line.Operands()[1].c_str());
        return 0;
    }
    const std::string& out = line.Operands()[2];
    if (!image.save(QString::fromLocal8Bit(out.c_str()), "PNG")) {
        std::fprintf(stderr, "orbisa-picture: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
