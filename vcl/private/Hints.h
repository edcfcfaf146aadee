#pragma once
// The hint window, and the application's event filter, which tracks the
// mouse for hints and opens context menus on the right button's release.
#include "vcl/Forms.h"

#include <QLabel>

namespace vcl {

class TApplication::HintWindow : public QLabel {
public:
    HintWindow();
};

class TApplication::EventFilter : public QObject {
public:
    explicit EventFilter(TApplication* app) : app_(app) {}

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    TApplication* app_;
    QPoint lastMove_{-1, -1};
    QPoint lastRightRelease_{-1, -1};
    QObject* lastRightReceiver_ = nullptr;
};

}  // namespace vcl
