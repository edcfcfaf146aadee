#pragma once
// The files of a page opened and announced to the kernel together, on worker
// threads, so that the disk or share works on all of them while the first is
// decoded. A bitmap loaded by one of its names with it takes the file it
// opened; names it could not open are left to the usual open, which fails as
// it always does.
// A name given a keep is also decoded on a worker, as a bitmap kept so: a
// bitmap loaded by that name with the same keep takes the picture instead of
// decoding it. A file that fails to decode there is left to the bitmap, which
// fails on it as it would have; one not yet begun the bitmap decodes itself.
#include "vcl/Graphics.h"
#include "vcl/SysUtils.h"

#include <memory>
#include <optional>
#include <vector>

namespace vcl {

class TPageReadAhead {
public:
    explicit TPageReadAhead(const std::vector<String>& names, std::vector<std::optional<TBitmapKeep>> keeps = {});
    ~TPageReadAhead();
    TPageReadAhead(const TPageReadAhead&) = delete;
    TPageReadAhead& operator=(const TPageReadAhead&) = delete;
    // Off for a benchmark's comparison with reading one file after another.
    static bool& Enabled();
    // Off: the files are only opened ahead and each bitmap decodes its own, for
    // a benchmark's comparison.
    static bool& Decoding();
    // Waits until every file is opened and every picture decoded ahead.
    void Settle() const;

    // What was made ahead for `name`: the open file, and the bitmap decoded
    // from it, if any; nothing when the name is not on the page, was taken
    // before or could not be opened. Waits while its file is being opened or
    // decoded.
    struct Made {
        std::unique_ptr<TFileReader> file;
        std::unique_ptr<TBitmap> bitmap;
    };
    Made Take(const String& name);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace vcl
