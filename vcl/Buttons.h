#pragma once
// TSpeedButton: a button that shows a glyph cut into up to four images, one
// per state, and that can stay down as the selected button of a group.
// TBitBtn: a push button with a glyph beside its caption.
#include "vcl/Controls.h"
#include "vcl/Forms.h"
#include "vcl/Graphics.h"

#include <array>

class QPushButton;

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
    // Which of the cached images the current state shows: 0 to 3, or 4 for
    // the derived disabled look.
    int shownImage() const;
    // For a glyph too large to keep whole: the parts of it that a face of
    // this size can show, for every number of images, and each image's
    // bottom-left pixel.
    std::vector<QRect> visibleParts(int width, int height) const;
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < Width() && y < Height(); }

    std::unique_ptr<TBitmap> glyph_;
    int numGlyphs_ = 1;
    int groupIndex_ = 0;
    bool allowAllUp_ = false;
    bool down_ = false;
    bool dragging_ = false;
    TButtonState state_ = bsUp;
    mutable std::array<QImage, 5> cache_;  // images 1 to 4 and the derived disabled look
    // Where each cached image lies in its whole image (a large glyph keeps
    // only what the face shows of it).
    mutable std::array<QPoint, 5> origin_{};
    mutable std::array<bool, 5> cached_{};
};

enum TBitBtnKind { bkCustom, bkOK };

class TBitBtn : public TWinControl {
public:
    explicit TBitBtn(TComponent* owner);
    ~TBitBtn() override;

    TBitBtnKind Kind() const { return kind_; }
    // A kind brings its glyph, caption, modal result and default.
    void SetKind(TBitBtnKind kind);
    TBitmap* Glyph() const { return glyph_.get(); }
    int NumGlyphs() const { return numGlyphs_; }
    void SetNumGlyphs(int n);  // 1, or 2 with the disabled look as the second image
    void SetCaption(const String& caption) override;
    // The default button takes Enter wherever the focus is in its form.
    bool Default() const { return default_; }
    void SetDefault(bool v);
    // Set on the button's form when the button is clicked, before OnClick.
    int ModalResult() const { return modalResult_; }
    void SetModalResult(int r) { modalResult_ = r; }

    void Click() override;
    bool DialogKey(int key) override;
    void Paint(QPainter& p) override;

private:
    QPushButton* button() const;

    TBitBtnKind kind_ = bkCustom;
    std::unique_ptr<TBitmap> glyph_;
    int numGlyphs_ = 1;
    bool default_ = false;
    int modalResult_ = mrNone;
};

}  // namespace vcl
