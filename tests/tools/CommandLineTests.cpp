// The command lines of orbisa and its tools: run as a user would run them,
// and the shared parser on the forms a tool's own options take.
#include "shell/CommandLine.h"
#include "tests/support/BitmapBuilder.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace {

// Holds what a finished child process left behind: its exit code and status, and all it wrote to
// stdout and stderr, decoded with the local 8-bit codec.
struct Finished {
    int exitCode;
    QProcess::ExitStatus status;
    QString out, err;
};

// Runs a command to its end without a display: one that made its window-system
// application before reading its command line would fail to connect.
Finished run(const QString& command, const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // With xcb forced and no display variable set, no window-system connection can succeed. The
    // help, version and option results must therefore come from argument handling alone.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    p.setProcessEnvironment(env);
    // ORBISA_BINARY_DIR is a string literal joined to "/" at compile time, and the command name is
    // appended to it.
    p.start(QStringLiteral(ORBISA_BINARY_DIR "/") + command, args);
    // On a timeout the failure is recorded, but the test goes on with whatever exit code and
    // output the process has.
    EXPECT_TRUE(p.waitForFinished(30000)) << command.toStdString();
    return {p.exitCode(), p.exitStatus(), QString::fromLocal8Bit(p.readAllStandardOutput()),
            QString::fromLocal8Bit(p.readAllStandardError())};
}

// orbisa-text is tested only when the build defines ORBISA_HAVE_TEXT_TOOL as true.
QStringList commands()
{
    QStringList all{QStringLiteral("orbisa"), QStringLiteral("orbisa-picture")};
    if (ORBISA_HAVE_TEXT_TOOL) all << QStringLiteral("orbisa-text");
    return all;
}

// The folder a running process is in, as the system sees it.
QString workingFolder(qint64 pid)
{
    // Reads the /proc/PID/cwd symbolic link, so this needs a Linux-style /proc. QFileInfo returns
    // an empty string when the link cannot be read.
    return QFileInfo(QStringLiteral("/proc/%1/cwd").arg(pid)).symLinkTarget();
}

}  // namespace

TEST(CommandLine, EveryCommandAnswersHelpAndVersionAndRefusesUnknownOptionsWithoutADisplay)
{
    for (const QString& command : commands()) {
        SCOPED_TRACE(command.toStdString());
        for (const char* help : {"--help", "-h"}) {
            const Finished r = run(command, {QString::fromLatin1(help)});
            EXPECT_EQ(r.status, QProcess::NormalExit);
            EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
            EXPECT_TRUE(r.out.startsWith(QStringLiteral("Usage: ") + command + QLatin1Char(' '))) << r.out.toStdString();
            EXPECT_TRUE(r.out.contains(QStringLiteral("--version"))) << r.out.toStdString();
            EXPECT_EQ(r.err.toStdString(), "");
        }
        const Finished v = run(command, {QStringLiteral("--version")});
        EXPECT_EQ(v.exitCode, 0) << v.err.toStdString();
        // The expected output is the command name, a space, the version literal joined at compile
        // time, and one newline.
        EXPECT_EQ(v.out.toStdString(), command.toStdString() + " " ORBISA_VERSION "\n");

        // --help=yes is refused because --help takes no value. Each bad option comes with an
        // operand, so the failure cannot come from a missing operand; only the first stderr line
        // is compared.
        for (const char* bad : {"--bogus", "-x", "--help=yes"}) {
            const Finished r = run(command, {QString::fromLatin1(bad), QStringLiteral("operand")});
            EXPECT_EQ(r.status, QProcess::NormalExit) << bad;
            EXPECT_EQ(r.exitCode, 2) << bad;
            EXPECT_EQ(r.err.section(QLatin1Char('\n'), 0, 0).toStdString(),
                      command.toStdString() + ": unknown option '" + bad + "'");
            EXPECT_EQ(r.out.toStdString(), "");
        }
    }
}

