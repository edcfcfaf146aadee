// What a screen reader meets in the main window: roles and names of the
// cells, the paging and exit buttons and the text view; hidden cells invisible.
#include "tests/browser/MainWindowFixture.h"
#include "tests/support/IconBuilder.h"

#include <QAccessible>

using namespace vcl;

namespace {

struct Seen {
    QAccessible::Role role;
    std::string name;
    bool invisible;
};

Seen seen(const TControl* c)
{
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c->Widget());
    if (!a) return {QAccessible::NoRole, "(no interface)", true};
    return {a->role(), a->text(QAccessible::Name).toStdString(), bool(a->state().invisible)};
}

}  // namespace

TEST_F(MainWindowTest, CellsAndButtonsHaveRolesAndNamesAndHiddenCellsAreInvisible)
{
    writeGlyphs(3);
    testsupport::writeFile(dir("i1.ico"), testsupport::makeIcon({testsupport::iconImage(16, 16, 4, 0xFF0000)}));
    openWindow();
    showWindow();

    struct Case {
        const char* what;
        const TControl* control;
        QAccessible::Role role;
        const char* name;
    };
    const Case buttons[] = {
        {"sbTop", form->sbTop, QAccessible::Button, "Anfang"},
        {"sbPrev", form->sbPrev, QAccessible::Button, "Vorherige 50 Glyphs"},
        {"SBNext", form->SBNext, QAccessible::Button, "Nächsten 50 Glyphs"},
        {"SBEnd", form->SBEnd, QAccessible::Button, "Letzten 50  Glyphs"},
        {"SpeedButton3", form->SpeedButton3, QAccessible::Button, "Programm-Ende..."},
        {"SB1", sb(1), QAccessible::Button, "g001.bmp"},
        {"SB3", sb(3), QAccessible::Button, "g003.bmp"},
        {"Label1", form->Label1, QAccessible::StaticText, "3 Einträge"},
    };
    for (const Case& c : buttons) {
        const Seen s = seen(c.control);
        EXPECT_EQ(s.role, c.role) << c.what;
        EXPECT_EQ(s.name, c.name) << c.what;
        EXPECT_FALSE(s.invisible) << c.what;
    }
    for (const TControl* hidden : {static_cast<TControl*>(sb(4)), static_cast<TControl*>(im(1))})
        EXPECT_TRUE(seen(hidden).invisible) << hidden->Name().toStdString() << " is hidden";

    // Picture mode: the image cells are pictures named by their files, the speed-button cells hidden.
    form->FilterComboBox1->Select(2);
    ASSERT_TRUE(errors.empty()) << errors.front().toStdString();
    const Seen icon = seen(im(1));
    EXPECT_EQ(icon.role, QAccessible::Graphic);
    EXPECT_EQ(icon.name, "i1.ico");
    EXPECT_FALSE(icon.invisible);
    EXPECT_TRUE(seen(sb(1)).invisible);
    EXPECT_TRUE(seen(im(2)).invisible);

    // Text mode: the view is named by what it shows.
    writeText("liesmich.txt", "Erste Zeile\r\nZweite Zeile");
    form->FilterComboBox1->Select(4);
    form->FileListBox1->SetItemIndex(0);
    HandleEvent([&] { form->FileListBox1DblClick(nullptr); });
    const Seen view = seen(form->RichEdit1);
    EXPECT_EQ(view.role, QAccessible::Document);
    EXPECT_EQ(view.name, "Erste Zeile");
    EXPECT_FALSE(view.invisible);
}
