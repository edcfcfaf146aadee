#include "browser/Unit1.h"

using namespace vcl;

void TForm1::OpenStartFile(const String& Name)
{
    int filter = -1;
    for (int i = 0; i < FilterComboBox1->ItemCount() && filter < 0; ++i)
        if (MatchesMask(Name, FilterComboBox1->ItemMask(i))) filter = i;
    if (filter < 0) return;
    // Each step is an event of its own, as the user's choice of the filter and
    // double-click would be: a failed fill of the first page leaves the second step to run.
    if (FilterComboBox1->ItemIndex() != filter) HandleEvent([&] { FilterComboBox1->Select(filter); });
    const int entry = FileListBox1->Items().IndexOf(Name);
    if (entry < 0) return;
    FileListBox1->SetItemIndex(entry);
    HandleEvent([&] { FileListBox1DblClick(FileListBox1); });
}
