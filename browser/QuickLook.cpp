/*
 * A quick-look window that shows one file as a picture, as a glyph together with its separate
 * images, or as a text document, and then sizes itself to fit. LoadForm builds the controls and
 * has to run before ShowFile. ShowFile calls showText or showPicture according to the kind; each
 * of these fills description_ and calls fitWindow, and showStatus then writes the description to
 * the status bar. A picture that loaded is kept in picture_, which turns on the zoom keys and the
 * zoom percent; a load that throws leaves picture_ empty and puts the error message in View.
 */
#include "browser/QuickLook.h"

#include "browser/GlyphCount.h"
#include "vcl/Windows.h"

#include <algorithm>
#include <cmath>
#include <new>

using namespace vcl;

namespace {

// What the window keeps of the screen for its frame and a panel.
const int kScreenMarginX = 64, kScreenMarginY = 96;
const int kSmallestWidth = 480, kSmallestHeight = 160;
// What a window manager's frame adds at most, right and below.
const int kFrameRight = 8, kFrameBelow = 32;
const int kTextWidth = 640, kTextHeight = 400;

String number(double v)
{
    // Uses one decimal and a comma as the separator, so 12.34 gives "12,3".
    return QString::number(v, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(','));
}

// QSize(32, 16) gives "32 × 16 Pixel".
String pixels(QSize s) { return IntToStr(s.width()) + QStringLiteral(" × ") + IntToStr(s.height()) + QStringLiteral(" Pixel"); }

// The message of what a load raised, as the error box would show it.
String messageOf(const std::exception& e)
{
    // Exceptions from the VCL layer carry their own message, an out-of-memory error gets the text
    // of EOutOfMemory, and any other exception falls back to its what() read as UTF-8.
    if (auto* ex = dynamic_cast<const Exception*>(&e)) return TApplication::ErrorText(ex->Message);
    if (dynamic_cast<const std::bad_alloc*>(&e)) return TApplication::ErrorText(EOutOfMemory().Message);
    return TApplication::ErrorText(String::fromUtf8(e.what()));
}

}  // namespace

TQuickLook::TQuickLook(TComponent* Owner) : TForm(Owner) {}

void TQuickLook::LoadForm()
{
    SetName(QStringLiteral("QuickLook"));
    SetBorderStyle(bsSizeToolWin);
    SetPosition(poScreenCenter);
    SetFont(QStringLiteral("MS Sans Serif"), 11);
    // The form starts at the smallest client size, and fitWindow resizes it for each file.
    SetClientWidth(kSmallestWidth);
    SetClientHeight(kSmallestHeight);

    StatusBar1 = new TStatusBar(this);
    StatusBar1->SetName(QStringLiteral("StatusBar1"));
    StatusBar1->SetParent(this);
    // The status line below the glyph's images: the lower bottom edge goes lowest.
    StatusBar1->SetBounds(0, kSmallestHeight - 19, kSmallestWidth, 19);
    StatusBar1->SetAlign(alBottom);
    StatusBar1->AddPanel(String(), 100);
    StatusBar1->SetSizeGrip(false);

    // Images is the strip of a glyph's separate images and stays hidden until showPicture loads a
    // glyph that has images.
    Images = new TPictureView(this);
    Images->SetName(QStringLiteral("Images"));
    Images->SetParent(this);
    Images->SetAlign(alBottom);
    Images->SetVisible(false);

    View = new TPictureView(this);
    View->SetName(QStringLiteral("View"));
    View->SetParent(this);
    View->SetAlign(alClient);

    // View and RichEdit1 both fill the client area; the show helpers keep only one of them
    // visible.
    RichEdit1 = new TRichEdit(this);
    RichEdit1->SetName(QStringLiteral("RichEdit1"));
    RichEdit1->SetParent(this);
    RichEdit1->SetAlign(alClient);
    RichEdit1->SetReadOnly(true);
    RichEdit1->SetWordWrap(false);
    RichEdit1->SetScrollBars(ssBoth, false);
    RichEdit1->SetVisible(false);

    // With key preview on, FormKeyDown sees a key before the focused View or RichEdit1 does.
    SetKeyPreview(true);
    OnKeyDown = [this](TObject* s, unsigned short& key, TShiftState shift) { FormKeyDown(s, key, shift); };
    // A zoom in the view updates the percent in the status line.
    View->OnZoom = [this](TObject* s) { ViewZoom(s); };
}

