/*
 * Shows one of three things in a scroll area: a message, a plain image, or a picture that can be
 * zoomed. A message is painted in place of anything else. setPicture, setImage and setMessage each
 * replace what is shown and recompute the scroll ranges. setZoom changes the scale and moves the
 * scroll bars so that a given viewport point keeps its spot on the picture. Painting draws a
 * checkerboard behind the visible part, then a tile from tileFor, which renders the view plus a
 * margin and reuses it while the view stays inside at the same zoom. A rendering error becomes the
 * message.
 */
#include "vcl/private/PictureViewWidget.h"

#include "vcl/Forms.h"
#include "vcl/PictureView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace vcl {

namespace {
// Rendered around what the view shows, so that a small scroll needs no new tile.
constexpr int kTileMargin = 256;
}  // namespace

PictureViewWidget::PictureViewWidget(TPictureView* control) : control_(control)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
}

void PictureViewWidget::setPicture(std::shared_ptr<const FullSizePicture> picture, double zoom)
{
    // Clearing the tile and setting tileZoom_ to 0 makes the next paint render anew; the zoom is
    // kept within [1e-6, the picture's MostZoom].
    picture_ = std::move(picture);
    image_ = QImage();
    message_.clear();
    tile_ = QImage();
    tileZoom_ = 0;
    zoom_ = picture_ ? std::clamp(zoom, 1e-6, picture_->MostZoom()) : 1;
    // The ranges come first: a value set against the old ranges would be clamped to them.
    updateScrollBars();
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    viewport()->update();
}

void PictureViewWidget::setImage(const QImage& image)
{
    picture_.reset();
    image_ = image;
    message_.clear();
    // An image is shown at its own size, one pixel per pixel.
    zoom_ = 1;
    updateScrollBars();
    viewport()->update();
}

void PictureViewWidget::setMessage(const String& text)
{
    picture_.reset();
    image_ = QImage();
    tile_ = QImage();
    message_ = text;
    updateScrollBars();
    viewport()->update();
}

QSize PictureViewWidget::contentSize() const
{
    // With neither picture nor image, as under a message, the size is 0 x 0 and both scroll ranges
    // are zero.
    if (picture_) return picture_->ZoomedSize(zoom_);
    return image_.size();
}

double PictureViewWidget::fitZoom() const
{
    if (!picture_) return 1;
    // The viewport's size with no scroll bars shown, so a picture that just fits is not shrunk to
    // leave room for bars.
    const QSize box = maximumViewportSize();
    // Capped at 1, so a small picture is not enlarged to fit.
    return std::min(1.0, picture_->FitZoom(box));
}

double PictureViewWidget::mostZoom() const { return picture_ ? picture_->MostZoom() : 1; }

void PictureViewWidget::setZoom(double zoom, QPoint at)
{
    if (!picture_) return;
    // The lower limit is the smaller of the fit zoom and the first zoom step: with a fit zoom of
    // 0.1 and a first step of 0.25, the picture can shrink to 0.1.
    zoom = std::clamp(zoom, std::min(fitZoom(), TPictureView::ZoomSteps().front()), mostZoom());
    // An unchanged zoom returns here, before any scrolling or OnZoom.
    if (zoom == zoom_) return;
    // fx and fy come from the old placement, before zoom_ changes. Scrolled to 100 with the
    // picture 1000 wide, a point at x 200 gives fx = 300 / 1000 = 0.3.
    const QRect before = pictureRect();
    // The picture's point under `at`, as a share of the picture.
    const double fx = before.width() > 0 ? double(at.x() - before.left()) / before.width() : 0;
    const double fy = before.height() > 0 ? double(at.y() - before.top()) / before.height() : 0;
    zoom_ = zoom;
    updateScrollBars();
    const QSize size = contentSize();
    // The value that puts share fx of the new width at the viewport's x: at width 2000, 0.3 * 2000
    // - 200 = 400. The scroll bar clamps it to the range set just above.
    horizontalScrollBar()->setValue(int(std::lround(fx * size.width() - at.x())));
    verticalScrollBar()->setValue(int(std::lround(fy * size.height() - at.y())));
    viewport()->update();
    // Runs only when an OnZoom handler is assigned, after the view is updated.
    if (control_->OnZoom) HandleEvent([this] { control_->OnZoom(control_); });
}

