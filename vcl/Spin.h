#pragma once
// TSpinEdit: a number between MinValue and MaxValue.
#include "vcl/Controls.h"

class QSpinBox;

namespace vcl {

class TSpinEdit : public TWinControl {
public:
    explicit TSpinEdit(TComponent* owner);
    int MinValue() const { return min_; }
    int MaxValue() const { return max_; }
    void SetMinValue(int v);
    void SetMaxValue(int v);
    int Value() const { return value_; }
    // Clamped to the range; a change fires OnChange.
    void SetValue(int v);
    void SetEditorEnabled(bool v);
    TNotifyEvent OnChange;

private:
    QSpinBox* box() const;
    int min_ = 0, max_ = 0, value_ = 0;
    bool syncing_ = false;
};

}  // namespace vcl
