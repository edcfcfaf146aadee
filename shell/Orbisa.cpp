// The program: the application object, the main window, the message loop.
#include "browser/Unit1.h"
#include "shell/Heap.h"
#include "shell/MainIcon.h"

using namespace vcl;

int main(int argc, char** argv)
{
    KeepLargeBuffersInHeap();
    TApplication::Boot(argc, argv);
    {
        TBitmap icon;
        LoadMainIcon(icon);
        Application->SetIcon(icon);
    }

    Application->Initialize();
    Application->SetTitle(QStringLiteral("Orbisa V1.1"));
    Application->CreateForm(Form1);
    Application->Run();

    TApplication::Shutdown();
    return 0;
}