QRect PictureViewWidget::pictureRect() const
{
    const QSize size = contentSize();
    const QSize view = viewport()->size();
    // Along an axis where the picture is smaller than the viewport, it is centred and the scroll
    // value is ignored: 600 wide in an 800 wide view gives x = 100.
    const int x = size.width() < view.width() ? (view.width() - size.width()) / 2 : -horizontalScrollBar()->value();
    const int y = size.height() < view.height() ? (view.height() - size.height()) / 2 : -verticalScrollBar()->value();
    return QRect(QPoint(x, y), size);
}

void PictureViewWidget::updateScrollBars()
{
    const QSize size = contentSize();
    // A picture that fits the view without its scroll bars needs none.
    const QSize most = maximumViewportSize();
    // Where the picture fits the full area, the ranges become zero so that ScrollBarAsNeeded hides
    // the bars. Otherwise the current viewport, already reduced by any bars shown, is used.
    const QSize view = size.width() <= most.width() && size.height() <= most.height() ? most : viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, size.width() - view.width()));
    verticalScrollBar()->setRange(0, std::max(0, size.height() - view.height()));
    horizontalScrollBar()->setPageStep(view.width());
    verticalScrollBar()->setPageStep(view.height());
    horizontalScrollBar()->setSingleStep(32);
    verticalScrollBar()->setSingleStep(32);
}

void PictureViewWidget::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    updateScrollBars();
}

// pictureRect reads the scroll values directly, so a repaint is all a scroll needs.
void PictureViewWidget::scrollContentsBy(int, int) { viewport()->update(); }

const QImage* PictureViewWidget::tileFor(const QRect& visible, QPoint& at)
{
    // A new tile is needed after a zoom change, when the kept tile does not cover the visible
    // part, or when there is none. `visible` is in the zoomed picture's coordinates.
    if (tileZoom_ != zoom_ || !tileRect_.contains(visible) || tile_.isNull()) {
        // The old image is dropped before rendering, so it need not be held while the new one is
        // made.
        tile_ = QImage();
        const QRect want = visible.adjusted(-kTileMargin, -kTileMargin, kTileMargin, kTileMargin) &
                           QRect(QPoint(0, 0), contentSize());
        tile_ = picture_->Render(zoom_, want);
        // The rectangle takes the size Render returned, not the size asked for.
        tileRect_ = QRect(want.topLeft(), tile_.size());
        tileZoom_ = zoom_;
        // A tile cut to the bounds may miss some of the view: then one just its size.
        if (!tileRect_.contains(visible)) {
            // The rectangle again takes the returned size. If it still falls short, the next paint
            // renders once more.
            tile_ = picture_->Render(zoom_, visible);
            tileRect_ = QRect(visible.topLeft(), tile_.size());
        }
    }
    at = tileRect_.topLeft();
    // A null tile draws nothing.
    return tile_.isNull() ? nullptr : &tile_;
}

