/*
 * Tests paging through the folder's entries, filter and folder changes, the contents of the file
 * list, switching volumes and file names that are not valid UTF-8. Each test prepares files in the
 * fixture's folder and opens the form. It then calls the form's handlers directly or sends events,
 * and checks shownEntries, the count in Label1, and the beeps and errors the fixture records.
 * Calls that are expected to report a failure are wrapped in HandleEvent, and the reported
 * messages are then read from errors.
 */
#include "tests/browser/MainWindowFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>

#include <sys/stat.h>

using namespace vcl;

namespace {

// One command per paging button, plus Pick for a double-click on a file-list entry.
enum Command { Top, Prev, Next, End, Pick };

struct Step {
    Command command;
    int first, last;  // entries shown afterwards; last < first: none
    // True when exactly one beep is expected from the step, false when none is.
    bool beep;
    int pick = 0;     // Pick: the 1-based entry double-clicked in the file list
};

struct NavCase {
    int entries;
    std::vector<Step> steps;
};

// Names the command in trace messages; the "?" after the switch covers values outside the enum.
const char* nameOf(Command c)
{
    switch (c) {
    case Top: return "Top";
    case Prev: return "Previous";
    case Next: return "Next";
    case End: return "End";
    case Pick: return "double-click";
    }
    return "?";
}

}  // namespace

TEST_F(MainWindowTest, PagingStepsFiftyEntriesFromWhereThePageBegins)
{
    // Paging moves 50 entries from the current first entry, not from multiples of 50. With 120
    // entries, End shows 71-120 and Prev then shows 21-70. From 21, Prev goes to 1-50 and beeps,
    // while from 51 it goes to 1-50 without a beep. Next and Prev beep when there is no room to
    // move; Top and End never beep. Picking entry 30 starts the page there (30-79), and Next then
    // shows 80-120. With 0 entries, the expected range 1..0 is empty.
    const std::vector<NavCase> cases = {
        {0, {{Next, 1, 0, true}, {Prev, 1, 0, true}, {Top, 1, 0, false}, {End, 1, 0, false}, {Pick, 1, 0, false, 0}}},
        {30, {{Next, 1, 30, true}, {Prev, 1, 30, true}, {End, 1, 30, false}, {Top, 1, 30, false}}},
        {50, {{Next, 1, 50, true}, {End, 1, 50, false}, {Prev, 1, 50, true}}},
        {51,
         {{Next, 51, 51, false}, {Next, 51, 51, true}, {Prev, 1, 50, false}, {End, 2, 51, false},
          {Prev, 1, 50, true}}},
        {120,
         {{Next, 51, 100, false}, {Next, 101, 120, false}, {Next, 101, 120, true}, {Prev, 51, 100, false},
          {Prev, 1, 50, false}, {Prev, 1, 50, true}, {End, 71, 120, false}, {Prev, 21, 70, false},
          {Prev, 1, 50, true}, {Pick, 120, 120, false, 120}, {Next, 120, 120, true}, {Pick, 30, 79, false, 30},
          {Prev, 1, 50, true}, {Pick, 30, 79, false, 30}, {Next, 80, 120, false}, {Top, 1, 50, false}}},
    };
    for (const NavCase& c : cases) {
        // Each case starts clean: close the form, empty the folder, write N glyphs and reopen.
        closeWindow();
        for (const auto& e : std::filesystem::directory_iterator(dir())) std::filesystem::remove(e.path());
        writeGlyphs(c.entries);
        openWindow();
        const QString count = QStringLiteral("%1 Einträge").arg(c.entries);
        EXPECT_EQ(form->Label1->Caption(), count) << "the count shows from the start";
        EXPECT_EQ(shownEntries(), range(1, std::min(50, c.entries)));
        int step = 0;
        for (const Step& s : c.steps) {
            SCOPED_TRACE(testing::Message() << "N = " << c.entries << ", step " << ++step << ": " << nameOf(s.command));
            beeps = 0;
            // A marker text in the status panel shows which steps rewrite it.
            form->StatusBar1->Panels(0)->SetText(QStringLiteral("marker"));
            switch (s.command) {
            case Top: form->sbTopClick(nullptr); break;
            case Prev: form->sbPrevClick(nullptr); break;
            case Next: form->SBNextClick(nullptr); break;
            case End: form->SBEndClick(nullptr); break;
            case Pick:
                // Pick selects the 0-based row s.pick-1 before calling the double-click handler.
                // For the empty folder, pick 0 gives row -1.
                form->FileListBox1->SetItemIndex(s.pick - 1);
                form->FileListBox1DblClick(nullptr);
                break;
            }
            EXPECT_EQ(shownEntries(), range(s.first, s.last));
            EXPECT_EQ(beeps, s.beep ? 1 : 0);
            // Only Top writes the folder into the status bar.
            EXPECT_EQ(form->StatusBar1->Panels(0)->Text(),
                      s.command == Top ? form->DirectoryListBox1->Directory() : QStringLiteral("marker"));
            EXPECT_EQ(form->Label1->Caption(), count);
        }
        EXPECT_TRUE(errors.empty());
    }
}

