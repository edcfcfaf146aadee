#pragma once
// Errors of the readers are values carrying the platform's German message;
// the layer turns them into exceptions at one place.
#include <string>
#include <utility>
#include <variant>

namespace formats {

inline constexpr const char* kInvalidBitmap = "Bitmap ist ungültig";
inline constexpr const char* kStreamRead = "Stream-Read-Fehler";
inline constexpr const char* kInvalidIcon = "Ungültiges Symbol";
inline constexpr const char* kInvalidMetafile = "Metadatei ist ungültig";
inline constexpr const char* kStreamLoad = "Das Laden des Streams ist mißlungen";

struct Error {
    std::string message;  // UTF-8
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

inline Error fail(const char* message) { return Error{message}; }

}  // namespace formats
