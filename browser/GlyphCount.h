#pragma once
// How the cells cut a button glyph into its images, for the main window and
// the tools that show a cell as it does.

// The number of images a glyph of this width is cut into: 1 up to 31
// pixels, 2 up to 60, 4 beyond.
int GlyphCountForWidth(int W);