TEST(CommandLine, WrongOperandsEndTheCommandWithAMessageAndExitCode2)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("nope"));
    const QString file = dir.filePath(QStringLiteral("a.bmp"));
    testsupport::writeFile(file.toStdString(), testsupport::makeBmp(testsupport::solidBmp(4, 4, 0xFF0000)));
    struct Case {
        const char* command;
        QStringList args;
        QString message;
    };
    // The first stderr line must be the message, and the second must begin the usage text. An
    // empty operand and a path below a regular file are rejected like missing folders, with the
    // system's error text.
    const Case cases[] = {
        {"orbisa", {missing}, "orbisa: cannot start in '" + missing + "': No such file or directory"},
        {"orbisa", {missing + "/a.bmp"}, "orbisa: cannot start in '" + missing + "/a.bmp': No such file or directory"},
        {"orbisa", {file + "/sub"}, "orbisa: cannot start in '" + file + "/sub': Not a directory"},
        {"orbisa", {QString()}, "orbisa: cannot start in '': No such file or directory"},
        {"orbisa", {dir.path(), file}, "orbisa: extra operand '" + file + "'"},
        {"orbisa-picture", {"glyph", file}, "orbisa-picture: missing operand"},
        {"orbisa-picture", {"icon", file, "out.png"}, "orbisa-picture: unknown mode 'icon'"},
        {"orbisa-picture", {"glyph", file, "out.png", "more"}, "orbisa-picture: extra operand 'more'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        const Finished r = run(QString::fromLatin1(c.command), c.args);
        EXPECT_EQ(r.status, QProcess::NormalExit);
        EXPECT_EQ(r.exitCode, 2);
        const QStringList lines = r.err.split(QLatin1Char('\n'));
        EXPECT_EQ(lines.value(0).toStdString(), c.message.toStdString());
        EXPECT_TRUE(lines.value(1).startsWith(QStringLiteral("Usage: ") + QString::fromLatin1(c.command)))
            << r.err.toStdString();
    }
}

