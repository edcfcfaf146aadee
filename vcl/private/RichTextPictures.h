#pragma once
// The pictures of an RTF document as the images its Qt document shows.
#include "formats/rtf/Rtf.h"

#include <QTextFormat>

#include <cstdint>

class QTextDocument;

namespace vcl {

// Makes each picture an image resource of the document at its display size.
// All of a document's pictures together keep at most kBasePicturePixels plus
// kPicturePixelsPerByte for each byte of its file, whatever size they claim;
// a picture is decoded only within what is left of that, and past it is a
// blank of its size.
class RichTextPictures {
public:
    static constexpr int64_t kBasePicturePixels = int64_t(1) << 24;  // 64 MiB of pixels
    static constexpr int64_t kPicturePixelsPerByte = 2;

    explicit RichTextPictures(uint64_t fileBytes);

    // The picture as an image format at its display size, its image a
    // resource of `doc`; one without a name when it has no size.
    QTextImageFormat format(const formats::rtf::Picture& p, QTextDocument& doc);

    int64_t pixelsLeft() const { return budget_; }

private:
    int count_ = 0;
    int64_t budget_;
};

}  // namespace vcl
