/*
 * Builds a grid of 50 cells, each a speed button and an image at the same place, and finds them
 * again by the names SB1..SB50 and IM1..IM50. FillPage fills the cells from the file list,
 * starting at the shared EntryCursor, and records the page in Shown. The paging and folder
 * handlers set EntryCursor and then call rbBMPClick, which either fills a page or, for the text
 * filters, shows the selected file in RichEdit1 with paging turned off. HoverCell, set by the
 * mouse, tells the glyph menu which button to change.
 */
#include "browser/Unit1.h"

#include "browser/GlyphCount.h"
#include "browser/Unit2.h"
#include "vcl/Clipbrd.h"
#include "vcl/PageReadAhead.h"
#include "vcl/Windows.h"

using namespace vcl;

TForm1* Form1 = nullptr;
int EntryCursor = 0;
int HoverCell = 0;
ShownPage Shown;

namespace {

// Five rows of ten give the 50 cells that the paging steps of 50 and 49 below rely on.
const int kRows = 5;
const int kColumns = 10;
const int kCells = kRows * kColumns;

String cellName(const char* prefix, int n) { return QLatin1String(prefix) + IntToStr(n); }

}  // namespace

// Filter index 0 is glyph mode, 1 to 3 and 6 picture mode, 4, 5 and 7 text mode.
bool TForm1::textMode() const
{
    return FilterComboBox1->ItemIndex() == 4 || FilterComboBox1->ItemIndex() == 5 || FilterComboBox1->ItemIndex() == 7;
}

TForm1::TForm1(TComponent* Owner, const String& StartFile) : TForm(Owner), startFile_(StartFile) {}

// ---- The cell grid ----

void TForm1::FormCreate(TObject* Sender)
{
    SetHint(QStringLiteral("Doppelklick mit der linken Maustaste\rkopiert den Namen in das Clipboard."));

    // With the default cell side S of 40, the bevel becomes 5*40+60 = 260 high and 10*40+110 = 510
    // wide, the same as its size in the form description.
    const int S = SpinEdit1->Value();
    Bevel1->SetHeight(5 * S + 60);
    Bevel1->SetWidth(10 * S + 110);
    RichEdit1->SetWidth(Bevel1->Width());
    RichEdit1->SetHeight(Bevel1->Height());

    StatusBar1->Panels(0)->SetText(DirectoryListBox1->Directory());

    EntryCursor = 0;
    HoverCell = 0;

    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kColumns; ++c) {
            const int n = (r - 1) * kColumns + c;
            // Cells sit 10 pixels apart inside a 16-pixel margin; with S = 40, the cell in column
            // 10 starts at 16 + 9*50 = 466.
            const int left = 16 + (c - 1) * (S + 10);
            const int top = 16 + (r - 1) * (S + 10);

            auto* sb = new TSpeedButton(this);
            sb->SetParent(Panel1);
            sb->SetName(cellName("SB", n));
            sb->SetBounds(left, top, S, S);
            sb->OnDblClick = [this](TObject* s) { im1DblClick(s); };
            sb->OnMouseMove = [this](TObject* s, TShiftState sh, int x, int y) { sb2MouseMove(s, sh, x, y); };
            // The tag is the cell number, which HoverCell and N11Click use to find the button
            // again by name.
            sb->SetTag(n);
            sb->SetGroupIndex(1);
            sb->SetVisible(false);
            sb->SetDragMode(dmAutomatic);
            sb->OnStartDrag = [this](TObject* s, std::vector<String>& files) { CellStartDrag(s, files); };

            auto* im = new TImage(this);
            im->SetParent(Panel1);
            im->SetName(cellName("IM", n));
            im->SetBounds(left, top, S, S);
            im->OnDblClick = [this](TObject* s) { im1DblClick(s); };
            im->OnMouseMove = [this](TObject* s, TShiftState sh, int x, int y) { sb2MouseMove(s, sh, x, y); };
            im->SetTag(n);
            im->SetStretch(true);
            im->SetVisible(false);
            im->SetDragMode(dmAutomatic);
            im->OnStartDrag = [this](TObject* s, std::vector<String>& files) { CellStartDrag(s, files); };
        }

    // Started on a file, only the page from that file on is filled.
    if (startFile_.isEmpty() || !openStartFile(startFile_)) BitBtn1Click(Sender);
    // The count shows from the start, not only after the first folder or filter change.
    showEntryCount();
    // Lays out the side panel once at startup, before the splitter has been moved.
    Splitter2Moved(Sender);
}

