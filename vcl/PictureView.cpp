/*
 * Forwards the control's calls to the PictureViewWidget it creates as its widget, and adds what
 * that widget does not have: one strip built from several images, a fixed ladder of zoom steps,
 * and stepping up and down that ladder. Every zoom change made here goes through SetZoom, which
 * anchors at the middle of the viewport.
 */
#include "vcl/PictureView.h"

#include "vcl/private/PictureViewWidget.h"

#include <QPainter>

#include <algorithm>

namespace vcl {

TPictureView::TPictureView(TComponent* owner) : TWinControl(owner, new PictureViewWidget(this))
{
    SetBounds(0, 0, 200, 150);
}

// The constructor hands a PictureViewWidget to TWinControl, so Widget() is that widget and the
// static cast holds.
PictureViewWidget* TPictureView::view() const { return static_cast<PictureViewWidget*>(Widget()); }

void TPictureView::SetPicture(std::shared_ptr<const FullSizePicture> picture, double zoom)
{
    view()->setPicture(std::move(picture), zoom);
}

void TPictureView::SetImage(const QImage& image) { view()->setImage(image); }
void TPictureView::SetImages(const std::vector<QImage>& images, int enlargement, int gap)
{
    // The first pass sizes the strip: the widths with a gap between neighbours, and the height of
    // the tallest image. For 3x2 and 4x5 images at enlargement 2 and gap 1, the width goes 6, then
    // 6+1+8 = 15, and the height is max(4, 10) = 10.
    int width = 0, height = 0;
    for (const QImage& image : images) {
        width += (width ? gap : 0) + image.width() * enlargement;
        height = std::max(height, image.height() * enlargement);
    }
    // The strip is at least 1x1 so the painter has a device even for no images or zero-sized ones;
    // an empty list still shows a null image below.
    QImage strip(std::max(1, width), std::max(1, height), QImage::Format_ARGB32);
    // Gaps and the space under shorter images stay transparent.
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    int x = 0;
    for (const QImage& image : images) {
        p.drawImage(QRect(x, 0, image.width() * enlargement, image.height() * enlargement), image);
        x += image.width() * enlargement + gap;
    }
    // Painting on the strip ends before the strip is handed to the view.
    p.end();
    view()->setImage(images.empty() ? QImage() : strip);
}

QSize TPictureView::ImageSize() const { return view()->imageSize(); }

void TPictureView::SetMessage(const String& text) { view()->setMessage(text); }
const String& TPictureView::Message() const { return view()->message(); }
bool TPictureView::HasPicture() const { return view()->hasPicture(); }
double TPictureView::Zoom() const { return view()->zoom(); }
QRect TPictureView::PictureRect() const { return view()->pictureRect(); }

void TPictureView::SetZoom(double zoom)
{
    const QSize size = view()->viewport()->size();
    // The anchor is the viewport's centre, for example (400, 300) in an 800x600 viewport.
    view()->setZoom(zoom, QPoint(size.width() / 2, size.height() / 2));
}

const std::vector<double>& TPictureView::ZoomSteps()
{
    static const std::vector<double> steps = {1.0 / 32, 1.0 / 24, 1.0 / 16, 1.0 / 12, 1.0 / 8, 1.0 / 6, 1.0 / 4,
                                              1.0 / 3,  1.0 / 2,  2.0 / 3,  1,        1.5,      2,        3,
                                              4,        6,        8,        12,       16};
    return steps;
}

void TPictureView::ZoomIn()
{
    const std::vector<double>& steps = ZoomSteps();
    // The tolerance makes a zoom a rounding error below a step count as that step. At 1.0,
    // upper_bound of 1.000000001 gives 1.5, and at 1.2 it also gives 1.5. Past the last step the
    // zoom stays at 16.
    const auto it = std::upper_bound(steps.begin(), steps.end(), Zoom() * (1 + 1e-9));
    SetZoom(it == steps.end() ? steps.back() : *it);
}

void TPictureView::ZoomOut()
{
    const std::vector<double>& steps = ZoomSteps();
    // At 1.0, lower_bound of 0.999999999 finds 1, and the step before it, 2/3, is taken; a zoom a
    // hair above a step still counts as on it.
    const auto it = std::lower_bound(steps.begin(), steps.end(), Zoom() * (1 - 1e-9));
    // Below the smallest step only to the zoom that fits the view.
    SetZoom(it == steps.begin() ? std::min(steps.front(), view()->fitZoom()) : *(it - 1));
}

}  // namespace vcl
