#include "browser/Unit1.h"

using namespace vcl;

bool TForm1::openStartFile(const String& Name)
{
    int filter = -1;
    for (int i = 0; i < FilterComboBox1->ItemCount() && filter < 0; ++i)
        if (MatchesMask(Name, FilterComboBox1->ItemMask(i))) filter = i;
    if (filter < 0) return false;
    // The filter as the program sets it: the file list takes its mask, and no
    // page of the folder's first entries is filled before the file's own.
    FilterComboBox1->SetItemIndex(filter);
    const int entry = FileListBox1->Items().IndexOf(Name);
    if (entry < 0) return false;
    FileListBox1->SetItemIndex(entry);
    // An event of its own, as the user's double-click would be: a page that
    // fails shows its error once and leaves the rest of the start to run.
    HandleEvent([&] { FileListBox1DblClick(FileListBox1); });
    return true;
}