void TForm1::ResetCells(bool Visible)
{
    for (int n = 1; n <= kCells; ++n) {
        // Every cell name must exist here, so this may only run between FormCreate and
        // FormDestroy.
        auto* sb = static_cast<TSpeedButton*>(FindComponent(cellName("SB", n)));
        sb->SetVisible(Visible);
        sb->SetGlyph(nullptr);
        auto* im = static_cast<TImage*>(FindComponent(cellName("IM", n)));
        // Images always start hidden; only the buttons follow Visible, and FillPage shows the
        // images it fills.
        im->SetVisible(false);
        im->SetPicture(nullptr);
    }
}

void TForm1::FormDestroy()
{
    for (int n = 1; n <= kCells; ++n) {
        // The cells are deleted by name so that FormCreate can make new ones under the same names.
        delete FindComponent(cellName("SB", n));
        delete FindComponent(cellName("IM", n));
    }
}

void TForm1::SpinEdit1Change(TObject* Sender)
{
    // Changing the cell size rebuilds the whole grid and refills it through FormCreate.
    FormDestroy();
    FormCreate(Sender);
}

// ---- Page fill and view refresh ----

void TForm1::FillPage()
{
    RichEdit1->SetVisible(false);
    ResetCells(false);
    const TStrings& entries = FileListBox1->Items();
    const int N = entries.Count();
    if (N == 0) {
        // With no entries the grid stays empty and Shown goes back to First 1, Last 0.
        Shown = ShownPage{};
        return;
    }
    HoverCell = 0;
    // Turns the 1-based EntryCursor into the 0-based index b; a cursor of 0 and a cursor of 1 both
    // start at entry 0.
    if (EntryCursor > 0) --EntryCursor;
    const int b = EntryCursor;

    Screen->SetCursor(crHourGlass);
    struct RestoreCursor {
        // The destructor resets the cursor on every return, the early one at b > N included.
        ~RestoreCursor() { Screen->SetCursor(crDefault); }
    } restore;

    // Last starts below First, so a page that ends up filling nothing reads as empty; when b
    // equals N, the loop stops at once.
    Shown = ShownPage{b + 1, b};
    if (b > N) return;
    const bool glyphs = FilterComboBox1->ItemIndex() == 0;
    // The page's files asked for together and decoded on worker threads as
    // their cells keep them, while the cells below take them one by one.
    std::vector<String> page;
    std::vector<std::optional<TBitmapKeep>> keeps;
    // One keep is made per cell, in order: entry i goes to cell i-b+1.
    for (int i = b; i < std::min(N, b + kCells); ++i) {
        page.push_back(entries[i]);
        const int k = i - b + 1;
        if (glyphs)
            keeps.push_back(static_cast<TSpeedButton*>(FindComponent(cellName("SB", k)))->Glyph()->Keep());
        else
            keeps.push_back(static_cast<TImage*>(FindComponent(cellName("IM", k)))->Picture()->BitmapKeep(entries[i]));
    }
    TPageReadAhead readAhead(page, std::move(keeps));
    for (int k = 0;;) {
        if (EntryCursor == N) break;
        ++k;
        ++EntryCursor;
        // EntryCursor is raised before this check, so after a full page it points one past the
        // last shown entry. For example, b = 0 leaves it at 51, the 1-based start of the next
        // page.
        if (k > kCells) break;
        const String& e = entries[EntryCursor - 1];
        Shown.Last = EntryCursor;
        if (glyphs) {
            auto* sb = static_cast<TSpeedButton*>(FindComponent(cellName("SB", k)));
            sb->SetVisible(true);
            sb->SetHint(ExtractFileName(e));
            sb->Glyph()->LoadFromFile(e, readAhead);
            // The number of glyphs in the button is taken from the width of the glyph just loaded.
            sb->SetNumGlyphs(GlyphCountForWidth(sb->Glyph()->Width()));
        } else {
            auto* im = static_cast<TImage*>(FindComponent(cellName("IM", k)));
            im->SetVisible(true);
            im->SetHint(ExtractFileName(e));
            im->Picture()->LoadFromFile(e, readAhead);
        }
    }
}

