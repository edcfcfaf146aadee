// The object tables of the two metafile formats.
#include "formats/metafile/gdi/GdiObjects.h"

#include <algorithm>

#include "formats/bitmap/Bitmap.h"

namespace formats::detail {

uint32_t colorFromRef(uint32_t ref)
{
    // A top byte of 0x01 picks one of 16 standard palette entries by the low four bits. Otherwise
    // red and blue trade places and the top byte is dropped: 0x00332211 becomes 0x112233.
    if ((ref >> 24) == 0x01) return kStandardPalette[ref & 0x0F];
    return ((ref & 0xFF) << 16) | (ref & 0xFF00) | ((ref >> 16) & 0xFF);
}

// ---- object tables --------------------------------------------------------

WmfObjectTable::WmfObjectTable(size_t expected) { slots_.reserve(std::min<size_t>(expected, 1024)); }

void WmfObjectTable::create(GdiObject object)
{
    // A freed slot is reused before the table grows.
    if (!free_.empty()) {
        uint32_t index = free_.top();
        free_.pop();
        slots_[index] = std::move(object);
        return;
    }
    slots_.push_back(std::move(object));
}

const GdiObject* WmfObjectTable::get(uint32_t index) const
{
    // Out-of-range and removed indexes both yield nullptr.
    if (index >= slots_.size() || slots_[index].kind == GdiObject::Empty) return nullptr;
    return &slots_[index];
}

void WmfObjectTable::remove(uint32_t index)
{
    // Removing an empty slot is ignored, so no index enters the free list twice.
    if (index >= slots_.size() || slots_[index].kind == GdiObject::Empty) return;
    slots_[index] = GdiObject{};
    free_.push(index);
}

void EmfObjectTable::create(uint32_t index, GdiObject object)
{
    // Slot 0 stands for the metafile itself.
    if (index == 0 || index >= handles_) return;
    objects_[index] = std::move(object);
}

const GdiObject* EmfObjectTable::get(uint32_t index) const
{
    auto it = objects_.find(index);
    return it == objects_.end() ? nullptr : &it->second;
}

}  // namespace formats::detail
