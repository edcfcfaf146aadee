#pragma once
// The quick look: one file at its own size in a window of its own, as file
// managers show it: beside the main window, never modal. A picture is drawn
// through FullSizePicture (shrunk to fit the screen when larger; + and -, the
// wheel, 1 for 1:1), a glyph also as the images its button cuts it into,
// enlarged; a text or RTF file in the text view's own rendering. A file that
// cannot be read shows its message in the window. Space and Escape close it.
#include "vcl/ComCtrls.h"
#include "vcl/Forms.h"
#include "vcl/PictureView.h"

#include <memory>

enum class TQuickLookKind { Glyph, Picture, Text };

class TQuickLook : public vcl::TForm {
public:
    explicit TQuickLook(vcl::TComponent* Owner);

    vcl::TStatusBar* StatusBar1;
    vcl::TPictureView* Images;  // a glyph's images, enlarged
    vcl::TPictureView* View;
    vcl::TRichEdit* RichEdit1;

    // Shows the file (a full path) as `Kind`, and the window with it.
    void ShowFile(const vcl::String& Path, TQuickLookKind Kind);
    const vcl::String& Path() const { return path_; }
    // What the status line says of the file, its zoom left out.
    const vcl::String& Description() const { return description_; }

    void FormKeyDown(vcl::TObject* Sender, unsigned short& Key, vcl::TShiftState Shift);
    void ViewZoom(vcl::TObject* Sender);

    // How much a glyph's images are enlarged: as much as keeps the larger
    // side within kImagesSide, 1 to kMostEnlargement times.
    static constexpr int kImagesSide = 128;
    static constexpr int kMostEnlargement = 8;
    static constexpr int kImageGap = 8;

protected:
    void LoadForm() override;

private:
    void showPicture(const vcl::String& Path, bool Glyph);
    void showText(const vcl::String& Path);
    void fitWindow(QSize Content);
    void showStatus();

    vcl::String path_;
    vcl::String description_;
    std::shared_ptr<vcl::FullSizePicture> picture_;
};