void TForm1::rbBMPClick(TObject*)
{
    ResetCells(false);
    // In text mode the four paging buttons are disabled, because only the file selected in the
    // list is shown.
    const bool enable = !textMode();
    sbTop->SetEnabled(enable);
    sbPrev->SetEnabled(enable);
    SBNext->SetEnabled(enable);
    SBEnd->SetEnabled(enable);
    if (!enable) {
        ShowTextFile();
        return;
    }
    FillPage();
}

void TForm1::BitBtn1Click(TObject*)
{
    EntryCursor = 0;
    if (textMode()) {
        ShowTextFile();
        return;
    }
    FillPage();
    StatusBar1->Panels(0)->SetText(DirectoryListBox1->Directory());
}

// ---- Navigation ----

void TForm1::sbTopClick(TObject* Sender)
{
    EntryCursor = 0;
    BitBtn1Click(Sender);
}

void TForm1::sbPrevClick(TObject* Sender)
{
    // One page back from the first shown entry. With First = 51 the cursor becomes 1, giving
    // entries 1 to 50. With First = 1 the result is -49, so the program beeps and stays on the
    // first page.
    const int first = Shown.First - 50;
    if (first >= 1) {
        EntryCursor = first;
    } else {
        MessageBeep(MB_OK);
        EntryCursor = 0;
    }
    rbBMPClick(Sender);
}

void TForm1::SBNextClick(TObject* Sender)
{
    if (Shown.Last < FileListBox1->Items().Count()) {
        // The entry after the last one shown, 1-based, which FillPage turns back into a 0-based
        // index.
        EntryCursor = Shown.Last + 1;
        rbBMPClick(Sender);
    } else {
        MessageBeep(MB_OK);
    }
}

void TForm1::SBEndClick(TObject* Sender)
{
    // The last 50 entries: with 120 entries the cursor becomes 71, so entries 71 to 120 are shown.
    // With fewer than 50 entries it starts at 1.
    EntryCursor = std::max(1, FileListBox1->Items().Count() - 49);
    rbBMPClick(Sender);
}

void TForm1::FileListBox1DblClick(TObject* Sender)
{
    // The list's 0-based index becomes the 1-based cursor; with nothing selected, -1 becomes 0,
    // the first entry.
    EntryCursor = FileListBox1->ItemIndex() + 1;
    rbBMPClick(Sender);
}

void TForm1::DirectoryListBox1Change(TObject* Sender)
{
    EntryCursor = 1;
    rbBMPClick(Sender);
    showEntryCount();
}

void TForm1::FilterComboBox1Change(TObject* Sender)
{
    EntryCursor = 1;
    rbBMPClick(Sender);
    showEntryCount();
}

void TForm1::showEntryCount()
{
    Label1->SetCaption(IntToStr(FileListBox1->Items().Count()) + QStringLiteral(" Einträge"));
}

// ---- Cell interaction ----

