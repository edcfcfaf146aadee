#include "vcl/SysUtils.h"

#include <cerrno>
#include <algorithm>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vcl {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;  // + the byte, 0x80 to 0xFF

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
    if (size_t(end - p) < n) return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (p[i] & 0x3F);
    }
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
        if (n == 0) {
            out.append(QChar(char16_t(kEscapeBase + *p)));
            ++p;
            continue;
        }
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
        if (isEscape(char16_t(c))) {
            out.push_back(char(c - kEscapeBase));
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(char16_t(c), name[i + 1].unicode());
            ++i;
        } else if (QChar::isSurrogate(c)) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

String DisplayText(const String& text)
{
    String out = text;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out[i];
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
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        const int code = errno;
        if (code != ERANGE) throw EInOutError(QStringLiteral("E/A-Fehler %1").arg(code), code);
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return FileNameFromBytes(buffer);
}

namespace {

// Reads up to `count` more bytes; the file may change under us, so what is
// there now, up to what was asked.
void readMore(int fd, FileBytes& out, size_t count)
{
    const size_t target = out.size + count;
    while (out.size < target) {
        const ssize_t n = ::read(fd, out.data.get() + out.size, target - out.size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.size += size_t(n);
    }
}

}  // namespace

FileBytes ReadFileBytes(const String& name) { return ReadFileBytes(name, 0, nullptr); }

FileBytes ReadFileBytes(const String& name, size_t headBytes, FileExtent extent)
{
    auto cannotOpen = [&] { return EFOpenError(FormatMessage("Datei %s kann nicht geöffnet werden", name)); };
    const std::string path = FileNameToBytes(name);
    // Non-blocking, so that a pipe named like a picture cannot hold us at open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw cannotOpen();
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) throw cannotOpen();
    const uint64_t fileSize = uint64_t(st.st_size);
    FileBytes out;
    if (!extent) {
        out.data = std::make_unique_for_overwrite<uint8_t[]>(size_t(fileSize) + 1);
        readMore(fd, out, size_t(fileSize));
        return out;
    }
    const size_t head = size_t(std::min<uint64_t>(headBytes, fileSize));
    auto headData = std::make_unique_for_overwrite<uint8_t[]>(head + 1);
    FileBytes first{std::move(headData), 0};
    readMore(fd, first, head);
    const uint64_t need = std::min<uint64_t>(extent(first.span(), fileSize), fileSize);
    if (need <= first.size) {
        first.size = size_t(need);
        return first;
    }
    out.data = std::make_unique_for_overwrite<uint8_t[]>(size_t(need));
    std::copy_n(first.data.get(), first.size, out.data.get());
    out.size = first.size;
    readMore(fd, out, size_t(need) - first.size);
    return out;
}

void ChDir(const String& directory)
{
    if (::chdir(FileNameToBytes(directory).c_str()) != 0) {
        const int code = errno;
        throw EInOutError(QStringLiteral("E/A-Fehler %1").arg(code), code);
    }
}

}  // namespace vcl
