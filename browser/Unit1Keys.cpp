// The keys beyond the buttons and menus: the paging commands from anywhere in
// the window, Return in the file list, the quick look (Space and F3) and F5.
#include "browser/QuickLook.h"
#include "browser/Unit1.h"

#include "vcl/Windows.h"

using namespace vcl;

namespace {

const int kCells = 50;

}  // namespace

void TForm1::FormKeyDown(TObject*, unsigned short& Key, TShiftState Shift)
{
    const TShiftState mods = Shift & (ssShift | ssAlt | ssCtrl);
    if (mods == ssCtrl) {
        // The paging buttons' own effects and beeps. While they are disabled
        // (text mode) the keys are left to the focused control: the text
        // view's Ctrl+Home and Ctrl+End.
        TSpeedButton* button = Key == VK_PRIOR ? sbPrev : Key == VK_NEXT ? SBNext : Key == VK_HOME ? sbTop
                             : Key == VK_END   ? SBEnd
                                               : nullptr;
        if (button && button->Enabled() && button->Visible()) {
            Key = 0;
            button->Click();
        }
        return;
    }
    if (mods != 0) return;
    switch (Key) {
    case VK_RETURN:
        if (ActiveControl() == FileListBox1) {
            Key = 0;
            FileListBox1DblClick(FileListBox1);
        }
        break;
    case VK_SPACE:
    case VK_F3: {
        TQuickLookKind kind;
        const String file = quickLookFile(Key == VK_F3, kind);
        if (Key == VK_F3 || !file.isEmpty()) Key = 0;
        if (!file.isEmpty()) showQuickLook(file, kind);
        break;
    }
    case VK_F5:
        Key = 0;
        rereadFolder();
        break;
    default: break;
    }
}

TControl* TForm1::cellUnderMouse() const
{
    TControl* c = FindDragTarget();
    if (!c || c->Parent() != Panel1 || c->Tag() < 1 || c->Tag() > kCells || c->Hint().isEmpty()) return nullptr;
    const bool glyphs = FilterComboBox1->ItemIndex() == 0;
    const String prefix = glyphs ? QStringLiteral("SB") : QStringLiteral("IM");
    return c->Name() == prefix + IntToStr(c->Tag()) ? c : nullptr;
}

String TForm1::quickLookFile(bool fromAnywhere, TQuickLookKind& kind) const
{
    const int filter = FilterComboBox1->ItemIndex();
    kind = filter == 0 ? TQuickLookKind::Glyph : textMode() ? TQuickLookKind::Text : TQuickLookKind::Picture;
    const String& folder = FileListBox1->Directory();
    auto path = [&](const String& name) {
        return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
    };
    TControl* focused = ActiveControl();
    const int selected = FileListBox1->ItemIndex();
    // Space goes to the selection of the focused file list first; then to
    // the cell under the mouse, unless a control that uses Space has the
    // focus. F3 takes the cell under the mouse, then the selection.
    if (!fromAnywhere && focused == FileListBox1 && selected >= 0) return path(FileListBox1->Items()[selected]);
    if (fromAnywhere || !focused || focused == FileListBox1)
        if (TControl* cell = cellUnderMouse()) return path(cell->Hint());
    if (fromAnywhere && selected >= 0) return path(FileListBox1->Items()[selected]);
    return String();
}

void TForm1::showQuickLook(const String& path, TQuickLookKind kind)
{
    if (!quickLook_) {
        quickLook_ = new TQuickLook(this);
        quickLook_->Create();
    }
    quickLook_->ShowFile(path, kind);
}

void TForm1::rereadFolder()
{
    const int selected = FileListBox1->ItemIndex();
    const String name = selected >= 0 ? FileListBox1->Items()[selected] : String();
    DirectoryListBox1->Update();
    // The selection stays with its file while the file is there.
    if (!name.isEmpty()) FileListBox1->SetItemIndex(FileListBox1->Items().IndexOf(name));
    // A text file that vanished leaves the view.
    if (textMode() && FileListBox1->ItemIndex() < 0) RichEdit1->SetVisible(false);
    // The page shown, again from its first entry, within the new count.
    EntryCursor = std::min(Shown.First, FileListBox1->Items().Count());
    rbBMPClick(this);
    showEntryCount();
}
