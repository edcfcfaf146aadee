#pragma once
// The main window: the grid of cells, the page fill, the paging commands,
// what the cells do under the mouse, and the side panel's layout rules.
#include "vcl/Buttons.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/FileCtrl.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"
#include "vcl/Spin.h"
#include "vcl/StdCtrls.h"

using vcl::TObject;

#include "browser/QuickLook.h"

class TForm1 : public vcl::TForm {
public:
    // StartFile: the plain name, in the current folder, of the file the
    // program was started on; empty for none.
    explicit TForm1(vcl::TComponent* Owner, const vcl::String& StartFile = {});

    vcl::TPopupMenu* PopupMenu1;
    vcl::TMenuItem* GlyphNummer1;
    vcl::TMenuItem* N1;
    vcl::TMenuItem* N11;
    vcl::TMenuItem* N21;
    vcl::TMenuItem* N31;
    vcl::TMenuItem* N41;
    vcl::TStatusBar* StatusBar1;
    vcl::TPopupMenu* PopupMenu2;
    vcl::TMenuItem* TextinZwishenablage1;
    vcl::TMenuItem* MarkiertenTextinZwishenablageeinfgen1;
    vcl::TPanel* Panel1;
    vcl::TRichEdit* RichEdit1;
    vcl::TMainMenu* MainMenu1;
    vcl::TMenuItem* Datei1;
    vcl::TMenuItem* Beenden1;
    vcl::TBevel* Bevel1;
    vcl::TPanel* Panel3;
    vcl::TPanel* Panel4;
    vcl::TDriveComboBox* DriveComboBox1;
    vcl::TDirectoryListBox* DirectoryListBox1;
    vcl::TSplitter* Splitter2;
    vcl::TPanel* Panel5;
    vcl::TFilterComboBox* FilterComboBox1;
    vcl::TFileListBox* FileListBox1;
    vcl::TSpeedButton* sbTop;
    vcl::TSpeedButton* sbPrev;
    vcl::TSpeedButton* SBNext;
    vcl::TSpeedButton* SBEnd;
    vcl::TSpeedButton* SpeedButton3;
    vcl::TLabel* Label1;
    vcl::TLabel* Label2;
    vcl::TSpinEdit* SpinEdit1;
    vcl::TMenuItem* Hilfe1;
    vcl::TMenuItem* ber1;

    // The cell grid.
    void FormCreate(TObject* Sender);
    void ResetCells(bool Visible);
    void FormDestroy();
    void SpinEdit1Change(TObject* Sender);

    // Page fill and view refresh.
    void FillPage();
    void rbBMPClick(TObject* Sender);
    void BitBtn1Click(TObject* Sender);

    // Navigation.
    void sbTopClick(TObject* Sender);
    void sbPrevClick(TObject* Sender);
    void SBNextClick(TObject* Sender);
    void SBEndClick(TObject* Sender);
    void FileListBox1DblClick(TObject* Sender);
    void DirectoryListBox1Change(TObject* Sender);
    void FilterComboBox1Change(TObject* Sender);

    // Cell interaction.
    void sb2MouseMove(TObject* Sender, vcl::TShiftState Shift, int X, int Y);
    void im1DblClick(TObject* Sender);
    void N11Click(TObject* Sender);

    // Text view.
    void ShowTextFile();
    void TextinZwishenablage1Click(TObject* Sender);
    void MarkiertenTextinZwishenablageeinfgen1Click(TObject* Sender);

    // The window's own commands and layout rules.
    void SpeedButton3Click(TObject* Sender);
    void Beenden1Click(TObject* Sender);
    void ber1Click(TObject* Sender);
    void Panel4Resize(TObject* Sender);
    void Splitter2Moved(TObject* Sender);

    // Beyond the buttons and menus: paging from anywhere in the window,
    // Return in the file list, the quick look (Space, F3) and F5.
    void FormKeyDown(TObject* Sender, unsigned short& Key, vcl::TShiftState Shift);
    // A filled cell dragged out: its file.
    void CellStartDrag(TObject* Sender, std::vector<vcl::String>& Files);

    // The quick look, once opened; none before.
    TQuickLook* QuickLook() const { return quickLook_; }

protected:
    void LoadForm() override;

private:
    void loadGlyphs();
    // Filter index 4, 5 or 7.
    bool textMode() const;
    // N followed by " Einträge" in Label1.
    void showEntryCount();
    // The start on a file: the first filter whose mask takes its name, chosen
    // without a page of its own, then the file opened as a double-click in
    // the file list opens it. False when no filter takes it or the file list
    // does not hold it: the window then starts as in its folder.
    bool openStartFile(const vcl::String& Name);
    // F5: the folder read again, the page shown again from its first entry.
    void rereadFolder();
    // The filled cell under the mouse, or none.
    vcl::TControl* cellUnderMouse() const;
    // The file the quick look shows for Space (fromAnywhere false) or F3,
    // and how; empty for none.
    vcl::String quickLookFile(bool fromAnywhere, TQuickLookKind& kind) const;
    void showQuickLook(const vcl::String& path, TQuickLookKind kind);

    vcl::String startFile_;
    TQuickLook* quickLook_ = nullptr;
};

extern TForm1* Form1;

// The number of the entry with which the next page fill begins; 0 also means the first.
extern int EntryCursor;
// The cell last under the mouse, 0 for none.
extern int HoverCell;
// The first and last entry the grid shows, as the last page fill left them.
struct ShownPage {
    int First = 1;
    int Last = 0;
};
extern ShownPage Shown;
