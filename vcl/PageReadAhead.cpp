/*
 * Opens a page's picture files ahead of the fill on worker threads and, where a keep is given,
 * decodes them into bitmaps there too. Each name has a slot in a shared state guarded by one mutex
 * and signalled on one condition variable; open posts decode to the decoding pool. Take hands the
 * fill a slot's bitmap or open file, Settle waits until no slot will change, and the destructor
 * stops further work and waits out running decodes.
 */
#include "vcl/PageReadAhead.h"

#include "formats/bitmap/Bitmap.h"
#include "vcl/private/WorkerPool.h"

#include <algorithm>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace vcl {

struct TPageReadAhead::State {
    struct Slot {
        std::string path;
        std::optional<TBitmapKeep> keep;  // set: decoded here
        int fd = -1;
        uint64_t size = 0;
        bool done = false, taken = false, decoding = false, tried = false;
        std::unique_ptr<TBitmap> bitmap;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Slot> files;
    bool closed = false;
    int decoding = 0;

    void open(const std::shared_ptr<State>& self, size_t i)
    {
        int fd = -1;
        uint64_t size = 0;
        bool skip;
        {
            std::lock_guard lock(mutex);
            skip = closed;
        }
        struct stat st {};
        // Only plain files: nothing else is opened ahead of the fill, as
        // opening a device may do something.
        if (!skip && ::stat(files[i].path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            fd = OpenRegularFile(files[i].path, size);
            // Up to kWholeFile (8 MiB) the whole file is advised; a 20 MiB file only for its first
            // kFileHeadBytes, the part a cell of it reads.
            if (fd >= 0)
                ::posix_fadvise(fd, 0, off_t(size <= TBitmap::kWholeFile ? size : formats::kFileHeadBytes),
                                POSIX_FADV_WILLNEED);
        }
        bool decode;
        {
            std::lock_guard lock(mutex);
            // The fill may have ended while the file opened; the destructor has then already
            // passed this slot, so the file is closed here.
            if (closed && fd >= 0) {
                ::close(fd);
                fd = -1;
            }
            files[i].fd = fd;
            files[i].size = size;
            files[i].done = true;
            decode = fd >= 0 && files[i].keep && !files[i].taken;
        }
        changed.notify_all();
        if (!decode) return;
        try {
            WorkerPool::Decoding().Post([self, i] { self->decode(i); });
        } catch (const std::bad_alloc&) {
            // Left to the bitmap, which decodes it itself.
            std::lock_guard lock(mutex);
            // Marked tried so that Settle does not wait for a decode that will never run.
            files[i].tried = true;
            changed.notify_all();
        }
    }

    // Decodes file `i` unless the fill took it or ended first. A picture
    // that fails here keeps its file, for the bitmap to fail on as it would.
    void decode(size_t i)
    {
        Slot& slot = files[i];
        {
            std::lock_guard lock(mutex);
            slot.tried = true;
            if (closed || slot.taken || slot.fd < 0) {
                changed.notify_all();
                return;
            }
            slot.decoding = true;
            // This count is what the destructor waits on before it closes the files.
            ++decoding;
        }
        std::unique_ptr<TBitmap> bitmap;
        try {
            bitmap = std::make_unique<TBitmap>();
            bitmap->SetKeep(*slot.keep);
            TFileReader file(slot.fd, slot.size, false);
            bitmap->LoadFromReader(file);
        } catch (...) {
            bitmap.reset();
        }
        {
            std::lock_guard lock(mutex);
            slot.decoding = false;
            --decoding;
            // With a bitmap made the file is no longer needed, so it is closed and Take hands over
            // only the bitmap.
            if (bitmap) {
                slot.bitmap = std::move(bitmap);
                ::close(std::exchange(slot.fd, -1));
            }
        }
        changed.notify_all();
    }

    void settle()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] {
            return std::all_of(files.begin(), files.end(), [](const Slot& slot) {
                // A slot is settled once opened and no decode is running or still to come: it was
                // tried, taken, has no keep, or has no file.
                return slot.done && !slot.decoding && (slot.tried || slot.taken || !slot.keep || slot.fd < 0);
            });
        });
    }

    Made take(const String& name)
    {
        const std::string path = FileNameToBytes(name);
        std::unique_lock lock(mutex);
        for (Slot& slot : files) {
            // Each call takes the first untaken slot of that path, so a name listed twice can be
            // taken twice.
            if (slot.taken || slot.path != path) continue;
            changed.wait(lock, [&] { return slot.done && !slot.decoding; });
            // Marking it taken stops a decode still queued for it from starting.
            slot.taken = true;
            Made made;
            made.bitmap = std::move(slot.bitmap);
            if (slot.fd >= 0) made.file = std::make_unique<TFileReader>(std::exchange(slot.fd, -1), slot.size, true);
            return made;
        }
        return {};
    }
};

bool& TPageReadAhead::Enabled()
{
    static bool enabled = true;
    return enabled;
}

bool& TPageReadAhead::Decoding()
{
    static bool decoding = true;
    return decoding;
}

TPageReadAhead::TPageReadAhead(const std::vector<String>& names, std::vector<std::optional<TBitmapKeep>> keeps)
{
    // Switched off, or nothing to read: no state, so Settle returns at once and Take gives
    // nothing.
    if (!Enabled() || names.empty()) return;
    state_ = std::make_shared<State>();
    state_->files.resize(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        state_->files[i].path = FileNameToBytes(names[i]);
        if (Decoding() && i < keeps.size()) state_->files[i].keep = std::move(keeps[i]);
    }
    // Every slot is filled before any task is posted, since the tasks read them; each task holds
    // the state, so it outlives this object.
    for (size_t i = 0; i < names.size(); ++i)
        WorkerPool::Opening().Post([state = state_, i] { state->open(state, i); });
}

void TPageReadAhead::Settle() const
{
    if (state_) state_->settle();
}

TPageReadAhead::Made TPageReadAhead::Take(const String& name)
{
    return state_ ? state_->take(name) : Made{};
}

TPageReadAhead::~TPageReadAhead()
{
    if (!state_) return;
    std::vector<std::unique_ptr<TBitmap>> untaken;
    {
        // A keep may read the control it belongs to: no decode outlives the fill.
        std::unique_lock lock(state_->mutex);
        state_->closed = true;
        state_->changed.wait(lock, [&] { return state_->decoding == 0; });
        for (State::Slot& slot : state_->files) {
            if (slot.fd >= 0) ::close(std::exchange(slot.fd, -1));
            // Bitmaps not taken are moved out and freed only after the lock is released.
            if (slot.bitmap) untaken.push_back(std::move(slot.bitmap));
        }
    }
}

}  // namespace vcl
