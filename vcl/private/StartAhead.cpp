/*
 * Begins font and session-bus work on background threads, whose handles are kept in one static
 * list and joined at normal exit. The font thread loads fontconfig and takes the first given
 * family that has any installed face. It finds the files of that family's regular, bold and bold
 * italic faces and asks the kernel to read each into the page cache.
 */
#include "vcl/private/StartAhead.h"

#include <QDBusConnection>

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace vcl {

namespace {

// Joined at the latest as the process ends normally.
struct Running {
    std::vector<std::thread> threads;
    ~Running()
    {
        for (std::thread& t : threads)
            if (t.joinable()) t.join();
    }
};

// Built on first call, so its destructor runs during static destruction and joins every thread; a
// std::thread destroyed while still joinable would call std::terminate.
std::vector<std::thread>& threads()
{
    static Running running;
    return running.threads;
}

// The file of the face that fontconfig picks for `family` in that weight and slant.
QByteArray faceFile(const QByteArray& family, int weight, int slant)
{
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.constData()));
    FcPatternAddInteger(pattern, FC_WEIGHT, weight);
    FcPatternAddInteger(pattern, FC_SLANT, slant);
    // FcFontMatch expects a pattern on which both the configuration and the default substitutions
    // have already run.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    QByteArray file;
    FcChar8* path = nullptr;
    if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch)
        file = reinterpret_cast<const char*>(path);
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return file;
}

bool installed(const QByteArray& family)
{
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.constData()));
    FcObjectSet* what = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* set = FcFontList(nullptr, pattern, what);
    // Checked first because FcFontMatch still returns its closest face, from some other family,
    // when this family has none installed.
    const bool found = set && set->nfont > 0;
    if (set) FcFontSetDestroy(set);
    FcObjectSetDestroy(what);
    FcPatternDestroy(pattern);
    return found;
}

void readAhead(const QByteArray& file)
{
    if (file.isEmpty()) return;
    // A length of 0 in the advice below covers the file from offset 0 to its end.
    const int fd = ::open(file.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
    ::close(fd);
}

}  // namespace

void StartFontsAhead(const QStringList& faces)
{
    std::vector<QByteArray> families;
    for (const QString& f : faces) families.push_back(f.toUtf8());
    // The families are copied into the thread, so the caller's list may go away at once.
    threads().emplace_back([families] {
        if (!FcInit()) return;
        for (const QByteArray& family : families) {
            if (!installed(family)) continue;
            readAhead(faceFile(family, FC_WEIGHT_REGULAR, FC_SLANT_ROMAN));
            readAhead(faceFile(family, FC_WEIGHT_BOLD, FC_SLANT_ROMAN));
            readAhead(faceFile(family, FC_WEIGHT_BOLD, FC_SLANT_ITALIC));
            // Only the first installed family's files are read; the later families are never
            // looked at.
            return;
        }
    });
}

void StartSessionBusAhead()
{
    threads().emplace_back([] { (void)QDBusConnection::sessionBus(); });
}

}  // namespace vcl
