#pragma once
// TLabel: a caption that sizes itself to its text.
#include "vcl/Controls.h"

namespace vcl {

class TLabel : public TGraphicControl {
public:
    explicit TLabel(TComponent* owner);
    void SetCaption(const String& caption) override;
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool v);
    void Paint(QPainter& p) override;

protected:
    void FontChanged() override { adjustBounds(); }

private:
    void adjustBounds();
    bool autoSize_ = true;
};

}  // namespace vcl
