#pragma once
// TPictureView: a picture at a zoom in a scrolled view, over a checkerboard
// where it is transparent. It is drawn through FullSizePicture in tiles of
// about what the view shows, so that no zoom costs more than a screen's worth
// of pixels; or a fixed image at its own size; or a message in its place.
#include "vcl/Controls.h"
#include "vcl/FullSizePicture.h"

#include <memory>
#include <vector>

namespace vcl {

class PictureViewWidget;

class TPictureView : public TWinControl {
public:
    explicit TPictureView(TComponent* owner);

    // Shows `picture` at `zoom`, its top-left corner in view.
    void SetPicture(std::shared_ptr<const FullSizePicture> picture, double zoom);
    // Shows `image` at its own size; it takes no zoom.
    void SetImage(const QImage& image);
    // Shows `images` side by side, `gap` pixels apart, each enlarged
    // `enlargement` times (pixels as squares); they take no zoom.
    void SetImages(const std::vector<QImage>& images, int enlargement, int gap);
    // The size of what SetImage or SetImages shows.
    QSize ImageSize() const;
    // Shows `text` in place of a picture.
    void SetMessage(const String& text);
    const String& Message() const;
    bool HasPicture() const;

    double Zoom() const;
    // Around the middle of the view; kept within the picture's zooms.
    void SetZoom(double zoom);
    // To the next step of ZoomSteps up or down, at most the picture's
    // MostZoom, at least its zoom to fit the view or the smallest step.
    void ZoomIn();
    void ZoomOut();
    static const std::vector<double>& ZoomSteps();
    // Where the picture lies in the control, at its zoom: centred while it
    // is smaller than the view.
    QRect PictureRect() const;
    // The checkerboard behind transparent pixels: squares of this size from
    // the picture's top-left corner, white and this grey.
    static constexpr int kCheckerSquare = 8;
    static constexpr TColor kCheckerGrey = 0xCCCCCC;

    // Fires after the zoom changed.
    TNotifyEvent OnZoom;

private:
    friend class PictureViewWidget;
    PictureViewWidget* view() const;
};

}  // namespace vcl
