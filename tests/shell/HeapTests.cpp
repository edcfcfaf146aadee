// The program's heap tuning takes effect.
#include "shell/Heap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <malloc.h>

TEST(Heap, LargePictureBuffersComeFromTheHeapNotFreshMappings)
{
    KeepLargeBuffersInHeap();
    const size_t mappedBefore = mallinfo2().hblkhd;
    void* block = std::malloc(size_t(64) << 20);  // a picture's pixels
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(mallinfo2().hblkhd, mappedBefore) << "served by a mapping of its own";
    std::free(block);
}
