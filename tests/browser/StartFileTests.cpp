// The window started on a file: the filter of its kind, the file selected,
// the page or the text view as a double-click on it in the file list leaves them.
#include "tests/browser/MainWindowFixture.h"
#include "tests/support/IconBuilder.h"
#include "tests/support/MetafileBuilder.h"

#include <QDir>

using namespace vcl;
using namespace testsupport;

TEST_F(MainWindowTest, StartedOnAFileTheWindowShowsItAsADoubleClickInTheFileListWould)
{
    writeGlyphs(120);  // g001.bmp to g120.bmp
    writeBmp("Bild.BMP");
    writeFile(dir("a.ico"), makeIcon({iconImage(16, 16, 4, 0xFF0000)}));
    writeFile(dir("B.ICO"), makeIcon({iconImage(16, 16, 4, 0x0000FF)}));
    writeFile(dir("m.wmf"), WmfBuilder(0, 0, 1440, 1440).build());
    writeFile(dir("e.EMF"), EmfBuilder(0, 0, 1000, 1000).build());
    writeText("liesmich.txt", "Erste Zeile\r\nZweite Zeile");
    writeText("ZWEI.TXT", "zwei");
    writeText("start.bat", "@echo off\r\n");
    writeText("Brief.RTF", "{\\rtf1 Sehr geehrte {\\b Damen}}");
    writeText("\xE4rger.txt", "nicht UTF-8 im Namen");  // a Latin-1 name, listed last
    struct RemoveLatin1 {  // which QTemporaryDir cannot name
        std::filesystem::path path;
        ~RemoveLatin1() { std::filesystem::remove(path); }
    } removeLatin1{dir("\xE4rger.txt")};
    writeText("notizen.md", "# keine Art des Programms");
    writeText("ohne-endung", "");
    std::filesystem::create_directory(dir("ordner.bmp"));

    struct Case {
        const char* name;  // as the file system stores it
        int filter;
        std::vector<int> page;  // entry numbers the grid shows; empty in text mode
        int selected;           // the file list's entry index, -1 for none
        const char* text;       // what the text view shows, nullptr when it is hidden
        int entries;
    };
    const Case cases[] = {
        {"g060.bmp", 0, range(61, 110), 60, nullptr, 121},  // after Bild.BMP: entry 61
        {"g120.bmp", 0, {121}, 120, nullptr, 121},
        {"Bild.BMP", 0, range(1, 50), 0, nullptr, 121},
        {"B.ICO", 2, {2}, 1, nullptr, 2},
        {"m.wmf", 3, {1}, 0, nullptr, 1},
        {"e.EMF", 6, {1}, 0, nullptr, 1},
        {"liesmich.txt", 4, {}, 0, "Erste Zeile\nZweite Zeile", 3},
        {"ZWEI.TXT", 4, {}, 1, "zwei", 3},
        {"\xE4rger.txt", 4, {}, 2, "nicht UTF-8 im Namen", 3},
        {"start.bat", 5, {}, 0, "@echo off\n", 1},
        {"Brief.RTF", 7, {}, 0, "Sehr geehrte Damen", 1},
        // No kind of the program's: the window as a start in the folder leaves it.
        {"notizen.md", 0, range(1, 50), -1, nullptr, 121},
        {"ohne-endung", 0, range(1, 50), -1, nullptr, 121},
        // A folder whose name a mask takes is no entry of the file list.
        {"ordner.bmp", 0, range(1, 50), -1, nullptr, 121},
    };
    for (const Case& c : cases) {
        const String name = FileNameFromBytes(c.name);
        SCOPED_TRACE(c.name);
        errors.clear();
        openWindowOn(name);
        EXPECT_TRUE(errors.empty()) << errors.front().toStdString();
        EXPECT_EQ(form->FilterComboBox1->ItemIndex(), c.filter);
        EXPECT_EQ(form->FileListBox1->Items().Count(), c.entries);
        EXPECT_EQ(form->FileListBox1->ItemIndex(), c.selected);
        if (c.selected >= 0) {
            EXPECT_EQ(form->FileListBox1->Items()[c.selected], name);
        }
        EXPECT_EQ(shownEntries(), c.page);
        EXPECT_EQ(form->Label1->Caption(), QStringLiteral("%1 Einträge").arg(c.entries));
        EXPECT_EQ(form->RichEdit1->Visible(), c.text != nullptr);
        if (c.text) {
            EXPECT_EQ(form->RichEdit1->Text().replace(QLatin1String("\r\n"), QLatin1String("\n")).toStdString(),
                      c.text);
            EXPECT_EQ(form->StatusBar1->Panels(0)->Text(), QDir::currentPath() + QLatin1Char('/') + name);
        }
        const bool paging = c.text == nullptr;
        EXPECT_EQ(form->sbTop->Enabled(), paging);
        EXPECT_EQ(form->SBNext->Enabled(), paging);
        closeWindow();
    }
}

TEST_F(MainWindowTest, StartedOnAFileOnlyThePageFromItOnIsFilled)
{
    // a.ico cannot be read: it stands on the first page of the icon filter,
    // which a start on b.ico never fills; a start on a.ico fills its own page once.
    writeText("a.ico", "kein Symbol");
    writeFile(dir("b.ico"), makeIcon({iconImage(16, 16, 4, 0xFF0000)}));
    writeText("c.ico", "auch kein Symbol");
    struct Case {
        const char* name;
        std::vector<int> page;
        std::vector<QString> errors;
        int firstWidth;  // of the picture in cell 1
    };
    const Case cases[] = {
        {"b.ico", {2, 3}, {QStringLiteral("Ungültiges Symbol.")}, 32},  // c.ico on its page fails, once
        {"a.ico", {1}, {QStringLiteral("Ungültiges Symbol.")}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        errors.clear();
        openWindowOn(QString::fromLatin1(c.name));
        EXPECT_EQ(errors, c.errors);
        EXPECT_EQ(form->FilterComboBox1->ItemIndex(), 2);
        EXPECT_EQ(form->FileListBox1->Items()[form->FileListBox1->ItemIndex()], QString::fromLatin1(c.name));
        EXPECT_EQ(shownEntries(), c.page);
        EXPECT_EQ(im(1)->Picture()->Width(), c.firstWidth);
        EXPECT_EQ(form->Label1->Caption(), QStringLiteral("3 Einträge")) << "counted though the page failed";
        closeWindow();
    }
    // Glyph mode: a broken first page is not shown when the start file's page holds no broken file.
    writeText("a.bmp", "kein Bild");
    writeBmp("b.bmp");
    errors.clear();
    openWindowOn(QStringLiteral("b.bmp"));
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(shownEntries(), std::vector<int>{2});
}
