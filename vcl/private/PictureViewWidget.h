#pragma once
// The scroll area behind TPictureView: paints the visible part of the
// zoomed picture from a tile it renders as the view moves.
#include "vcl/FullSizePicture.h"
#include "vcl/SysUtils.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <memory>

namespace vcl {

class TPictureView;

class PictureViewWidget : public QAbstractScrollArea {
public:
    explicit PictureViewWidget(TPictureView* control);

    void setPicture(std::shared_ptr<const FullSizePicture> picture, double zoom);
    void setImage(const QImage& image);
    QSize imageSize() const { return image_.size(); }
    void setMessage(const String& text);
    const String& message() const { return message_; }
    bool hasPicture() const { return picture_ != nullptr; }
    double zoom() const { return zoom_; }
    // Keeps the point `at` of the viewport on the same spot of the picture.
    void setZoom(double zoom, QPoint at);
    double fitZoom() const;
    double mostZoom() const;
    // The zoomed picture's place in the viewport.
    QRect pictureRect() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    QSize contentSize() const;
    void updateScrollBars();
    // The part of the zoomed picture the viewport shows, rendered when the
    // tile kept does not hold it.
    const QImage* tileFor(const QRect& visible, QPoint& at);

    TPictureView* control_;
    std::shared_ptr<const FullSizePicture> picture_;
    QImage image_;
    String message_;
    double zoom_ = 1;
    QImage tile_;
    QRect tileRect_;
    double tileZoom_ = 0;
    QPoint dragFrom_{-1, -1};
};

}  // namespace vcl
