// orbisa-text FILE [--html]
// Loads FILE as the text view does and prints the text the view then holds
// (what the view's copy of the whole text takes, UTF-8), or with --html the
// formatted document as HTML.
#include "formats/Result.h"
#include "shell/CommandLine.h"
#include "vcl/ComCtrls.h"
#include "vcl/Display.h"
#include "vcl/Forms.h"
#include "vcl/SysUtils.h"
#include "vcl/private/PlainTextView.h"

#include <QTextDocument>
#include <QTextEdit>

#include <cstdio>
#include <new>

using namespace vcl;

namespace {

const CommandSpec spec{
    "orbisa-text", "FILE",
    "Loads FILE as the text view does and prints the text the view then holds\n"
    "(UTF-8), or with --html the formatted document as HTML.",
    {{"--html", "", "print the formatted document as HTML"}}, 1, 1};

}  // namespace

int main(int argc, char** argv)
{
    const CommandLine line(spec, argc, argv);
    if (line.ExitCode()) return *line.ExitCode();
    const bool html = line.Has("--html");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    BootOrExit("orbisa-text", qtArgc, argv);

    int rc = 0;
    {
        // The view as the main window holds it: in the window's font.
        TForm window(nullptr);
        window.SetFont(QStringLiteral("MS Sans Serif"), 11);
        auto* view = new TRichEdit(&window);
        view->SetParent(&window);
        view->SetReadOnly(true);
        view->SetWordWrap(false);
        view->SetScrollBars(ssBoth, false);
        try {
            view->LoadFromFile(FileNameFromBytes(line.Operands()[0]));
            if (view->ShowsPlainText() && !html) {
                // Plain text of any size, read anew from the file piece by piece.
                const bool read = view->PlainView()->writeText([](const char16_t* units, size_t n) {
                    const QByteArray out = QString::fromRawData(reinterpret_cast<const QChar*>(units), qsizetype(n)).toUtf8();
                    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
                });
                if (!read) throw EReadError(QString::fromUtf8(formats::kStreamRead));
            } else {
                QString shown = view->Text();
                if (html && view->ShowsPlainText()) {
                    // Plain text has no document of its own: the one Qt would make of it.
                    QTextDocument doc;
                    doc.setDefaultFont(view->Editor()->font());
                    doc.setPlainText(shown);
                    shown = doc.toHtml();
                } else if (html) {
                    shown = view->Editor()->document()->toHtml();
                }
                const QByteArray out = shown.toUtf8();
                std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
            }
        } catch (const Exception& e) {
            std::fprintf(stderr, "%s\n", TApplication::ErrorText(e.Message).toLocal8Bit().constData());
            rc = 1;
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "%s\n", TApplication::ErrorText(EOutOfMemory().Message).toLocal8Bit().constData());
            rc = 1;
        }
    }
    TApplication::Shutdown();
    return rc;
}