void TForm1::sb2MouseMove(TObject* Sender, TShiftState, int, int)
{
    StatusBar1->Panels(0)->SetText(DirectoryListBox1->Directory());
    // The filter index decides which kind of cell is in use, and so which type Sender really is:
    // images from index 1 on, buttons for index 0.
    if (FilterComboBox1->ItemIndex() >= 1) {
        auto* im = static_cast<TImage*>(Sender);
        HoverCell = im->Tag();
        StatusBar1->Panels(1)->SetText(QStringLiteral("X: ") + IntToStr(im->Picture()->Width()));
        StatusBar1->Panels(2)->SetText(QStringLiteral("Y: ") + IntToStr(im->Picture()->Height()));
    } else {
        auto* sb = static_cast<TSpeedButton*>(Sender);
        HoverCell = sb->Tag();
        StatusBar1->Panels(1)->SetText(QStringLiteral("X: ") + IntToStr(sb->Glyph()->Width()));
        StatusBar1->Panels(2)->SetText(QStringLiteral("Y: ") + IntToStr(sb->Glyph()->Height()));
    }
}

void TForm1::im1DblClick(TObject* Sender)
{
    Clipboard()->Open();
    if (FilterComboBox1->ItemIndex() == 0)
        Clipboard()->SetAsText(static_cast<TSpeedButton*>(Sender)->Hint());
    else
        Clipboard()->SetAsText(static_cast<TImage*>(Sender)->Hint());
    Clipboard()->Close();
    StatusBar1->Panels(0)->SetText(QStringLiteral("Name wurde in das Clipboard übertragen..."));
}

void TForm1::N11Click(TObject* Sender)
{
    // No cell has been under the mouse yet, so there is no button to change.
    if (HoverCell == 0) return;
    auto* sb = static_cast<TSpeedButton*>(FindComponent(cellName("SB", HoverCell)));
    // The menu item's tag, 1 to 4, becomes the number of glyphs in the hovered cell's button.
    sb->SetNumGlyphs(static_cast<TMenuItem*>(Sender)->Tag());
}

// ---- Text view ----

void TForm1::ShowTextFile()
{
    // With no file selected, nothing is loaded and the text view keeps its earlier state.
    if (FileListBox1->ItemIndex() < 0) return;
    RichEdit1->Clear();
    RichEdit1->LoadFromFile(FileListBox1->FileName());
    StatusBar1->Panels(0)->SetText(FileListBox1->FileName());
    RichEdit1->SetVisible(true);
}

void TForm1::TextinZwishenablage1Click(TObject*)
{
    Clipboard()->Open();
    Clipboard()->SetAsText(RichEdit1->Text());
    Clipboard()->Close();
}

void TForm1::MarkiertenTextinZwishenablageeinfgen1Click(TObject*)
{
    Clipboard()->Open();
    Clipboard()->SetAsText(RichEdit1->SelText());
    Clipboard()->Close();
}

// ---- The window's own commands and layout rules ----

void TForm1::SpeedButton3Click(TObject*) { Close(); }

// Ends the whole application, whereas SpeedButton3 only closes this window.
void TForm1::Beenden1Click(TObject*) { Application->Terminate(); }

void TForm1::ber1Click(TObject*) { frmUeber->ShowModal(); }

void TForm1::Panel4Resize(TObject*)
{
    // Keeps the folder panel between 100 and 250 pixels high.
    if (Panel4->Height() < 100) Panel4->SetHeight(100);
    if (Panel4->Height() > 250) Panel4->SetHeight(250);
    DirectoryListBox1->SetTop(DriveComboBox1->Top() + DriveComboBox1->Height() + 6);
}

void TForm1::Splitter2Moved(TObject*)
{
    // The folder list fills Panel4 below the drive box, with 12 pixels of margin in all.
    DirectoryListBox1->SetHeight(Panel4->Height() - (DriveComboBox1->Height() + DriveComboBox1->Top() + 12));
    // The filter box stays 3 pixels above the bottom of Panel5, and the file list takes the height
    // above it. With Panel5 at 125 and the filter box at 21, the box's top is 101 and the list is
    // 125 - 33 = 92 high.
    FilterComboBox1->SetTop(Panel5->Height() - (FilterComboBox1->Height() + 3));
    FileListBox1->SetTop(6);
    FileListBox1->SetHeight(Panel5->Height() - (FilterComboBox1->Height() + 12));
}
