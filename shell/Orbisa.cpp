// The program: the application object, the two forms, the message loop.
#include "shell/Heap.h"
#include "shell/MainIcon.h"
#include "shell/Startup.h"

#include "vcl/Forms.h"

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

    StartUp();
    Application->Run();

    TApplication::Shutdown();
    return 0;
}
