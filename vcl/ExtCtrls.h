#pragma once
// TPanel, TBevel, TImage and TSplitter.
#include "vcl/Controls.h"
#include "vcl/Graphics.h"

namespace vcl {

// A container with a raised one-pixel bevel; its aligned children share the
// area inside the bevel.
class TPanel : public TCustomControl {
public:
    explicit TPanel(TComponent* owner);
    int BevelWidth() const { return 1; }
    Area AlignArea() const override;
    void Paint(QPainter& p) override;
};

enum TBevelShape { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine };
enum TBevelStyle { bsLowered, bsRaised };

class TBevel : public TGraphicControl {
public:
    explicit TBevel(TComponent* owner);
    void SetShape(TBevelShape s) { shape_ = s; Invalidate(); }
    void SetStyle(TBevelStyle s) { style_ = s; Invalidate(); }
    void Paint(QPainter& p) override;

private:
    TBevelShape shape_ = bsBox;
    TBevelStyle style_ = bsLowered;
};

class TImage : public TGraphicControl {
public:
    explicit TImage(TComponent* owner);
    TPicture* Picture() const { return picture_.get(); }
    void SetPicture(std::nullptr_t) { picture_->Clear(); }  // empties the picture
    bool Stretch() const { return stretch_; }
    void SetStretch(bool v);
    void Paint(QPainter& p) override;

protected:
    void Resize() override;

private:
    // A stretched picture need not be kept larger than the image shows it.
    void keepOnlyWhatIsShown();
    std::unique_ptr<TPicture> picture_;
    bool stretch_ = false;
};

// Drags the border between the control above it (or left of it) and the
// rest of the parent. While dragging, an inverted bar follows the mouse; Esc
// cancels. OnMoved fires after every ended drag.
class TSplitter : public TGraphicControl {
public:
    explicit TSplitter(TComponent* owner);
    ~TSplitter() override;
    int MinSize() const { return minSize_; }
    void SetMinSize(int v) { minSize_ = v; }
    bool Beveled() const { return beveled_; }
    void SetBeveled(bool v) { beveled_ = v; Invalidate(); }
    TNotifyEvent OnMoved;

    void Paint(QPainter& p) override;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseMove(TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
    // Esc during a drag.
    void CancelDrag();
    bool Dragging() const { return control_ != nullptr; }

private:
    bool vertical() const { return Align() == alLeft || Align() == alRight; }
    TControl* findControl() const;
    void showBar();
    void endDrag(bool apply);

    int minSize_ = 30;
    bool beveled_ = true;
    TControl* control_ = nullptr;  // being resized, while dragging
    int downPos_ = 0, startSize_ = 0, newSize_ = 0, maxSize_ = 0;
    class Bar;
    Bar* bar_ = nullptr;
};

}  // namespace vcl
