/*
 * Tests the bit button as placed in a small dialog. A click puts its modal result on the form
 * before OnClick runs. The default button takes Return or keypad Enter pressed in another control
 * of the form. When disabled, the button draws its glyph's second image. Each test builds a fresh
 * Dialog, whose OnClick records the click count and the form's modal result as seen during the
 * click.
 */
#include "vcl/Buttons.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/Spin.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace vcl;

namespace {

// A form with a spin edit to type into and an OK button, both in a panel.
struct Dialog {
    // Declared first, so the form that owns the three controls is built before them and destroyed
    // after the pointers to them.
    TForm form{nullptr};
    TPanel* panel = new TPanel(&form);
    TSpinEdit* edit = new TSpinEdit(&form);
    TBitBtn* ok = new TBitBtn(&form);
    int clicks = 0;
    int resultSeen = -1;  // the form's modal result as OnClick saw it
    Dialog()
    {
        panel->SetParent(&form);
        edit->SetParent(panel);
        ok->SetBounds(10, 10, 86, 25);
        ok->SetParent(panel);
        // bkOK supplies both the OK caption and the mrOk result that the first test checks.
        ok->SetKind(bkOK);
        ok->OnClick = [this](TObject*) {
            ++clicks;
            resultSeen = form.ModalResult();
        };
    }
};

}  // namespace

TEST(BitBtn, ClickSetsItsModalResultOnTheFormBeforeOnClick)
{
    Dialog d;
    EXPECT_EQ(d.ok->Caption(), QStringLiteral("OK"));
    EXPECT_EQ(d.ok->ModalResult(), mrOk);
    QTest::mouseClick(d.ok->Widget(), Qt::LeftButton);
    EXPECT_EQ(d.clicks, 1);
    EXPECT_EQ(d.resultSeen, mrOk);

    // A button without a modal result leaves the form's alone.
    d.form.SetModalResult(mrNone);
    d.ok->SetModalResult(mrNone);
    // Space clicks the button just as the mouse does.
    QTest::keyClick(d.ok->Widget(), Qt::Key_Space);
    EXPECT_EQ(d.clicks, 2);
    EXPECT_EQ(d.form.ModalResult(), mrNone);
}

TEST(BitBtn, TheDefaultButtonTakesEnterFromAnyControlOfItsForm)
{
    struct Case {
        const char* what;
        bool isDefault, enabled;
        Qt::Key key;
        int clicks;
    };
    const Case cases[] = {
        {"Return", true, true, Qt::Key_Return, 1},
        {"Enter on the keypad", true, true, Qt::Key_Enter, 1},
        {"Escape", true, true, Qt::Key_Escape, 0},
        {"a button that is not the default", false, true, Qt::Key_Return, 0},
        {"a disabled default button", true, false, Qt::Key_Return, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dialog d;
        d.ok->SetDefault(c.isDefault);
        d.ok->SetEnabled(c.enabled);
        QTest::keyClick(d.edit->Widget(), c.key);
        EXPECT_EQ(d.clicks, c.clicks);
        // The form's result shows whether a click happened: it is mrOk only if the enabled default
        // button was triggered.
        EXPECT_EQ(d.form.ModalResult(), c.clicks ? mrOk : mrNone);
    }
}

TEST(BitBtn, DisabledItShowsTheSecondImageOfItsGlyph)
{
    Dialog d;
    const QImage up = d.ok->Widget()->grab().toImage();
    d.ok->SetEnabled(false);
    const QImage off = d.ok->Widget()->grab().toImage();
    int check = 0;
    for (int y = 0; y < up.height(); ++y)
        for (int x = 0; x < up.width(); ++x)
            if ((up.pixel(x, y) & 0xFFFFFF) == 0x008000) {
                ++check;
                EXPECT_EQ(off.pixel(x, y) & 0xFFFFFF, clBtnShadow) << x << "," << y;
            }
    EXPECT_EQ(check, 39) << "the whole green check, three pixels thick";
}
