// Dragging a filled cell out of the window: its file, as a file manager drags
// one. A press and release without the move stays the cell's click.
#include "browser/Unit1.h"

using namespace vcl;

void TForm1::CellStartDrag(TObject* Sender, std::vector<String>& Files)
{
    auto* cell = static_cast<TControl*>(Sender);
    if (!cell->Visible() || cell->Hint().isEmpty()) return;
    const String& folder = FileListBox1->Directory();
    Files.push_back(folder.endsWith(QLatin1Char('/')) ? folder + cell->Hint() : folder + QLatin1Char('/') + cell->Hint());
}