TEST_F(MainWindowTest, DisabledPagingButtonsIgnoreClicks)
{
    writeGlyphs(60);
    writeText("a.txt", "text");
    openWindow();
    // Index 4 is the *.TXT filter, so only a.txt matches. The buttons are disabled, and no cells
    // are shown for that entry.
    form->FilterComboBox1->Select(4);
    EXPECT_EQ(form->Label1->Caption(), QStringLiteral("1 Einträge"));
    for (TSpeedButton* b : {form->sbTop, form->sbPrev, form->SBNext, form->SBEnd}) {
        EXPECT_FALSE(b->Enabled());
        QWidget* w = b->Widget();
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(w->mapToGlobal(QPoint(5, 5))),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(w->mapToGlobal(QPoint(5, 5))),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
        QApplication::sendEvent(w, &release);
    }
    EXPECT_EQ(beeps, 0);
    EXPECT_EQ(shownEntries(), std::vector<int>{});
    // Disabled, a single-image glyph shows the embossed grey look, not its black.
    const QImage face = form->SBNext->Widget()->grab().toImage();
    bool black = false, shadow = false;
    for (int y = 0; y < face.height(); ++y)
        for (int x = 2; x < face.width() - 2; ++x) {
            const QRgb p = face.pixel(x, y) & 0xFFFFFF;
            if (y > 2 && y < face.height() - 2 && p == 0) black = true;
            if (p == clBtnShadow) shadow = true;
        }
    EXPECT_FALSE(black);
    EXPECT_TRUE(shadow);
}

TEST_F(MainWindowTest, FilterChangeRefreshesInTheChosenModeAndCounts)
{
    writeGlyphs(3);
    // Three glyphs plus one other bitmap give 4 entries under the *.BMP filters.
    writeBmp("pic.bmp", 4, 4);
    openWindow();
    form->FileListBox1->SetItemIndex(2);
    // Filter entries 0 and 1 share the *.BMP mask but choose different cell modes: 1 shows the IM
    // cells and 0 shows the SB cells.
    form->FilterComboBox1->Select(1);
    EXPECT_EQ(form->FileListBox1->ItemIndex(), 2) << "the same mask: the list is not read again";
    EXPECT_EQ(form->Label1->Caption(), QStringLiteral("4 Einträge"));
    EXPECT_EQ(shownEntries(), range(1, 4));
    EXPECT_TRUE(im(1)->Visible());
    EXPECT_FALSE(sb(1)->Visible());

    form->FilterComboBox1->Select(0);
    EXPECT_EQ(form->FileListBox1->ItemIndex(), 2);
    EXPECT_TRUE(sb(1)->Visible());

    // Index 2 is *.ICO, which matches nothing here.
    form->FilterComboBox1->Select(2);
    EXPECT_EQ(form->FileListBox1->ItemIndex(), -1) << "another mask: read again, nothing selected";
    EXPECT_EQ(form->Label1->Caption(), QStringLiteral("0 Einträge"));
}

TEST_F(MainWindowTest, FailingRefreshLeavesTheCountAsItWas)
{
    writeGlyphs(5);
    std::filesystem::create_directory(dir("broken"));
    // In the broken folder, a.bmp is a valid bitmap and b.bmp holds text, so loading fails on the
    // second entry.
    testsupport::writeFile(dir("broken") / "a.bmp", testsupport::makeBmp(testsupport::solidBmp(4, 4, 0)));
    const std::string junk = "definitely not a bitmap";
    testsupport::writeFile(dir("broken") / "b.bmp", std::span(reinterpret_cast<const uint8_t*>(junk.data()), junk.size()));
    openWindow();
    ASSERT_EQ(form->Label1->Caption(), QStringLiteral("5 Einträge"));
    const QString status = form->StatusBar1->Panels(0)->Text();

    HandleEvent([&] { form->DirectoryListBox1->SetDirectory(QString::fromStdString(dir("broken").string())); });
    EXPECT_EQ(errors, std::vector<QString>{QStringLiteral("Bitmap ist ungültig.")});
    EXPECT_EQ(form->Label1->Caption(), QStringLiteral("5 Einträge"));
    EXPECT_EQ(shownEntries(), range(1, 2)) << "the cells before the failing one, and the failing one";
    EXPECT_EQ(form->StatusBar1->Panels(0)->Text(), status) << "a folder change leaves the status bar";
}

