#pragma once
// How the program's heap is tuned for page fills.

// A page fill frees and allocates the same large pixel and file buffers again
// and again: keep them in the heap instead of mapping fresh pages for every
// picture. Call before the first allocation that matters.
void KeepLargeBuffersInHeap();
