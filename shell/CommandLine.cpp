/*
 * Parses a command line against a CommandSpec and answers queries about it, and for the main
 * program moves into the folder that its operand names. The CommandLine constructor walks argv
 * once. It sorts each argument into an operand or a given option, or it stops early with an exit
 * code after help, version or an error. Has and Value then search the options that were recorded.
 * Every usage error goes through UsageError, which prints to stderr and yields 2. EnterStartFolder
 * builds a spec with no options and at most one operand, then changes the working directory.
 */
#include "shell/CommandLine.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#ifndef ORBISA_VERSION
#error "ORBISA_VERSION comes from the build"
#endif

namespace {

// The spec's strings are string_views and need not end in a null, so every print uses %.*s with an
// explicit length.
void printUsage(const CommandSpec& spec, FILE* out)
{
    std::fprintf(out, "Usage: %.*s [OPTION]... %.*s\n", int(spec.program.size()), spec.program.data(),
                 int(spec.synopsis.size()), spec.synopsis.data());
}

void printHelp(const CommandSpec& spec)
{
    printUsage(spec, stdout);
    std::printf("%.*s\n\nOptions:\n", int(spec.summary.size()), spec.summary.data());
    // The left column is the option's name plus its value name; an option "--size" with value "N"
    // gives "--size N". Help and version are always appended last. The column width is the longest
    // left text, so all help texts line up.
    std::vector<std::pair<std::string, std::string_view>> rows;
    for (const CommandOption& o : spec.options)
        rows.emplace_back(std::string(o.name) + (o.value.empty() ? "" : " " + std::string(o.value)), o.help);
    rows.emplace_back("-h, --help", "show this help and exit");
    rows.emplace_back("--version", "show the version and exit");
    size_t width = 0;
    for (const auto& row : rows) width = std::max(width, row.first.size());
    for (const auto& [left, help] : rows)
        std::printf("  %-*s  %.*s\n", int(width), left.c_str(), int(help.size()), help.data());
}

}  // namespace

int UsageError(const CommandSpec& spec, std::string_view message)
{
    std::fprintf(stderr, "%.*s: %.*s\n", int(spec.program.size()), spec.program.data(), int(message.size()),
                 message.data());
    printUsage(spec, stderr);
    return 2;
}

// Arguments are read left to right. An argument shorter than two characters or not starting with
// '-' is an operand, so a lone "-" is an operand. After "--" every argument is an operand. Help
// and version stop the parse at once, so nothing after them is checked.
CommandLine::CommandLine(const CommandSpec& spec, int argc, char** argv) : spec_(spec)
{
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            operands_.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            printHelp(spec);
            exitCode_ = 0;
            return;
        }
        if (arg == "--version") {
            std::printf("%.*s %s\n", int(spec.program.size()), spec.program.data(), ORBISA_VERSION);
            exitCode_ = 0;
            return;
        }
        // For "--name=value" the name is the text before '='. Without '=', find gives npos and
        // substr keeps the whole argument.
        const size_t eq = arg.find('=');
        const std::string_view name = arg.substr(0, eq);
        // Only arguments starting with "--" are looked up, so a short form such as "-x" is always
        // an unknown option.
        const CommandOption* option = arg.starts_with("--") ? find(name) : nullptr;
        if (!option) {
            exitCode_ = UsageError(spec, "unknown option '" + std::string(arg) + "'");
            return;
        }
        std::string value;
        // A switch rejects "=value". An option that takes a value takes the text after '=', which
        // may be empty ("--n=" gives ""). Otherwise it takes the next argument, which is consumed
        // even when it starts with '-'.
        if (option->value.empty()) {
            if (eq != std::string_view::npos) {
                exitCode_ = UsageError(spec, "option '" + std::string(name) + "' takes no value");
                return;
            }
        } else if (eq != std::string_view::npos) {
            value = arg.substr(eq + 1);
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            exitCode_ = UsageError(spec, "option '" + std::string(name) + "' needs a value " + std::string(option->value));
            return;
        }
        // Every occurrence is kept in order, so repeated options are all stored and Value decides
        // between them.
        given_.emplace_back(name, std::move(value));
    }
    // Operand counts are checked only when every argument parsed cleanly. With maxOperands 1 and
    // two operands, the message names the second one, operands_[1].
    if (operands_.size() < spec.minOperands)
        exitCode_ = UsageError(spec, "missing operand");
    else if (operands_.size() > spec.maxOperands)
        exitCode_ = UsageError(spec, "extra operand '" + operands_[spec.maxOperands] + "'");
}

