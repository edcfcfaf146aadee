#pragma once
// The command lines of orbisa and its tools: --help and --version for every
// command, each command's own options, and its operands. Parsed before the
// window-system application exists, so that a wrong command line ends the
// program before any window opens.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct CommandOption {
    std::string_view name;   // "--html"
    std::string_view value;  // the value's name in the help ("N"); empty for a switch
    std::string_view help;
};

struct CommandSpec {
    std::string_view program;
    std::string_view synopsis;  // the usage line after the program's name
    std::string_view summary;   // what the command does, for --help
    std::vector<CommandOption> options;
    size_t minOperands = 0, maxOperands = 0;
};

class CommandLine {
public:
    // Prints the help or the version on stdout, or what is wrong on stderr;
    // ExitCode() then tells main to end.
    CommandLine(const CommandSpec& spec, int argc, char** argv);

    // 0 after --help or --version, 2 after a usage error; empty when the
    // command goes on.
    std::optional<int> ExitCode() const { return exitCode_; }
    bool Has(std::string_view option) const;
    // The value given to an option that takes one; the last one given wins.
    std::string Value(std::string_view option) const;
    const std::vector<std::string>& Operands() const { return operands_; }

private:
    const CommandOption* find(std::string_view name) const;

    const CommandSpec& spec_;
    std::optional<int> exitCode_;
    std::vector<std::pair<std::string, std::string>> given_;
    std::vector<std::string> operands_;
};

// Prints "PROGRAM: MESSAGE" and the usage on stderr; returns 2, the exit code
// of a wrong command line.
int UsageError(const CommandSpec& spec, std::string_view message);

// orbisa [FOLDER | FILE]: makes FOLDER, or the folder of a FILE given instead,
// the current directory, so that the program starts there as if started in it;
// for a FILE, startFile gets its plain name as the file system stores it.
// Returns the exit code when the program must not start.
std::optional<int> EnterStartFolder(int argc, char** argv, std::string& startFile);
