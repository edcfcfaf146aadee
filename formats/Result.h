#pragma once
// Errors of the readers are values: a kind, and the platform's German message
// that follows from it. The layer turns them into exceptions at one place
// (vcl::RaiseReaderError). Running out of memory is no error value: it stays
// std::bad_alloc, which the layer shows as the platform does.
#include <string>
#include <utility>
#include <variant>

namespace formats {

inline constexpr const char* kInvalidBitmap = "Bitmap ist ungültig";
inline constexpr const char* kStreamRead = "Stream-Read-Fehler";
inline constexpr const char* kInvalidIcon = "Ungültiges Symbol";
inline constexpr const char* kInvalidMetafile = "Metadatei ist ungültig";
inline constexpr const char* kStreamLoad = "Das Laden des Streams ist mißlungen";

enum class ErrorKind {
    InvalidBitmap,    // a bitmap, or a DIB inside a metafile or icon, that cannot be read
    InvalidIcon,      // an icon's directory or images that cannot be read
    InvalidMetafile,  // a metafile's headers that cannot be read
    StreamRead,       // the data ends before its headers say it does
    StreamLoad,       // a document (RTF, text) that can be read in no way
};

constexpr const char* messageOf(ErrorKind kind)
{
    switch (kind) {
    case ErrorKind::InvalidBitmap: return kInvalidBitmap;
    case ErrorKind::InvalidIcon: return kInvalidIcon;
    case ErrorKind::InvalidMetafile: return kInvalidMetafile;
    case ErrorKind::StreamRead: return kStreamRead;
    case ErrorKind::StreamLoad: return kStreamLoad;
    }
    return kStreamLoad;
}

struct Error {
    ErrorKind kind;
    // UTF-8.
    std::string message() const { return messageOf(kind); }
};

template <class T>
class Result {
public:
    Result(T value) : v_(std::move(value)) {}
    Result(Error error) : v_(std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    const T& value() const& { return std::get<0>(v_); }
    const Error& error() const { return std::get<1>(v_); }

private:
    std::variant<T, Error> v_;
};

inline Error fail(ErrorKind kind) { return Error{kind}; }

}  // namespace formats
