/*
 * Converts file names between the bytes the file system stores and String, carrying bytes that are
 * not valid UTF-8 as lone surrogates so the round trip gives back the same bytes. It wraps the
 * POSIX calls that get or change the directory, open a file and read it, and passes each path
 * through FileNameToBytes on the way in. Files are opened only when fstat calls the open
 * descriptor a regular file. Reads return what is there rather than failing when a file is short.
 */
#include "vcl/SysUtils.h"

#include "formats/text/CodePage.h"

#include <cerrno>
#include <algorithm>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vcl {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;  // + the byte, 0x80 to 0xFF

// Only bytes 0x80 to 0xFF are ever escaped, since a byte below 0x80 is always a valid one-byte
// sequence.
bool isEscape(char16_t c) { return c >= 0xDC80 && c <= 0xDCFF; }

// The length of the valid UTF-8 sequence at p, 0 when there is none.
// Overlong forms, surrogates and code points past U+10FFFF are not valid.
size_t sequenceAt(const unsigned char* p, const unsigned char* end, char32_t& cp)
{
    const unsigned char b = p[0];
    size_t n;
    char32_t min;
    if (b < 0x80) {
        cp = b;
        return 1;
    } else if ((b & 0xE0) == 0xC0) {
        n = 2, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        n = 3, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        n = 4, cp = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the input is invalid, so its lead byte gets escaped.
    if (size_t(end - p) < n) return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (p[i] & 0x3F);
    }
    // For example, C3 A9 builds 0x03<<6 | 0x29 = 0xE9 and is valid; overlong C0 80 builds 0, which
    // is below the minimum 0x80, and is refused.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return 0;
    return n;
}

}  // namespace

String FileNameFromBytes(std::string_view bytes)
{
    String out;
    out.reserve(qsizetype(bytes.size()));
    auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    auto* end = p + bytes.size();
    while (p < end) {
        char32_t cp = 0;
        const size_t n = sequenceAt(p, end, cp);
        // Only the offending byte is escaped, and decoding resumes at the next byte, so a valid
        // sequence after it is kept; byte 0xFF becomes U+DCFF.
        if (n == 0) {
            out.append(QChar(char16_t(kEscapeBase + *p)));
            ++p;
            continue;
        }
        // Code points past the BMP become a surrogate pair: U+1F600 gives 0xF600, so the high half
        // is 0xD800+0x3D = 0xD83D and the low half is 0xDC00+0x200 = 0xDE00.
        if (cp >= 0x10000) {
            out.append(QChar(char16_t(0xD800 + ((cp - 0x10000) >> 10))));
            out.append(QChar(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF))));
        } else {
            out.append(QChar(char16_t(cp)));
        }
        p += n;
    }
    return out;
}

std::string FileNameToBytes(const String& name)
{
    std::string out;
    out.reserve(size_t(name.size()));
    for (qsizetype i = 0; i < name.size(); ++i) {
        char32_t c = name[i].unicode();
        // A lone escape gives back the byte it carries.
        if (isEscape(char16_t(c))) {
            out.push_back(char(c - kEscapeBase));
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(char16_t(c), name[i + 1].unicode());
            ++i;
        } else if (QChar::isSurrogate(c)) {
            // A surrogate that is neither an escape nor part of a pair has no UTF-8 form, so
            // U+FFFD is written in its place.
            c = 0xFFFD;
        }
        formats::appendUtf8(out, c);
    }
    return out;
}

String DisplayText(const String& text)
{
    String out = text;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out[i];
        // A valid pair is stepped over whole; any other surrogate, escapes included, is shown as
        // U+FFFD.
        if (c.isHighSurrogate() && i + 1 < out.size() && out[i + 1].isLowSurrogate()) {
            ++i;
        } else if (c.isSurrogate()) {
            out[i] = QChar(QChar::ReplacementCharacter);
        }
    }
    return out;
}

String GetCurrentDir()
{
    std::string buffer(PATH_MAX, '\0');
    // On ERANGE the buffer doubles and getcwd is tried again; any other error is raised with its
    // number.
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        // errno is read at once, before later calls can overwrite it.
        const int code = errno;
        if (code != ERANGE) throw EInOutError(QStringLiteral("E/A-Fehler %1").arg(code), code);
        buffer.resize(buffer.size() * 2);
    }
    // The buffer is cut at the terminating NUL, since it was sized larger than the path.
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return FileNameFromBytes(buffer);
}

int OpenRegularFile(const std::string& path, uint64_t& size)
{
    // Non-blocking, so that a pipe named like a picture cannot hold us at open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    // fstat checks the descriptor that was actually opened, not the path again, and a refused
    // descriptor is closed before -1 is returned.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    size = uint64_t(st.st_size);
    return fd;
}

TFileReader::TFileReader(const String& name)
{
    fd_ = OpenRegularFile(FileNameToBytes(name), size_);
    if (fd_ < 0) throw EFOpenError(FormatMessage("Datei %s kann nicht geöffnet werden", name));
}

TFileReader::~TFileReader()
{
    // A reader built on a descriptor it does not own leaves closing it to the owner.
    if (owned_) ::close(fd_);
}

size_t TFileReader::ReadAt(uint64_t offset, uint8_t* to, size_t n)
{
    // The file may change under us: what is there now, up to what was asked.
    size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd_, to + done, n - done, off_t(offset + done));
        // An interrupted read is retried; a return of 0 at end of file, or an error, ends the loop
        // with the count read so far.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += size_t(got);
    }
    return done;
}

FileBytes ReadFileBytes(const String& name) { return ReadFileBytes(name, 0, nullptr); }

FileBytes ReadFileBytes(const String& name, size_t headBytes, FileExtent extent)
{
    TFileReader file(name);
    const uint64_t fileSize = file.Size();
    uint64_t need = fileSize;
    FileBytes head;
    // Without an extent, the whole file is read into one buffer.
    if (extent) {
        head.data = std::make_unique_for_overwrite<uint8_t[]>(size_t(std::min<uint64_t>(headBytes, fileSize)) + 1);
        head.size = file.ReadAt(0, head.data.get(), size_t(std::min<uint64_t>(headBytes, fileSize)));
        // For example, with headBytes 64 of a 1000-byte file, an extent of 40 returns the head cut
        // to 40 with no second read. An extent of 5000 is capped at 1000, the 64 head bytes are
        // copied, and the other 936 are read from offset 64.
        need = std::min<uint64_t>(extent(head.span(), fileSize), fileSize);
        if (need <= head.size) {
            head.size = size_t(need);
            return head;
        }
    }
    FileBytes out;
    out.data = std::make_unique_for_overwrite<uint8_t[]>(size_t(need) + 1);
    std::copy_n(head.data.get(), head.size, out.data.get());
    // The size is what was actually read, which falls short of need if the file shrank.
    out.size = head.size + file.ReadAt(head.size, out.data.get() + head.size, size_t(need) - head.size);
    return out;
}

void ChDir(const String& directory)
{
    // The name is turned back into its stored bytes, so escaped bytes reach chdir unchanged.
    if (::chdir(FileNameToBytes(directory).c_str()) != 0) {
        const int code = errno;
        throw EInOutError(QStringLiteral("E/A-Fehler %1").arg(code), code);
    }
}

}  // namespace vcl