void PictureViewWidget::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), ToQColor(clBtnFace));
    if (!message_.isEmpty()) {
        p.setPen(ToQColor(clWindowText));
        p.drawText(viewport()->rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, DisplayText(message_));
        return;
    }
    const QRect place = pictureRect();
    const QRect shown = place & viewport()->rect();
    // Nothing of the picture is in view: no checkerboard and no rendering.
    if (shown.isEmpty()) return;
    // The checkerboard, its squares counted from the picture's corner.
    const int sq = TPictureView::kCheckerSquare;
    // Squares are counted from the picture's corner and coloured by the parity of i + j, so the
    // pattern moves with the picture as it scrolls.
    const QColor grey = ToQColor(TPictureView::kCheckerGrey), white(255, 255, 255);
    p.fillRect(shown, white);
    // The index of the first square touching the shown part: with 8-pixel squares and the shown
    // part 20 pixels into the picture, that is square 2, which starts 16 pixels in and is clipped
    // to `shown`.
    const int firstX = (shown.left() - place.left()) / sq, firstY = (shown.top() - place.top()) / sq;
    for (int j = firstY; place.top() + j * sq <= shown.bottom(); ++j)
        for (int i = firstX; place.left() + i * sq <= shown.right(); ++i)
            if ((i + j) % 2) p.fillRect(QRect(place.left() + i * sq, place.top() + j * sq, sq, sq) & shown, grey);
    if (!picture_) {
        // A plain image is drawn whole; the painter clips it to the viewport.
        p.drawImage(place.topLeft(), image_);
        return;
    }
    // A failure becomes the message, so the next paint shows the text and returns before rendering
    // again.
    try {
        QPoint at;
        const QRect visible = shown.translated(-place.topLeft());
        if (const QImage* tile = tileFor(visible, at)) p.drawImage(place.topLeft() + at, *tile);
    } catch (const Exception& e) {
        message_ = TApplication::ErrorText(e.Message);
        viewport()->update();
    } catch (const std::bad_alloc&) {
        message_ = TApplication::ErrorText(EOutOfMemory().Message);
        viewport()->update();
    } catch (const std::exception& e) {
        message_ = TApplication::ErrorText(String::fromUtf8(e.what()));
        viewport()->update();
    }
}

void PictureViewWidget::wheelEvent(QWheelEvent* e)
{
    if (!picture_) return;
    // One step is 120 eighths of a degree; a delta below that, as from a fine-grained touchpad,
    // gives 0 and is ignored.
    const int steps = e->angleDelta().y() / 120;
    if (steps == 0) return;
    const std::vector<double>& zooms = TPictureView::ZoomSteps();
    double zoom = zoom_;
    for (int k = 0; k < std::abs(steps); ++k) {
        if (steps > 0) {
            // The small factor moves past a step the zoom already equals despite rounding. With
            // steps {0.5, 1, 2} and zoom 1, the zoom goes up to 2; past the last step it stays at
            // the last.
            const auto it = std::upper_bound(zooms.begin(), zooms.end(), zoom * (1 + 1e-9));
            zoom = it == zooms.end() ? zooms.back() : *it;
        } else {
            // The first step not below the zoom, less a hair; the step before it is the next
            // lower. From 1 this gives 0.5, and from 0.7 also 0.5.
            const auto it = std::lower_bound(zooms.begin(), zooms.end(), zoom * (1 - 1e-9));
            zoom = it == zooms.begin() ? zooms.front() : *(it - 1);
        }
    }
    setZoom(zoom, e->position().toPoint());
    e->accept();
}

void PictureViewWidget::mousePressEvent(QMouseEvent* e)
{
    // Only a left press sets the drag start; it begins at (-1, -1), which mouseMoveEvent treats as
    // no press.
    if (e->button() == Qt::LeftButton) dragFrom_ = e->position().toPoint();
    QAbstractScrollArea::mousePressEvent(e);
}

void PictureViewWidget::mouseMoveEvent(QMouseEvent* e)
{
    // Dragged with the left button, the picture follows the mouse.
    if (!(e->buttons() & Qt::LeftButton) || dragFrom_.x() < 0) return;
    // The start moves with each event, so each delta is only the latest step. Moving the mouse
    // right lowers the scroll value, so the picture follows the mouse.
    const QPoint pos = e->position().toPoint();
    const QPoint delta = pos - dragFrom_;
    dragFrom_ = pos;
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - delta.x());
    verticalScrollBar()->setValue(verticalScrollBar()->value() - delta.y());
}

}  // namespace vcl
