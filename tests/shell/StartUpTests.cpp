// The start-up: the application's title and its two forms, in order.
#include "browser/Unit2.h"
#include "shell/Startup.h"
#include "tests/browser/MainWindowFixture.h"

using namespace vcl;

TEST_F(MainWindowTest, StartUpMakesTheMainWindowThenTheAboutBoxEachWithItsVersion)
{
    Application->SetTitle(QString());
    StartUp();
    form = Form1;  // freed by the fixture
    ASSERT_NE(frmUeber, nullptr);
    EXPECT_EQ(Application->Title(), QStringLiteral("Orbisa V1.1"));
    EXPECT_EQ(frmUeber->Label1->Caption(), QStringLiteral("Orbisa V1.2")) << "the box keeps a version of its own";
    EXPECT_EQ(Application->MainForm(), Form1);
    EXPECT_FALSE(frmUeber->Widget()->isVisible());
    std::vector<TComponent*> forms;
    for (int i = 0; i < Application->ComponentCount(); ++i) forms.push_back(Application->Components(i));
    EXPECT_EQ(forms, (std::vector<TComponent*>{Form1, frmUeber}));

    // "&Über..." shows the box modally and does not look at the result.
    std::vector<TForm*> shown;
    seams().showModal = [&](TForm& f) {
        shown.push_back(&f);
        return mrOk;
    };
    Form1->ber1->Action()->trigger();
    seams().showModal = nullptr;
    EXPECT_EQ(shown, std::vector<TForm*>{frmUeber});
    delete frmUeber;
    frmUeber = nullptr;
}
