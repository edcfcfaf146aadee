// libFuzzer target for metafile playback onto the QPainter canvas, off
// screen, as the cells draw: clips applied to the painter, paths, text and
// pictures rasterised, into a cell and into a larger picture.
//
// Run with limits that catch a file whose playback takes long or much memory:
//   fuzz_metafile_painter -max_len=131072 -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512 CORPUS
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/metafile/Metafile.h"
#include "vcl/MetafileCanvas.h"

// Fontconfig keeps what Qt asks it for the fallback faces of a script beyond
// what LeakSanitizer can follow.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_metafile_painter";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);  // lives as long as the process
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto parsed = formats::parseMetafile(std::span<const uint8_t>(data, size));
    if (!parsed.ok()) return 0;
    QImage picture(120, 80, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::white);
    QPainter p(&picture);
    vcl::drawMetafile(p, parsed.value(), QRect(0, 0, 40, 40));
    vcl::drawMetafile(p, parsed.value(), QRect(30, 10, 90, 70));
    return 0;
}