const CommandOption* CommandLine::find(std::string_view name) const
{
    for (const CommandOption& o : spec_.options)
        if (o.name == name) return &o;
    return nullptr;
}

bool CommandLine::Has(std::string_view option) const
{
    // True once a switch or a value option has been given at least once, whatever its value.
    return std::any_of(given_.begin(), given_.end(), [&](const auto& g) { return g.first == option; });
}

std::string CommandLine::Value(std::string_view option) const
{
    // Searching from the end makes the last occurrence win. An option never given yields an empty
    // string, just like one given an empty value.
    for (auto it = given_.rbegin(); it != given_.rend(); ++it)
        if (it->first == option) return it->second;
    return {};
}

std::optional<int> EnterStartFolder(int argc, char** argv, std::string& startFile)
{
    // Allows zero or one operand and no options of its own; with no operand the program starts in
    // the current folder.
    static const CommandSpec spec{
        "orbisa", "[FOLDER | FILE]",
        "Shows the button glyphs, pictures and text files of FOLDER, fifty at a time;\n"
        "given nothing, of the current folder.\n"
        "Given a FILE, starts in its folder with the filter that shows its kind\n"
        "(*.BMP as glyphs), the file selected and only the page starting at it\n"
        "filled; a text, batch or RTF file opens in the text view. A file of\n"
        "another kind only picks the folder.\n"
        "Needs a display (DISPLAY or WAYLAND_DISPLAY); without one, ends with\n"
        "exit code 1.\n"
        "\n"
        "Keys in the window:\n"
        "  Ctrl+PageUp, Ctrl+PageDown  the previous and the next fifty entries\n"
        "  Ctrl+Home, Ctrl+End         the first and the last page\n"
        "  Return                      in the file list: the page from the entry\n"
        "                              selected on, or the text file shown\n"
        "  Space                       a quick look at the file selected in the\n"
        "                              focused file list or under the mouse\n"
        "  F3                          the quick look from anywhere\n"
        "  F5                          the folder read again\n"
        "  Menu key, Shift+F10         the focused control's context menu\n"
        "In the quick look: + and - or the wheel zoom, 1 shows the file 1:1,\n"
        "Space or Escape closes it.",
        {}, 0, 1};
    const CommandLine line(spec, argc, argv);
    if (line.ExitCode()) return line.ExitCode();
    if (line.Operands().empty()) return std::nullopt;

    namespace fs = std::filesystem;
    const std::string& given = line.Operands()[0];
    std::error_code ec;
    const fs::file_status status = fs::status(given, ec);
    // A failing status call, for example for lack of permission, reports the system's message; a
    // path that does not exist gets its own message.
    if (ec || !fs::exists(status))
        return UsageError(spec, "cannot start in '" + given + "': " + (ec ? ec.message() : "no such file or folder"));
    // For a file, the folder is the parent of its absolute path, so a bare "a.txt" resolves to the
    // current folder. startFile takes the operand's last component in its native bytes.
    fs::path folder = given;
    if (!fs::is_directory(status)) {
        folder = fs::absolute(folder, ec).parent_path();
        startFile = fs::path(given).filename().native();
    }
    // An error from absolute is caught here together with a failing chdir. errno is read straight
    // after chdir, before anything else can change it.
    if (ec || ::chdir(folder.c_str()) != 0) {
        const std::string reason = ec ? ec.message() : std::strerror(errno);
        return UsageError(spec, "cannot start in '" + folder.string() + "': " + reason);
    }
    return std::nullopt;
}
