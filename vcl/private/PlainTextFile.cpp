/*
 * Opens the named file once, keeping its descriptor and size until destruction. read fills a
 * buffer from an offset with pread, which leaves no shared file position, so reads from several
 * threads do not disturb one another.
 */
#include "vcl/private/PlainTextFile.h"

#include <cerrno>

#include <unistd.h>

namespace vcl {

PlainTextFile::PlainTextFile(const String& name)
{
    fd_ = OpenRegularFile(FileNameToBytes(name), size_);
    if (fd_ < 0) throw EFOpenError(FormatMessage("Datei %s kann nicht geöffnet werden", name));
}

PlainTextFile::~PlainTextFile() { ::close(fd_); }

int64_t PlainTextFile::read(uint64_t offset, uint8_t* to, size_t n) const
{
    size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd_, to + done, n - done, off_t(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += size_t(got);
    }
    return int64_t(done);
}

}  // namespace vcl