TEST(CommandLine, OrbisaStartsInTheFolderGivenInTheFolderOfAFileGivenOrWhereItWasStarted)
{
    QTemporaryDir tmp;
    // canonicalPath resolves symbolic links in the temporary path, so the folders compare equal to
    // what /proc reports.
    const QString root = QDir(tmp.path()).canonicalPath();
    const QString start = root + QStringLiteral("/start"), pictures = root + QStringLiteral("/pictures");
    for (const QString& folder : {start + QStringLiteral("/sub"), start + QStringLiteral("/-dash"), pictures})
        ASSERT_TRUE(QDir().mkpath(folder));
    testsupport::writeFile((pictures + QStringLiteral("/a.bmp")).toStdString(),
                           testsupport::makeBmp(testsupport::solidBmp(16, 16, 0x00FF00)));
    struct Case {
        QStringList args;
        QString folder;
    };
    // Relative operands resolve against the working directory set below, 'start'. A file operand
    // leads to its folder, and "--" makes '-dash' a folder name rather than an option.
    const Case cases[] = {
        {{}, start},
        {{pictures}, pictures},
        {{pictures + QStringLiteral("/a.bmp")}, pictures},
        {{QStringLiteral("../pictures/a.bmp")}, pictures},
        {{QStringLiteral("sub")}, start + QStringLiteral("/sub")},
        {{QStringLiteral("--"), QStringLiteral("-dash")}, start + QStringLiteral("/-dash")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets orbisa open its window with no display, so it keeps running
        // while its folder is checked.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(start);
        p.start(QStringLiteral(ORBISA_BINARY_DIR "/orbisa"), c.args);
        ASSERT_TRUE(p.waitForStarted(10000));
        QDeadlineTimer deadline(10000);
        QString seen;
        // Polls the child's working directory every 20 ms until it matches, the process ends, or
        // 10 seconds pass. `seen` keeps the last value read, for the failure message.
        while (!deadline.hasExpired() && p.state() == QProcess::Running &&
               (seen = workingFolder(p.processId())) != c.folder)
            QThread::msleep(20);
        EXPECT_EQ(seen.toStdString(), c.folder.toStdString());
        // Still running: the window is up, not refused.
        EXPECT_FALSE(p.waitForFinished(500)) << p.readAllStandardError().toStdString();
        // The child is killed, and the wait afterwards reaps it before the next case starts.
        p.kill();
        p.waitForFinished(10000);
    }
}

TEST(CommandLine, WithoutADisplayTheCommandsThatShowWindowsEndWithOneLineAndExitCode1)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a.bmp"));
    testsupport::writeFile(file.toStdString(), testsupport::makeBmp(testsupport::solidBmp(4, 4, 0xFF0000)));
    // An X display no server listens on.
    int unused = 90;
    while (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(unused))) ++unused;
    // Counting up from 90 past every socket file in /tmp/.X11-unix gives a display number with no
    // local socket.
    const QString nowhere = QStringLiteral(":%1").arg(unused);
    const std::string none = "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
    struct Case {
        const char* command;
        QStringList args;
        QString display, platform;  // empty: not set
        std::string message;        // after "COMMAND: "
    };
    // With no display variable the message says none is set; with DISPLAY set to the unused number
    // it names that display. When QT_QPA_PLATFORM is set, its value is appended in parentheses.
    const Case cases[] = {
        {"orbisa", {}, {}, {}, none},
        {"orbisa", {file}, {}, {}, none},
        {"orbisa", {dir.path()}, {}, QStringLiteral("xcb"), none + " (QT_QPA_PLATFORM=xcb)"},
        {"orbisa", {}, nowhere, {}, "no display: cannot connect to DISPLAY=" + nowhere.toStdString()},
        {"orbisa", {file}, nowhere, QStringLiteral("xcb"),
         "no display: cannot connect to DISPLAY=" + nowhere.toStdString() + " (QT_QPA_PLATFORM=xcb)"},
        // The tools draw off screen unless told otherwise.
        {"orbisa-picture", {"glyph", file, dir.filePath("out.png")}, {}, QStringLiteral("xcb"),
         none + " (QT_QPA_PLATFORM=xcb)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // All three variables are cleared first so the parent's environment cannot leak into a
        // case; empty fields leave them unset.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QLatin1String(name));
        if (!c.display.isEmpty()) env.insert(QStringLiteral("DISPLAY"), c.display);
        if (!c.platform.isEmpty()) env.insert(QStringLiteral("QT_QPA_PLATFORM"), c.platform);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(ORBISA_BINARY_DIR "/") + QLatin1String(c.command), c.args);
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 1);
        // Stderr must hold exactly one line: the command name, a colon and space, the message and
        // a newline.
        EXPECT_EQ(p.readAllStandardError().toStdString(), c.command + std::string(": ") + c.message + "\n");
        EXPECT_EQ(p.readAllStandardOutput().toStdString(), "");
    }

    // A platform that needs no display starts without one.
    for (const char* platform : {"offscreen", "minimal"}) {
        SCOPED_TRACE(platform);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QLatin1String(platform));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(ORBISA_BINARY_DIR "/orbisa"), {file});
        ASSERT_TRUE(p.waitForStarted(10000));
        // Staying alive for 1.5 seconds shows that the display check did not end the command.
        EXPECT_FALSE(p.waitForFinished(1500)) << p.readAllStandardError().toStdString();
        p.kill();
        p.waitForFinished(10000);
    }
}

