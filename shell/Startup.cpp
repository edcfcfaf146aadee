#include "shell/Startup.h"

#include "browser/Unit1.h"
#include "browser/Unit2.h"

using namespace vcl;

// The first form created is the main window, whose closing ends the program:
// Form1 before frmUeber.
void StartUp(const String& startFile)
{
    Application->Initialize();
    Application->SetTitle(QStringLiteral("Orbisa V1.1"));
    Application->CreateForm(Form1, startFile);
    Application->CreateForm(frmUeber);
}
