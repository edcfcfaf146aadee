#pragma once
// Strings, exceptions and small helpers the program takes from the platform.
#include <QString>
#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace vcl {

using String = QString;

class Exception : public std::exception {
public:
    explicit Exception(const String& message) : Message(message), utf8_(message.toStdString()) {}
    const char* what() const noexcept override { return utf8_.c_str(); }
    String Message;

private:
    std::string utf8_;
};

// Dropped silently by the application's error display.
class EAbort : public Exception {
public:
    EAbort() : Exception(QStringLiteral("Operation abgebrochen")) {}
};

class EInOutError : public Exception {
public:
    EInOutError(const String& message, int code) : Exception(message), ErrorCode(code) {}
    int ErrorCode;
};

class EStreamError : public Exception { using Exception::Exception; };
class EFOpenError : public EStreamError { using EStreamError::EStreamError; };
class EReadError : public EStreamError { using EStreamError::EStreamError; };
class EInvalidGraphic : public Exception { using Exception::Exception; };
class EOutOfMemory : public Exception {
public:
    EOutOfMemory() : Exception(QStringLiteral("Zu wenig Arbeitsspeicher")) {}
};
class EComponentError : public Exception { using Exception::Exception; };

inline String IntToStr(long long value) { return QString::number(value); }

// The part after the last path separator.
inline String ExtractFileName(const String& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

// The extension with its dot, as written; empty when the name has none.
inline String ExtractFileExt(const String& path)
{
    const String name = ExtractFileName(path);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? String() : name.mid(dot);
}

// "%s" in the platform's messages replaced by the argument.
inline String FormatMessage(const char* pattern, const String& arg)
{
    String s = String::fromUtf8(pattern);
    return s.replace(QStringLiteral("%s"), arg);
}

// File and folder names are kept as the bytes the file system stores. Bytes
// that are not valid UTF-8 travel in a String as lone surrogates U+DC80 to
// U+DCFF, one per byte, and turn back into the same bytes; only what is shown
// (DisplayText) has a replacement character in their place.
String FileNameFromBytes(std::string_view bytes);
std::string FileNameToBytes(const String& name);
// A text as the user sees it: escaped name bytes become U+FFFD.
String DisplayText(const String& text);
// The process's current directory; raises EInOutError when it has none (it
// was removed).
String GetCurrentDir();

// The bytes of a file opened by name; a pipe, device or folder is refused
// like a file that cannot be opened, so a read never waits.
struct FileBytes {
    std::unique_ptr<uint8_t[]> data;
    size_t size = 0;
    std::span<const uint8_t> span() const { return {data.get(), size}; }
};
FileBytes ReadFileBytes(const String& name);
// A regular file opened for reading by name; a pipe, device or folder is
// refused with EFOpenError like a file that cannot be opened.
// The regular file at `path` (as the file system spells it) opened for
// reading, and its size; -1 when it cannot be opened or is no regular file.
int OpenRegularFile(const std::string& path, uint64_t& size);

class TFileReader {
public:
    explicit TFileReader(const String& name);
    // A regular file already open, of `size` bytes; closed with the reader when `owned`.
    TFileReader(int fd, uint64_t size, bool owned) : fd_(fd), size_(size), owned_(owned) {}
    ~TFileReader();
    TFileReader(const TFileReader&) = delete;
    TFileReader& operator=(const TFileReader&) = delete;
    uint64_t Size() const { return size_; }
    // Up to `n` bytes at `offset`; fewer at the end, or when the file changed.
    size_t ReadAt(uint64_t offset, uint8_t* to, size_t n);

private:
    int fd_ = -1;
    uint64_t size_ = 0;
    bool owned_ = true;
};

// Reads the file's first `headBytes`, then only as many bytes in all as
// `extent` says of that head and the file's size: a header is judged before a
// large file is read.
using FileExtent = uint64_t (*)(std::span<const uint8_t> head, uint64_t fileSize);
FileBytes ReadFileBytes(const String& name, size_t headBytes, FileExtent extent);

// Makes `directory` the process's current directory; raises EInOutError
// with the system's error number.
void ChDir(const String& directory);

}  // namespace vcl