TEST(CommandLine, OrbisaStartedOnAFileKeepsItsNameAsTheFileSystemStoresIt)
{
    QTemporaryDir tmp;
    const std::filesystem::path root = QDir(tmp.path()).canonicalPath().toStdString();
    // sub.bmp is created as a folder, so a name that looks like a picture must still be entered as
    // a folder.
    std::filesystem::create_directories(root / "pictures" / "sub.bmp");
    struct RemovePictures {  // QTemporaryDir cannot name the Latin-1 file
        std::filesystem::path path;
        ~RemovePictures() { std::filesystem::remove_all(path); }
    } removePictures{root / "pictures"};
    // The names are byte strings, and the expected file name below is compared byte for byte, so
    // EnterStartFolder must hand back the name without re-encoding it.
    for (const char* name : {"a.bmp", "\xE4rger.TXT", "-dash.ico"}) testsupport::writeFile(root / "pictures" / name, {});
    struct Case {
        std::vector<std::string> args;
        std::string file;
        std::filesystem::path folder;
    };
    const Case cases[] = {
        {{(root / "pictures" / "a.bmp").string()}, "a.bmp", root / "pictures"},
        {{"pictures/\xE4rger.TXT"}, "\xE4rger.TXT", root / "pictures"},
        {{"--", "pictures/-dash.ico"}, "-dash.ico", root / "pictures"},
        {{"pictures/sub.bmp"}, "", root / "pictures" / "sub.bmp"},
        {{"pictures"}, "", root / "pictures"},
        {{}, "", root},
    };
    // EnterStartFolder changes this test process's own working directory, so each case first
    // resets it to root, and the original is restored after the loop.
    const std::filesystem::path before = std::filesystem::current_path();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "nothing" : c.args.back());
        std::filesystem::current_path(root);
        // argv is built the way main receives it: the program name first and a null pointer after
        // the last entry. Each pointer points into `storage`, which must outlive the call.
        std::vector<std::string> storage{"orbisa"};
        storage.insert(storage.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (std::string& s : storage) argv.push_back(s.data());
        argv.push_back(nullptr);
        std::string file;
        // std::nullopt means no exit was requested. `file` receives only the file's name and stays
        // empty when the operand is a folder or absent.
        EXPECT_EQ(EnterStartFolder(int(storage.size()), argv.data(), file), std::nullopt);
        EXPECT_EQ(file, c.file);
        EXPECT_EQ(std::filesystem::current_path(), c.folder);
    }
    std::filesystem::current_path(before);
}

TEST(CommandLine, OptionsTakeTheirValuesEitherWayAndOperandsMayStandAnywhere)
{
    // The cases below show that this spec accepts exactly one operand: none or two end with exit
    // code 2.
    const CommandSpec spec{"tool", "FILE", "A tool.", {{"--cell", "N", "the cell size"}, {"--html", "", "as HTML"}}, 1, 1};
    struct Case {
        std::vector<std::string> args;
        // An empty exitCode means parsing succeeded; a value is the code the tool should exit
        // with.
        std::optional<int> exitCode;
        std::string cell = {};
        bool html = false;
        std::string operand = {};
    };
    // A later --cell overrides an earlier one, and '--cell=' gives an empty value. After '--', and
    // for a bare '-', the word is an operand. A trailing --cell lacks its value, --html refuses a
    // value, and --cel is not taken as an abbreviation. Whichever of --bogus and --help comes
    // first decides the exit code.
    const Case cases[] = {
        {{"--cell", "8", "f"}, {}, "8", false, "f"},
        {{"f", "--cell=8", "--html"}, {}, "8", true, "f"},
        {{"--cell=4", "--cell", "9", "f"}, {}, "9", false, "f"},
        {{"--cell=", "f"}, {}, "", false, "f"},
        {{"--", "--html"}, {}, "", false, "--html"},
        {{"-"}, {}, "", false, "-"},
        {{"f", "--cell"}, 2},
        {{"--html=1", "f"}, 2},
        {{"--cel", "3", "f"}, 2},
        {{}, 2},
        {{"f", "g"}, 2},
        {{"--bogus", "--help"}, 2},
        {{"--help", "--bogus"}, 0},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        std::vector<std::string> storage{"tool"};
        storage.insert(storage.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (std::string& s : storage) argv.push_back(s.data());
        argv.push_back(nullptr);
        const CommandLine line(spec, int(storage.size()), argv.data());
        EXPECT_EQ(line.ExitCode(), c.exitCode);
        // Values and operands are checked only for lines that parse; a refused line is judged by
        // its exit code alone.
        if (c.exitCode) continue;
        EXPECT_EQ(line.Value("--cell"), c.cell);
        EXPECT_EQ(line.Has("--html"), c.html);
        ASSERT_EQ(line.Operands().size(), 1u);
        EXPECT_EQ(line.Operands()[0], c.operand);
    }
}