void TQuickLook::ShowFile(const String& Path, TQuickLookKind Kind)
{
    path_ = Path;
    SetCaption(DisplayText(ExtractFileName(Path)) + QStringLiteral(" – Schnellansicht"));
    // Dropping the previous picture means a text file or a failed load leaves none behind, which
    // keeps the zoom keys and the percent off.
    picture_.reset();
    if (Kind == TQuickLookKind::Text)
        showText(Path);
    else
        showPicture(Path, Kind == TQuickLookKind::Glyph);
    showStatus();
    Show();
    BringToFront();
    // Focus goes to the control that is showing so that it gets the keys; after a failed load,
    // View is the one holding the message.
    if (RichEdit1->Visible())
        RichEdit1->SetFocus();
    else
        View->SetFocus();
}

void TQuickLook::showPicture(const String& Path, bool Glyph)
{
    RichEdit1->SetVisible(false);
    RichEdit1->Clear();
    Images->SetVisible(false);
    View->SetVisible(true);
    // The picture loads into a fresh object and reaches picture_ only on success, so a throwing
    // load leaves picture_ empty.
    auto picture = std::make_shared<FullSizePicture>();
    try {
        picture->LoadFromFile(Path, Glyph);
    } catch (const std::exception& e) {
        description_ = DisplayText(ExtractFileName(Path));
        View->SetMessage(messageOf(e));
        fitWindow(QSize(kSmallestWidth, kSmallestHeight));
        return;
    }
    picture_ = picture;
    const QSize own = picture->Size();
    String kind;
    String details = pixels(own);
    switch (picture->kind()) {
    case FullSizePicture::Glyph: {
        // A glyph 45 pixels wide gives 2 images, and the details then read "45 × 15 Pixel, 2
        // Bilder".
        const int count = GlyphCountForWidth(own.width());
        kind = QStringLiteral("Glyph");
        details += QStringLiteral(", ") + IntToStr(count) + (count == 1 ? QStringLiteral(" Bild") : QStringLiteral(" Bilder"));
        const std::vector<QImage> images = picture->GlyphImages(count);
        if (!images.empty()) {
            const int side = std::max(images.front().width(), images.front().height());
            // The enlargement brings the larger side of one image close to kImagesSide, bounded
            // between 1 and kMostEnlargement; max(1, side) guards against dividing by zero on an
            // empty image.
            const int enlargement = std::clamp(kImagesSide / std::max(1, side), 1, kMostEnlargement);
            Images->SetImages(images, enlargement, kImageGap);
            const int height = Images->ImageSize().height() + 2 * kImageGap;
            // The strip sits directly above the status bar, tall enough for the enlarged images
            // plus a gap above and below.
            Images->SetBounds(0, StatusBar1->Top() - height, Images->Width(), height);
            Images->SetVisible(true);
        }
        break;
    }
    case FullSizePicture::Bitmap: kind = QStringLiteral("Bitmap"); break;
    case FullSizePicture::Icon: {
        kind = QStringLiteral("Symbol");
        const auto& entries = picture->IconImages();
        // For icons, details replaces the pixel size with a list of entries, showing at most 16
        // and an ellipsis for the rest; one 32 × 32 entry at 8 bits reads "1 Bild: 32 × 32, 8
        // Bit".
        details = IntToStr(qsizetype(entries.size())) + (entries.size() == 1 ? QStringLiteral(" Bild: ") : QStringLiteral(" Bilder: "));
        const size_t listed = std::min<size_t>(entries.size(), 16);
        for (size_t i = 0; i < listed; ++i) {
            const formats::IconEntry& e = entries[i];
            if (i) details += QStringLiteral("; ");
            details += IntToStr(e.width) + QStringLiteral(" × ") + IntToStr(e.height) + QStringLiteral(", ") +
                       IntToStr(e.depth) + QStringLiteral(" Bit") + (e.png ? QStringLiteral(" (PNG)") : String());
        }
        if (listed < entries.size()) details += QStringLiteral("; …");
        break;
    }
    case FullSizePicture::Metafile:
    case FullSizePicture::EnhancedMetafile: {
        kind = picture->kind() == FullSizePicture::Metafile ? QStringLiteral("Windows-Metafile") : QStringLiteral("Erweiterte Metafile");
        const QSizeF mm = picture->FrameMillimetres();
        details += QStringLiteral(", Rahmen ") + number(mm.width()) + QStringLiteral(" × ") + number(mm.height()) + QStringLiteral(" mm");
        break;
    }
    }
    description_ = DisplayText(ExtractFileName(Path)) + QStringLiteral(" – ") + kind + QStringLiteral(", ") + details;
    // At its own size, shrunk to fit the screen when larger.
    const int imagesHeight = Images->Visible() ? Images->Height() : 0;
    // This is the area the picture may fill: the screen minus its margins, the status bar and the
    // glyph strip, but never below the smallest client size.
    const QSize box(std::max(kSmallestWidth, Screen->Width() - kScreenMarginX),
                    std::max(kSmallestHeight, Screen->Height() - kScreenMarginY - StatusBar1->Height() - imagesHeight));
    const double zoom = picture->FitZoom(box);
    View->SetPicture(picture, zoom);
    const QSize shown = picture->ZoomedSize(zoom);
    // The window is as wide as the wider of the zoomed picture and the glyph strip, and as tall as
    // both stacked; fitWindow adds the status bar.
    fitWindow(QSize(std::max(shown.width(), Images->Visible() ? Images->ImageSize().width() + 2 * kImageGap : 0),
                    shown.height() + imagesHeight));
}

