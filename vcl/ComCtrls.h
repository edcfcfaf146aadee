#pragma once
// TStatusBar and TRichEdit.
#include "vcl/Controls.h"

#include <cstdint>
#include <span>
#include <vector>

class QTextEdit;

namespace vcl {

class TStatusPanel {
public:
    const String& Text() const { return text_; }
    void SetText(const String& text);
    int Width() const { return width_; }
    void SetWidth(int w);

private:
    friend class TStatusBar;
    class TStatusBar* bar_ = nullptr;
    String text_;
    int width_ = 50;
};

// Panels side by side, each ending where the widths so far add up to; the
// last one runs to the right edge.
class TStatusBar : public TCustomControl {
public:
    explicit TStatusBar(TComponent* owner);
    TStatusPanel* AddPanel(const String& text, int width);
    int PanelCount() const { return int(panels_.size()); }
    TStatusPanel* Panels(int index) const { return panels_.at(size_t(index)).get(); }
    bool SimplePanel() const { return simplePanel_; }
    void SetSimplePanel(bool v) { simplePanel_ = v; Invalidate(); }
    bool SizeGrip() const { return sizeGrip_; }
    void SetSizeGrip(bool v) { sizeGrip_ = v; Invalidate(); }
    // Right edge of each panel's part, in pixels.
    int PartRight(int index) const;
    void Paint(QPainter& p) override;

private:
    std::vector<std::unique_ptr<TStatusPanel>> panels_;
    bool simplePanel_ = false;
    bool sizeGrip_ = true;
};

enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

class TRichEdit : public TWinControl {
public:
    explicit TRichEdit(TComponent* owner);
    QTextEdit* Editor() const;
    bool ReadOnly() const;
    void SetReadOnly(bool v);
    void SetWordWrap(bool v);
    void SetScrollBars(TScrollStyle s, bool hide);
    void Clear();
    // As the platform's Lines.LoadFromFile: content that is RTF is shown
    // formatted, anything else as plain text in the control's font, one byte
    // to one character in Windows-1252, each kind of line end ending a line.
    void LoadFromFile(const String& name);
    void LoadFromBytes(std::span<const uint8_t> bytes);
    String Text() const;
    String SelText() const;
};

}  // namespace vcl
