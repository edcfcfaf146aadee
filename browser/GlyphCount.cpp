/*
 * Maps a glyph's pixel width to how many images it holds.
 */
#include "browser/GlyphCount.h"

int GlyphCountForWidth(int W) { return W <= 31 ? 1 : W <= 60 ? 2 : 4; }
