#pragma once
// The QWidget behind painted controls: hands painting and mouse input to the control.
#include <QWidget>

namespace vcl {

class TControl;

class ControlWidget : public QWidget {
public:
    explicit ControlWidget(QWidget* parent = nullptr);
    void bind(TControl* control) { control_ = control; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;

private:
    TControl* control_ = nullptr;
    QPoint pressedAt_{-1, -1};  // where the left button went down, while it is held
};

unsigned shiftOf(const QMouseEvent* e);

}  // namespace vcl
