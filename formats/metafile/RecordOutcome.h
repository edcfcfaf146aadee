#pragma once
// What became of one metafile record, as its handler says, or of an EMF+
// object, as its reader says. Each player's record loop decides what follows:
// a record not played or broken is counted in the statistic; a broken one
// ends a WMF or EMF playback and is passed over in EMF+.
#include <cstdint>

namespace formats::detail {

enum class Outcome : uint8_t {
    Played,     // drawn, or its state or object taken
    NotPlayed,  // read and passed over
    Broken,     // does not hold what its type needs
};

}  // namespace formats::detail
