/*
 * Starts the Qt application, turning Qt's fatal failure to reach a display into a one-line message
 * and exit code 1. BootOrExit installs holdMessage, which queues Qt's messages in the vector
 * `held` points at until boot ends. BootOrExit then restores the earlier handler and replays the
 * queued messages in order. NoDisplayMessage builds its line from DISPLAY, WAYLAND_DISPLAY and
 * QT_QPA_PLATFORM.
 */
#include "vcl/Display.h"

#include "vcl/Forms.h"
#include "vcl/private/StartAhead.h"

#include <QGuiApplication>

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <unistd.h>

#include <cstdio>

#include <string>
#include <vector>

namespace vcl {
namespace {

struct HeldMessage {
    QtMsgType type;
    std::string file, function, category;
    int line;
    QString text;
};

const char* bootingProgram = nullptr;
std::vector<HeldMessage>* held = nullptr;

void holdMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg) {
        // Qt's platform start fails only this way; it would abort after this handler.
        const std::string line = NoDisplayMessage(bootingProgram) + "\n";
        // Writes straight to the descriptor and leaves by _exit, so no stdio buffer is flushed and
        // no atexit handler runs.
        ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
        (void)ignored;
        ::_exit(1);
    }
    // A null context string is kept as an empty one and turned back into null when the message is
    // replayed.
    held->push_back({type, context.file ? context.file : "", context.function ? context.function : "",
                     context.category ? context.category : "", context.line, text});
}

std::string variable(const char* name)
{
    const QByteArray value = qgetenv(name);
    return value.isEmpty() ? std::string() : std::string(name) + "=" + value.toStdString();
}

}  // namespace

std::string NoDisplayMessage(const char* program)
{
    const std::string x = variable("DISPLAY"), wayland = variable("WAYLAND_DISPLAY");
    const std::string platform = variable("QT_QPA_PLATFORM");
    std::string why;
    if (x.empty() && wayland.empty())
        why = "neither DISPLAY nor WAYLAND_DISPLAY is set";
    else
        why = "cannot connect to " + (x.empty() ? wayland : wayland.empty() ? x : x + " or " + wayland);
    if (!platform.empty()) why += " (" + platform + ")";
    return std::string(program) + ": no display: " + why;
}

void EndProcess(int code)
{
    // _exit does not flush stdio, so this flushes every output stream first.
    std::fflush(nullptr);
    ::_exit(code);
}

void BootOrExit(const char* program, int& argc, char** argv)
{
    std::vector<HeldMessage> messages;
    bootingProgram = program;
    held = &messages;
    const QtMessageHandler before = qInstallMessageHandler(holdMessage);
    StartFontsAhead(TApplication::FormFaces());
    TApplication::Boot(argc, argv);
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"))) StartSessionBusAhead();
    // The handler is restored before the replay, so held messages reach the earlier handler. They
    // only get there when no no-display exit has happened.
    qInstallMessageHandler(before);
    held = nullptr;
    for (const HeldMessage& m : messages) {
        const QMessageLogContext context(m.file.empty() ? nullptr : m.file.c_str(), m.line,
                                         m.function.empty() ? nullptr : m.function.c_str(),
                                         m.category.empty() ? nullptr : m.category.c_str());
        qt_message_output(m.type, context, m.text);
    }
}

}  // namespace vcl
