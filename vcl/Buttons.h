#pragma once
// TSpeedButton: a button that shows a glyph cut into up to four images, one
// per state, and that can stay down as the selected button of a group.
#include "vcl/Controls.h"
#include "vcl/Graphics.h"

#include <array>

namespace vcl {

enum TButtonState { bsUp, bsDisabled, bsDown, bsExclusive };

class TSpeedButton : public TGraphicControl {
public:
    explicit TSpeedButton(TComponent* owner);

    // The button's own bitmap: load into it in place, or SetGlyph(nullptr) to empty it.
    TBitmap* Glyph() const { return glyph_.get(); }
    void SetGlyph(const TBitmap* source);
    int NumGlyphs() const { return numGlyphs_; }
    void SetNumGlyphs(int n);  // 1 to 4; larger values count as 4

    int GroupIndex() const { return groupIndex_; }
    void SetGroupIndex(int index) { groupIndex_ = index; }
    bool AllowAllUp() const { return allowAllUp_; }
    void SetAllowAllUp(bool v) { allowAllUp_ = v; }
    bool Down() const { return down_; }
    void SetDown(bool down);
    TButtonState State() const { return state_; }

    void Paint(QPainter& p) override;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseMove(TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseDoubleClick(TShiftState shift, int x, int y) override;

    // The image of the glyph that the current state shows, with its
    // transparent pixels cleared; null for an empty glyph.
    QImage CurrentImage() const;

private:
    QImage stateImage(int index) const;
    QImage disabledImage() const;
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < Width() && y < Height(); }

    std::unique_ptr<TBitmap> glyph_;
    int numGlyphs_ = 1;
    int groupIndex_ = 0;
    bool allowAllUp_ = false;
    bool down_ = false;
    bool dragging_ = false;
    TButtonState state_ = bsUp;
    mutable std::array<QImage, 5> cache_;  // images 1 to 4 and the derived disabled look
    mutable std::array<bool, 5> cached_{};
};

}  // namespace vcl