TEST_F(MainWindowTest, FolderListOpensFoldersAndIgnoresTheOneShown)
{
    // Two glyphs in the start folder and three bitmaps in sub; the mixed-case BMP must match the
    // mask too.
    writeGlyphs(2);
    std::filesystem::create_directory(dir("sub"));
    for (const char* n : {"x.bmp", "y.BMP", "z.bmp"})
        testsupport::writeFile(dir("sub") / n, testsupport::makeBmp(testsupport::solidBmp(4, 4, 0)));
    std::filesystem::create_directory(dir(".hidden"));
    openWindow();
    TDirectoryListBox* folders = form->DirectoryListBox1;

    // The path from the root down, then the sub-folders; hidden ones left out.
    const int last = folders->ItemCount() - 1;
    EXPECT_EQ(folders->ItemText(0), QStringLiteral("/"));
    EXPECT_EQ(folders->ItemPath(last), QString::fromStdString(dir("sub").string()));
    EXPECT_EQ(folders->ItemPath(last - 1), folders->Directory());

    int changes = 0;
    folders->OnChange = [&](TObject* s) {
        ++changes;
        form->DirectoryListBox1Change(s);
    };
    // Setting the folder already open must not fire OnChange.
    folders->SetDirectory(folders->Directory());
    EXPECT_EQ(changes, 0) << "the folder already shown";

    // A double-click on the folder's entry in the real list control.
    auto* list = static_cast<QListWidget*>(folders->Widget());
    QListWidgetItem* item = list->item(last);
    QWidget* viewport = list->viewport();
    const QPoint at = list->visualItemRect(item).center();
    form->Show();
    // This press, release, double-click, release sequence matches how Qt delivers a double click
    // to a list viewport.
    for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                           QEvent::MouseButtonRelease}) {
        const bool down = t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick;
        QMouseEvent e(t, at, viewport->mapToGlobal(at), Qt::LeftButton, down ? Qt::LeftButton : Qt::NoButton,
                      Qt::NoModifier);
        QApplication::sendEvent(viewport, &e);
    }
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(folders->Directory(), QString::fromStdString(dir("sub").string()));
    EXPECT_EQ(QDir::currentPath(), folders->Directory()) << "the folder becomes the current directory";
    EXPECT_EQ(form->Label1->Caption(), QStringLiteral("3 Einträge"));
    EXPECT_EQ(form->FileListBox1->Items().list(), (QStringList{"x.bmp", "y.BMP", "z.bmp"}));
    EXPECT_EQ(shownEntries(), range(1, 3));

    // Enter on the parent's entry opens it; a single click only selects.
    const int parent = folders->ItemCount() - 2;
    // Moving the current row alone does not open the folder; only the Return key does.
    list->setCurrentRow(parent);
    EXPECT_EQ(changes, 1);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(list, &enter);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(folders->Directory(), tmp.path());
    EXPECT_EQ(form->Label1->Caption(), QStringLiteral("2 Einträge"));
}

TEST_F(MainWindowTest, FileListHoldsMatchingRegularFilesSortedWithoutRegardToCase)
{
    writeBmp("b.bmp");
    writeBmp("A.BMP");
    writeBmp("c.Bmp");
    writeBmp(".hidden.bmp");
    writeText("note.txt", "x");
    std::filesystem::create_directory(dir("folder.bmp"));
    // The folder holds a FIFO, a directory named like a bitmap, a hidden file, a link to b.bmp and
    // a link to a missing target. Of these, only the link to the regular file is expected in the
    // list.
    ASSERT_EQ(::mkfifo((dir() / "pipe.bmp").c_str(), 0600), 0);
    std::filesystem::create_symlink(dir() / "b.bmp", dir() / "link.bmp");
    std::filesystem::create_symlink(dir() / "gone", dir() / "dangling.bmp");
    openWindow();
    // Case-insensitive sort: A.BMP comes before b.bmp. Matching ignores extension case.
    EXPECT_EQ(form->FileListBox1->Items().list(), (QStringList{"A.BMP", "b.bmp", "c.Bmp", "link.bmp"}));
    EXPECT_EQ(form->FileListBox1->ItemIndex(), -1);
    EXPECT_TRUE(errors.empty());
}

