#pragma once
// TStatusBar and TRichEdit.
#include "vcl/Controls.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace formats {
class TextSource;
}

class QStackedLayout;
class QTextDocument;
class QTextEdit;

namespace vcl {

class PlainTextView;
class RichTextView;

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
    // The editor that shows RTF content; plain text has a view of its own.
    QTextEdit* Editor() const;
    PlainTextView* PlainView() const { return plain_; }
    // Whether plain text is shown (after a load of anything but RTF, or Clear).
    bool ShowsPlainText() const;
    bool ReadOnly() const;
    // The plain view is read-only whatever is set here, and never wraps.
    void SetReadOnly(bool v);
    void SetWordWrap(bool v);
    void SetScrollBars(TScrollStyle s, bool hide);
    void Clear();
    // As the platform's Lines.LoadFromFile: content that is RTF is shown
    // formatted, anything else as plain text in the control's font (UTF-8
    // when it is valid UTF-8 with bytes above 0x7F or starts with UTF-8's
    // byte order mark, else one byte to one character in Windows-1252), each
    // kind of line end ending a line. Plain text of any size is shown from
    // the file, which stays open until the next load. Throws EFOpenError,
    // EReadError, and std::bad_alloc when memory runs out, the view empty then.
    void LoadFromFile(const String& name);
    void LoadFromBytes(std::span<const uint8_t> bytes);
    // The text and the selection as plain text, for the clipboard: plain text
    // longer than the clipboard takes raises EAbort, the view saying why.
    String Text() const;
    String SelText() const;
    // The first `n` characters of the text.
    String LeadingText(int n) const;

private:
    void showWidget(QWidget* w);
    bool loadRtf(std::span<const uint8_t> bytes);
    void loadPlain(std::shared_ptr<const formats::TextSource> source);
    void replaceDocument(QTextDocument* doc);

    QStackedLayout* stack_;
    RichTextView* editor_;
    PlainTextView* plain_;
};

}  // namespace vcl
