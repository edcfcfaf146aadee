#pragma once
// The players of the two record formats, each onto a device context of its
// own: wmf/ for standard metafiles, emf/ for enhanced ones (and the EMF+
// records their comments carry, emfplus/). A broken record ends playback.
#include "formats/metafile/Canvas.h"
#include "formats/metafile/Metafile.h"

namespace formats::detail {

void playWmf(const Metafile& metafile, Canvas& canvas, const RectF& dest, PlaybackStats* stats);
void playEmf(const Metafile& metafile, Canvas& canvas, const RectF& dest, PlaybackStats* stats);

}  // namespace formats::detail