TEST_F(MainWindowTest, VolumeThatCannotBeEnteredLeavesTheViewAsItWas)
{
    writeGlyphs(2);
    const QString here = QDir::currentPath();
    auto saved = TDriveComboBox::VolumeSource();
    // Replaces the volume list before the form is built and restores it right after, so later
    // tests see the real volumes. The lambda keeps its own copy of here.
    TDriveComboBox::VolumeSource() = [here] {
        return std::vector<TVolume>{{QStringLiteral("/"), QStringLiteral("/")},
                                    {QStringLiteral("/nonexistent-medium"), QStringLiteral("/nonexistent-medium")},
                                    {here, here}};
    };
    openWindow();
    TDriveComboBox::VolumeSource() = saved;
    TDriveComboBox* drives = form->DriveComboBox1;
    // The drive shown is the volume whose path equals the current folder.
    EXPECT_EQ(drives->Drive(), here);

    int changes = 0;
    form->DirectoryListBox1->OnChange = [&](TObject*) { ++changes; };
    // Volume 1 does not exist. Selecting it reports one error, fires no folder change and leaves
    // the folder and grid as they were.
    HandleEvent([&] { drives->SelectIndex(1); });
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("E/A-Fehler "))) << errors[0].toStdString();
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(form->DirectoryListBox1->Directory(), here);
    EXPECT_EQ(shownEntries(), range(1, 2));

    // The root volume can be entered: the folder list moves there.
    HandleEvent([&] { drives->SelectIndex(0); });
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(form->DirectoryListBox1->Directory(), QStringLiteral("/"));
    // And back: to the folder last open on that volume.
    HandleEvent([&] { drives->SelectIndex(2); });
    EXPECT_EQ(form->DirectoryListBox1->Directory(), here);
}

TEST_F(MainWindowTest, NamesThatAreNotUtf8OpenByTheirBytes)
{
    // Bytes that are not valid UTF-8, used both in a file name and in a folder name.
    const std::string bad = "bad\xff\xfe";
    testsupport::writeFile(dir() / (bad + ".bmp"), testsupport::makeBmp(testsupport::solidBmp(24, 8, 0x00FF00)));
    std::filesystem::create_directory(dir() / ("dir" + std::string("\xe9")));
    testsupport::writeFile(dir() / ("dir" + std::string("\xe9")) / "in.bmp",
                           testsupport::makeBmp(testsupport::solidBmp(4, 4, 0)));
    openWindow();
    ASSERT_TRUE(errors.empty()) << errors.front().toStdString();
    ASSERT_EQ(shownEntries(), range(1, 1));
    // A glyph width of 24 proves the 24×8 image itself was read.
    EXPECT_EQ(sb(1)->Glyph()->Width(), 24) << "opened by the bytes the folder holds";
    // Shown text and the clipboard carry replacement characters for the undecodable bytes.
    EXPECT_EQ(DisplayText(sb(1)->Hint()), QString::fromUtf8("bad\uFFFD\uFFFD.bmp"));
    form->im1DblClick(sb(1));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("bad\uFFFD\uFFFD.bmp"));

    TDirectoryListBox* folders = form->DirectoryListBox1;
    const int last = folders->ItemCount() - 1;
    EXPECT_EQ(folders->ItemText(last), QString::fromUtf8("dir\uFFFD"));
    HandleEvent([&] { folders->OpenItem(last); });
    EXPECT_TRUE(errors.empty()) << errors.front().toStdString();
    // FileNameToBytes gives back the folder's raw bytes, which shows the folder was opened by its
    // bytes and not by its display text.
    EXPECT_EQ(FileNameToBytes(folders->Directory()), (dir() / ("dir" + std::string("\xe9"))).string());
    EXPECT_EQ(form->FileListBox1->Items().list(), QStringList{"in.bmp"});
    // QTemporaryDir cannot remove names it cannot decode.
    std::filesystem::remove_all(dir() / ("dir" + std::string("\xe9")));
    std::filesystem::remove(dir() / (bad + ".bmp"));
}

TEST_F(MainWindowTest, RemovedStartFolderIsReportedAndTheNearestFolderAboveOpens)
{
    writeGlyphs(3);
    const std::filesystem::path gone = dir("gone") / "deeper";
    std::filesystem::create_directories(gone);
    // The current folder and PWD both point into a tree that is then deleted, so the form starts
    // in a folder that no longer exists. PWD is restored once the form is open.
    QDir::setCurrent(QString::fromStdString(gone.string()));
    const QByteArray savedPwd = qgetenv("PWD");
    qputenv("PWD", QByteArray::fromStdString(gone.string()));
    std::filesystem::remove_all(dir("gone"));
    openWindow();
    qputenv("PWD", savedPwd);
    // One error is reported with a single caption, and both lists fall back to the nearest folder
    // that still exists, the fixture's own folder.
    ASSERT_EQ(errors, std::vector<QString>{QStringLiteral("E/A-Fehler 2.")});
    EXPECT_EQ(captions, std::vector<QString>{QStringLiteral("Orbisa V1.1")});
    EXPECT_EQ(form->DirectoryListBox1->Directory(), tmp.path());
    EXPECT_EQ(form->FileListBox1->Directory(), tmp.path());
    EXPECT_EQ(shownEntries(), range(1, 3));
    EXPECT_EQ(form->Label1->Caption(), QStringLiteral("3 Einträge"));
}
