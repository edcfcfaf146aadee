// orbisa-icons DIR NAME SIZE...
// Writes the program's icon as an icon theme holds it: DIR/SIZExSIZE/apps/NAME.png
// for each size, and DIR/scalable/apps/NAME.svg. The build runs it for the
// hicolor theme the installation carries.
#include "shell/CommandLine.h"
#include "shell/MainIcon.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <charconv>
#include <cstdio>
#include <string>

namespace {

const CommandSpec spec{"orbisa-icons", "DIR NAME SIZE...",
                       "Writes the program's icon into the icon theme folder DIR under NAME,\n"
                       "as PNG at each SIZE and as SVG.",
                       {}, 3, 64};

// Returns exit status 1 so main can return it directly.
int cannotWrite(const QString& path)
{
    std::fprintf(stderr, "orbisa-icons: cannot write %s\n", path.toLocal8Bit().constData());
    return 1;
}

// Creates every folder above the file, for example "d/16x16/apps" for "d/16x16/apps/n.png".
bool makeFolderFor(const QString& path)
{
    return QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
}

}  // namespace

int main(int argc, char** argv)
{
    const CommandLine line(spec, argc, argv);
    if (line.ExitCode()) return *line.ExitCode();
    const QString dir = QString::fromLocal8Bit(line.Operands()[0].c_str());
    const QString name = QString::fromLocal8Bit(line.Operands()[1].c_str());
    // The operands after the folder and the name are sizes.
    for (size_t i = 2; i < line.Operands().size(); ++i) {
        const std::string& given = line.Operands()[i];
        int size = 0;
        const auto [end, error] = std::from_chars(given.data(), given.data() + given.size(), size);
        // The end check rejects trailing text such as "16px"; from_chars also rejects a leading
        // sign or space.
        if (error != std::errc() || end != given.data() + given.size() || size < 1 || size > 1024)
            return UsageError(spec, "size '" + given + "' is not a number from 1 to 1024");
        const std::vector<uint32_t> px = GlobePixels(size);
        QImage image(size, size, QImage::Format_ARGB32);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) image.setPixel(x, y, px[size_t(y) * size_t(size) + size_t(x)]);
        // %2 appears twice, giving folder names such as "48x48".
        const QString path = QStringLiteral("%1/%2x%2/apps/%3.png").arg(dir, QString::number(size), name);
        // The first failure stops the run; PNGs already written stay on disk.
        if (!makeFolderFor(path) || !image.save(path, "PNG")) return cannotWrite(path);
    }
    const QString path = QStringLiteral("%1/scalable/apps/%2.svg").arg(dir, name);
    const QByteArray svg = QByteArray::fromStdString(GlobeSvg());
    QFile file(path);
    // A short write counts as a failure, just like a failed open.
    if (!makeFolderFor(path) || !file.open(QIODevice::WriteOnly) || file.write(svg) != svg.size())
        return cannotWrite(path);
    return 0;
}
