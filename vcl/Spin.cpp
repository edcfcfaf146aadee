#include "vcl/Spin.h"

#include <QLineEdit>
#include <QSpinBox>
#include <algorithm>

namespace vcl {

TSpinEdit::TSpinEdit(TComponent* owner) : TWinControl(owner, new QSpinBox)
{
    SetBounds(0, 0, 121, 22);
    box()->setRange(-2147483647, 2147483647);
    QObject::connect(box(), &QSpinBox::valueChanged, box(), [this](int v) {
        if (syncing_) return;
        HandleEvent([&] { SetValue(v); });
    });
}

QSpinBox* TSpinEdit::box() const { return static_cast<QSpinBox*>(Widget()); }

void TSpinEdit::SetMinValue(int v)
{
    min_ = v;
    SetValue(value_);
}

void TSpinEdit::SetMaxValue(int v)
{
    max_ = v;
    SetValue(value_);
}

void TSpinEdit::SetValue(int v)
{
    // A range of 0 to 0 means no limit.
    if (min_ != 0 || max_ != 0) v = std::clamp(v, min_, std::max(min_, max_));
    syncing_ = true;
    box()->setValue(v);
    syncing_ = false;
    if (v == value_) return;
    value_ = v;
    if (OnChange) OnChange(this);
}

void TSpinEdit::SetEditorEnabled(bool v)
{
    // The arrows still change the value; the text cannot be typed into.
    if (auto* edit = box()->findChild<QLineEdit*>()) edit->setReadOnly(!v);
}

}  // namespace vcl
