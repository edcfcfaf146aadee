#pragma once
// A text file the plain view reads in windows while it shows it: kept open
// from the load to the next one, read with pread from any thread.
#include "formats/text/TextSource.h"
#include "vcl/SysUtils.h"

namespace vcl {

class PlainTextFile : public formats::TextSource {
public:
    // Raises EFOpenError as TFileReader does.
    explicit PlainTextFile(const String& name);
    ~PlainTextFile() override;
    PlainTextFile(const PlainTextFile&) = delete;
    PlainTextFile& operator=(const PlainTextFile&) = delete;

    uint64_t size() const override { return size_; }
    int64_t read(uint64_t offset, uint8_t* to, size_t n) const override;

private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

}  // namespace vcl
