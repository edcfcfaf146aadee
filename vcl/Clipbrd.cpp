/*
 * Writes to Qt's clipboard after clearing it, passing the text through DisplayText first; reads it
 * back unchanged.
 */
#include "vcl/Clipbrd.h"

#include <QClipboard>
#include <QGuiApplication>

namespace vcl {

void TClipboard::SetAsText(const String& text)
{
    QClipboard* c = QGuiApplication::clipboard();
    c->clear();
    c->setText(DisplayText(text));
}

String TClipboard::AsText() const { return QGuiApplication::clipboard()->text(); }

TClipboard* Clipboard()
{
    static TClipboard clipboard;
    return &clipboard;
}

}  // namespace vcl
