#pragma once
// The about box: name, version, maker and contact, and the button that closes it.
#include "vcl/Buttons.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

class TfrmUeber : public vcl::TForm {
public:
    explicit TfrmUeber(vcl::TComponent* Owner);

    vcl::TBevel* V;
    vcl::TLabel* Label1;
    vcl::TLabel* Label2;
    vcl::TLabel* Label3;
    vcl::TLabel* Label6;
    vcl::TLabel* Label7;
    vcl::TBitBtn* BitBtn1;

    void BitBtn1Click(vcl::TObject* Sender);

protected:
    void LoadForm() override;
};

extern TfrmUeber* frmUeber;
