// The program: the application object, the two forms, the message loop.
#include "shell/CommandLine.h"
#include "shell/Heap.h"
#include "shell/MainIcon.h"
#include "shell/Startup.h"

#include "vcl/Display.h"
#include "vcl/Forms.h"

using namespace vcl;

int main(int argc, char** argv)
{
    std::string startFile;
    if (const auto exitCode = EnterStartFolder(argc, argv, startFile)) return *exitCode;
    KeepLargeBuffersInHeap();
    // The command line is ours alone: Qt gets only the program's name.
    int qtArgc = 1;
    BootOrExit("orbisa", qtArgc, argv);
    {
        TBitmap icon;
        LoadMainIcon(icon);
        Application->SetIcon(icon);
    }

    StartUp(FileNameFromBytes(startFile));
    Application->Run();
    // Nothing outlives the window: the process ends without taking its
    // forms and controls down one by one.
    EndProcess(0);
}
