// The program: the application object, the main window, the message loop.
#include "browser/Unit1.h"
#include "shell/CommandLine.h"
#include "shell/Heap.h"
#include "shell/MainIcon.h"

using namespace vcl;

int main(int argc, char** argv)
{
    if (const auto exitCode = EnterStartFolder(argc, argv)) return *exitCode;
    KeepLargeBuffersInHeap();
    // The command line is ours alone: Qt gets only the program's name.
    int qtArgc = 1;
    TApplication::Boot(qtArgc, argv);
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