void TQuickLook::showText(const String& Path)
{
    View->SetVisible(false);
    Images->SetVisible(false);
    RichEdit1->SetVisible(true);
    // Both the clear and the load sit inside the try, so a throw swaps RichEdit1 for View showing
    // the error message.
    try {
        RichEdit1->Clear();
        RichEdit1->LoadFromFile(Path);
        description_ = DisplayText(ExtractFileName(Path)) + QStringLiteral(" – ") +
                       (RichEdit1->ShowsPlainText() ? QStringLiteral("Text") : QStringLiteral("RTF-Dokument"));
    } catch (const std::exception& e) {
        RichEdit1->SetVisible(false);
        View->SetVisible(true);
        View->SetMessage(messageOf(e));
        description_ = DisplayText(ExtractFileName(Path));
        fitWindow(QSize(kSmallestWidth, kSmallestHeight));
        return;
    }
    // Text gets a fixed size instead of one measured from the document.
    fitWindow(QSize(kTextWidth, kTextHeight));
}

void TQuickLook::fitWindow(QSize Content)
{
    // The max keeps the upper bound at or above the lower one on a screen smaller than the
    // smallest size; on a screen 1024 wide, content 1200 wide is cut to 960.
    const int width = std::clamp(Content.width(), kSmallestWidth, std::max(kSmallestWidth, Screen->Width() - kScreenMarginX));
    // The status bar height is added here, so callers pass only the height that View and Images
    // need.
    const int height = std::clamp(Content.height() + StatusBar1->Height(), kSmallestHeight,
                                  std::max(kSmallestHeight, Screen->Height() - kScreenMarginY));
    SetClientWidth(width);
    SetClientHeight(height);
    // A window that grew stays on the screen.
    const int left = std::clamp(Left(), 0, std::max(0, Screen->Width() - Width() - kFrameRight));
    const int top = std::clamp(Top(), 0, std::max(0, Screen->Height() - Height() - kFrameBelow));
    // The bounds are set only when a clamp actually moved the window.
    if (left != Left() || top != Top()) SetBounds(left, top, Width(), Height());
}

void TQuickLook::showStatus()
{
    String text = description_;
    // The percent appears only while a loaded picture is in View; a zoom of 0.5 adds " – 50 %".
    if (picture_ && View->HasPicture()) text += QStringLiteral(" – ") + IntToStr(std::lround(View->Zoom() * 100)) + QStringLiteral(" %");
    StatusBar1->Panels(0)->SetText(text);
}

void TQuickLook::ViewZoom(TObject*) { showStatus(); }

void TQuickLook::FormKeyDown(TObject*, unsigned short& Key, TShiftState Shift)
{
    // Keys held with Ctrl or Alt are left for other handlers.
    if (Shift & (ssCtrl | ssAlt)) return;
    switch (Key) {
    case VK_SPACE:
    case VK_ESCAPE:
        // Setting Key to 0 consumes the key, so the focused control does not get it as well.
        Key = 0;
        Close();
        // The main form, if there is one, is brought back to the front once this window closes.
        if (TForm* main = Application->MainForm()) main->BringToFront();
        return;
    default: break;
    }
    // Zoom keys do nothing while text or an error message is showing.
    if (!picture_ || !View->HasPicture()) return;
    switch (Key) {
    case VK_ADD:
    case VK_OEM_PLUS:
        Key = 0;
        View->ZoomIn();
        break;
    case VK_SUBTRACT:
    case VK_OEM_MINUS:
        Key = 0;
        View->ZoomOut();
        break;
    // The key "1" returns the picture to its own size, a zoom of 1.
    case '1':
        Key = 0;
        View->SetZoom(1);
        break;
    default: break;
    }
}
