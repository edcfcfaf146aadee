/*
 * Builds the about box in code. LoadForm names the dialog and places it in the screen centre, then
 * lays out a lowered bevel box, five labels (name, version, maker, contact) and an OK button. It
 * binds that button to BitBtn1Click, which closes the form. Each label is made through the local
 * label helper.
 */
#include "browser/Unit2.h"

#include "browser/FormDescription.h"
#include "browser/Maker.h"

using namespace vcl;

// Global instance pointer; it stays null until something assigns it.
TfrmUeber* frmUeber = nullptr;

TfrmUeber::TfrmUeber(TComponent* Owner) : TForm(Owner) {}

// Closing a modal form ends its loop with mrCancel, in place of the button's mrOk.
void TfrmUeber::BitBtn1Click(TObject*) { Close(); }

// ---- The form description ----

namespace {

// Sized to its text.
TLabel* label(TfrmUeber* form, const char* name, int left, int top, const String& caption)
{
    auto* l = newControl<TLabel>(form, form, name, left, top, 0, 0);
    l->SetCaption(caption);
    return l;
}

}  // namespace

void TfrmUeber::LoadForm()
{
    SetName(QStringLiteral("frmUeber"));
    SetCaption(QStringLiteral("Über..."));
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetFont(QStringLiteral("MS Sans Serif"), 11, true);

    V = newControl<TBevel>(this, this, "V", 20, 9, 357, 128);
    V->SetShape(bsBox);
    V->SetStyle(bsLowered);

    Label1 = label(this, "Label1", 37, 26, QStringLiteral("Orbisa V1.2"));
    Label1->SetFont(QStringLiteral("MS Sans Serif"), 19, true, true, clTeal);
    Label2 = label(this, "Label2", 237, 34, QStringLiteral("Version 08.06.98"));
    // Maker and contact text come from UTF-8 macros in Maker.h, so non-ASCII characters survive
    // the conversion to String.
    Label3 = label(this, "Label3", 237, 58, QString::fromUtf8(ORBISA_MAKER));
    Label6 = label(this, "Label6", 37, 82, QStringLiteral("Sollte dieses Programm Ihnen gefallen, so senden Sie"));
    Label7 = label(this, "Label7", 37, 106,
                   QStringLiteral("mir bitte eine E-Mail unter ") + QString::fromUtf8(ORBISA_CONTACT));

    BitBtn1 = newControl<TBitBtn>(this, this, "BitBtn1", 155, 153, 86, 25);
    BitBtn1->SetKind(bkOK);
    BitBtn1->SetCaption(QStringLiteral("OK"));

    // The client area holds every control: the bevel ends at 20+357=377 of 384, and the button's
    // bottom at 153+25=178 of 183.
    SetClientWidth(384);
    SetClientHeight(183);

    // Event bindings.
    BitBtn1->OnClick = [this](TObject* s) { BitBtn1Click(s); };
}
