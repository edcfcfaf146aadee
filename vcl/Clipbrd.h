#pragma once
// The clipboard, written as plain text.
#include "vcl/SysUtils.h"

namespace vcl {

class TClipboard {
public:
    void Open() { ++openCount_; }
    void Close()
    {
        if (openCount_ > 0) --openCount_;
    }
    // Replaces whatever the clipboard held.
    void SetAsText(const String& text);
    String AsText() const;

private:
    int openCount_ = 0;
};

TClipboard* Clipboard();

}  // namespace vcl
