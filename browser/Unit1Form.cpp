// The form description of the main window: its controls with their
// settings, then the bindings of their events.
#include "browser/Unit1.h"

#include "browser/FormDescription.h"

using namespace vcl;

namespace {

// The tag is where N11Click reads the number of glyphs from, for the items that set it.
TMenuItem* newMenuItem(TForm1* form, TMenuItem* parent, const char* name, const String& caption, int tag = 0)
{
    auto* i = new TMenuItem(form);
    i->SetName(QLatin1String(name));
    i->SetCaption(caption);
    i->SetTag(tag);
    // Appended in call order, so the order of the calls below is the order of the menus.
    parent->Add(i);
    return i;
}

TSpeedButton* pagingButton(TForm1* form, TPanel* parent, const char* name, int left, const String& hint)
{
    // All paging buttons share the row at top 272 and are 25 by 25; only their left position
    // differs.
    auto* b = newControl<TSpeedButton>(form, parent, name, left, 272, 25, 25);
    b->SetHint(hint);
    // Shows the button's own hint whatever the panel's hint setting is.
    b->SetParentShowHint(false);
    b->SetShowHint(true);
    return b;
}

}  // namespace

void TForm1::LoadForm()
{
    SetName(QStringLiteral("Form1"));
    SetCaption(QStringLiteral("Orbisa"));
    SetBorderStyle(bsSingle);
    SetPosition(poScreenCenter);
    SetFont(QStringLiteral("MS Sans Serif"), 11);
    SetShowHint(true);

    PopupMenu1 = new TPopupMenu(this);
    PopupMenu1->SetName(QStringLiteral("PopupMenu1"));
    GlyphNummer1 = newMenuItem(this, PopupMenu1->Items(), "GlyphNummer1", QStringLiteral("Glyph-Nummer"));
    // A caption of "-" makes this item a separator line in the menu.
    N1 = newMenuItem(this, PopupMenu1->Items(), "N1", QStringLiteral("-"));
    // Tags 1 to 4 are the glyph counts that N11Click gives to the hovered button.
    N11 = newMenuItem(this, PopupMenu1->Items(), "N11", QStringLiteral("1. Glyph"), 1);
    N21 = newMenuItem(this, PopupMenu1->Items(), "N21", QStringLiteral("2. Glyph"), 2);
    N31 = newMenuItem(this, PopupMenu1->Items(), "N31", QStringLiteral("3. Glyph"), 3);
    N41 = newMenuItem(this, PopupMenu1->Items(), "N41", QStringLiteral("4. Glyph"), 4);

    // Panel 0 shows the folder, file name or messages; panels 1 and 2 hold the width and height
    // that sb2MouseMove writes.
    StatusBar1 = newControl<TStatusBar>(this, this, "StatusBar1", 0, 306, 709, 19);
    StatusBar1->SetAlign(alBottom);
    StatusBar1->AddPanel(QStringLiteral("Name"), 300);
    StatusBar1->AddPanel(QStringLiteral("Breite"), 50);
    StatusBar1->AddPanel(QStringLiteral("Höhe"), 50);
    StatusBar1->SetSimplePanel(false);
    StatusBar1->SetSizeGrip(false);

    PopupMenu2 = new TPopupMenu(this);
    PopupMenu2->SetName(QStringLiteral("PopupMenu2"));
    TextinZwishenablage1 = newMenuItem(this, PopupMenu2->Items(), "TextinZwishenablage1",
                                QStringLiteral("&Gesamten Text in Zwischenablage einfügen"));
    MarkiertenTextinZwishenablageeinfgen1 = newMenuItem(this, PopupMenu2->Items(), "MarkiertenTextinZwishenablageeinfgen1",
                                                 QStringLiteral("&Markierten Text in Zwischenablage einfügen"));

    // The left part of the window: the cell grid, the text view and the paging row all live here.
    Panel1 = newControl<TPanel>(this, this, "Panel1", 0, 0, 529, 306);
    Panel1->SetAlign(alLeft);

    // Hidden until a text filter is chosen, and read-only. Its popup menu offers copying of the
    // whole text or the selection.
    RichEdit1 = newControl<TRichEdit>(this, Panel1, "RichEdit1", 10, 7, 359, 186);
    RichEdit1->SetReadOnly(true);
    RichEdit1->SetWordWrap(false);
    RichEdit1->SetScrollBars(ssBoth, false);
    RichEdit1->SetPopupMenu(PopupMenu2);
    RichEdit1->SetVisible(false);

    MainMenu1 = new TMainMenu(this);
    MainMenu1->SetName(QStringLiteral("MainMenu1"));
    Datei1 = newMenuItem(this, MainMenu1->Items(), "Datei1", QStringLiteral("&Datei"));
    Beenden1 = newMenuItem(this, Datei1, "Beenden1", QStringLiteral("&Beenden"));

    // 510 by 260 is the size FormCreate gives it for a cell side of 40.
    Bevel1 = newControl<TBevel>(this, Panel1, "Bevel1", 8, 8, 510, 260);
    Bevel1->SetShape(bsBox);
    Bevel1->SetStyle(bsLowered);

    // The right side: folder choice at the top, the splitter, then the file list with its filter
    // below.
    Panel3 = newControl<TPanel>(this, this, "Panel3", 529, 0, 180, 306);
    Panel3->SetAlign(alClient);
    Panel4 = newControl<TPanel>(this, Panel3, "Panel4", 1, 1, 178, 176);
    Panel4->SetAlign(alTop);
    DriveComboBox1 = newControl<TDriveComboBox>(this, Panel4, "DriveComboBox1", 6, 5, 163, 19);
    DirectoryListBox1 = newControl<TDirectoryListBox>(this, Panel4, "DirectoryListBox1", 7, 30, 162, 138);
    DirectoryListBox1->SetItemHeight(16);
    Splitter2 = newControl<TSplitter>(this, Panel3, "Splitter2", 1, 177, 178, 3);
    Splitter2->SetAlign(alTop);
    Splitter2->SetCursor(crVSplit);
    Splitter2->SetMinSize(30);
    Splitter2->SetBeveled(true);
    Panel5 = newControl<TPanel>(this, Panel3, "Panel5", 1, 180, 178, 125);
    Panel5->SetAlign(alClient);
    FilterComboBox1 = newControl<TFilterComboBox>(this, Panel5, "FilterComboBox1", 6, 95, 163, 21);
    // The order of these pairs sets the filter indices: 0 glyphs, 1 bitmaps, 2 icons, 3 WMF, 4
    // text, 5 batch, 6 EMF, 7 RTF. textMode and FormCreate's comments on modes depend on this
    // order.
    FilterComboBox1->SetFilter(
        QStringLiteral("Windows Glyphs   (*.BMP)|*.BMP|Windows Bitmaps (*.BMP)|*.BMP|Icons (*.ICO)|*.ICO|"
                       "Windows-Metafiles (*.WMF)|*.WMF|Textdateien (*.TXT)|*.TXT|Batchdateien  (*.BAT)|*.BAT|"
                       "Erweiterte Metafiles (*.EMF)|*.EMF|RTF-Dateien (*.RTF)|*.RTF"));
    FileListBox1 = newControl<TFileListBox>(this, Panel5, "FileListBox1", 7, 7, 162, 82);
    FileListBox1->SetItemHeight(16);
    // The starting mask matches filter index 0, the glyph mode.
    FileListBox1->SetMask(QStringLiteral("*.BMP"));

    sbTop = pagingButton(this, Panel1, "sbTop", 296, QStringLiteral("Anfang"));
    sbPrev = pagingButton(this, Panel1, "sbPrev", 320, QStringLiteral("Vorherige 50 Glyphs"));
    SBNext = pagingButton(this, Panel1, "SBNext", 344, QStringLiteral("Nächsten 50 Glyphs"));
    SBEnd = pagingButton(this, Panel1, "SBEnd", 368, QStringLiteral("Letzten 50  Glyphs"));
    SpeedButton3 = pagingButton(this, Panel1, "SpeedButton3", 488, QStringLiteral("Programm-Ende..."));
    // The close button's glyph image holds two glyphs.
    SpeedButton3->SetNumGlyphs(2);

    Label1 = newControl<TLabel>(this, Panel1, "Label1", 16, 280, 48, 13);
    Label1->SetCaption(QStringLiteral("0 Einträge"));
    Label2 = newControl<TLabel>(this, Panel1, "Label2", 104, 280, 29, 13);
    Label2->SetCaption(QStringLiteral("Größe"));
    Label2->SetVisible(false);

    SpinEdit1 = newControl<TSpinEdit>(this, Panel1, "SpinEdit1", 140, 272, 45, 22);
    // The cell side can only be between 10 and 40; it starts at 40, the size the bevel is laid out
    // for.
    SpinEdit1->SetMinValue(10);
    SpinEdit1->SetMaxValue(40);
    SpinEdit1->SetValue(40);
    SpinEdit1->SetEditorEnabled(false);
    SpinEdit1->SetVisible(false);

    Hilfe1 = newMenuItem(this, MainMenu1->Items(), "Hilfe1", QStringLiteral("&Hilfe"));
    ber1 = newMenuItem(this, Hilfe1, "ber1", QStringLiteral("&Über..."));

    loadGlyphs();

    // Chains the drive box to the folder list and the folder list to the file list, so a drive or
    // folder change refills the file list.
    DriveComboBox1->SetDirList(DirectoryListBox1);
    DirectoryListBox1->SetFileList(FileListBox1);
    // Changing the filter sets the file list's mask.
    FilterComboBox1->SetFileList(FileListBox1);
    SetMenu(MainMenu1);
    SetPopupMenu(PopupMenu1);
    SetClientWidth(709);
    SetClientHeight(325);
    // The form receives key presses before the focused control does, so FormKeyDown can page from
    // anywhere in the window.
    SetKeyPreview(true);

    // Event bindings.
    OnCreate = [this](TObject* s) { FormCreate(s); };
    OnKeyDown = [this](TObject* s, unsigned short& key, TShiftState shift) { FormKeyDown(s, key, shift); };
    SpinEdit1->OnChange = [this](TObject* s) { SpinEdit1Change(s); };
    sbTop->OnClick = [this](TObject* s) { sbTopClick(s); };
    sbPrev->OnClick = [this](TObject* s) { sbPrevClick(s); };
    SBNext->OnClick = [this](TObject* s) { SBNextClick(s); };
    SBEnd->OnClick = [this](TObject* s) { SBEndClick(s); };
    SpeedButton3->OnClick = [this](TObject* s) { SpeedButton3Click(s); };
    FileListBox1->OnDblClick = [this](TObject* s) { FileListBox1DblClick(s); };
    DirectoryListBox1->OnChange = [this](TObject* s) { DirectoryListBox1Change(s); };
    FilterComboBox1->OnChange = [this](TObject* s) { FilterComboBox1Change(s); };
    Splitter2->OnMoved = [this](TObject* s) { Splitter2Moved(s); };
    Panel4->OnResize = [this](TObject* s) { Panel4Resize(s); };
    Beenden1->OnClick = [this](TObject* s) { Beenden1Click(s); };
    ber1->OnClick = [this](TObject* s) { ber1Click(s); };
    TextinZwishenablage1->OnClick = [this](TObject* s) { TextinZwishenablage1Click(s); };
    MarkiertenTextinZwishenablageeinfgen1->OnClick = [this](TObject* s) {
        MarkiertenTextinZwishenablageeinfgen1Click(s);
    };
    // All four glyph items share one handler, which tells them apart by their tags.
    for (TMenuItem* glyphs : {N11, N21, N31, N41}) glyphs->OnClick = [this](TObject* s) { N11Click(s); };
}
