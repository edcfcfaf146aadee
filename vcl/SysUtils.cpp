#include "vcl/SysUtils.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vcl {

FileBytes ReadFileBytes(const String& name)
{
    auto cannotOpen = [&] { return EFOpenError(FormatMessage("Datei %s kann nicht geöffnet werden", name)); };
    const QByteArray path = QFile::encodeName(name);
    // Non-blocking, so that a pipe named like a picture cannot hold us at open.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw cannotOpen();
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw cannotOpen();
    }
    FileBytes out;
    size_t capacity = size_t(st.st_size);
    out.data = std::make_unique_for_overwrite<uint8_t[]>(capacity ? capacity : 1);
    // The file may change under us: read what is there now, up to the size seen.
    while (out.size < capacity) {
        const ssize_t n = ::read(fd, out.data.get() + out.size, capacity - out.size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.size += size_t(n);
    }
    ::close(fd);
    return out;
}

void ChDir(const String& directory)
{
    if (::chdir(QFile::encodeName(directory).constData()) != 0) {
        const int code = errno;
        throw EInOutError(QStringLiteral("E/A-Fehler %1").arg(code), code);
    }
}

}  // namespace vcl
