// The orbisa-text command, run as a user would run it.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>

namespace {

// What one run of the tool leaves behind. Standard output is kept as raw bytes, so UTF-8 can be
// compared byte for byte. Only the final line of standard error is kept.
struct ToolRun {
    int exitCode;
    QByteArray out;
    QString err;  // the last line
};

// Starts the tool from the build folder and waits up to 30 seconds. A run that does not finish
// fails the test, but what it wrote is still read. Standard error is trimmed before it is split,
// so a trailing newline does not make the last line empty.
ToolRun text(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(ORBISA_BINARY_DIR "/orbisa-text"), args);
    EXPECT_TRUE(p.waitForFinished(30000));
    const QStringList lines = QString::fromLocal8Bit(p.readAllStandardError()).trimmed().split(QLatin1Char('\n'));
    return {p.exitCode(), p.readAllStandardOutput(), lines.last()};
}

// Writes the bytes unchanged into the temporary folder and returns the full path. The file is
// closed when f goes out of scope, before the tool reads it.
QString write(const QTemporaryDir& dir, const char* name, const std::string& content)
{
    QFile f(dir.filePath(QString::fromLatin1(name)));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content.data(), qint64(content.size()));
    return f.fileName();
}

TEST(TextTool, PrintsTheTextTheViewHoldsAsUtf8)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        std::string content;
        const char* out;
    };
    // Every line ending (CR LF, LF or a lone CR) comes out as LF. The bytes above 127 in lf.bat
    // are read in a single-byte code page, not as UTF-8. RTF is recognised by content whatever the
    // extension, and is reduced to its visible text: font tables and info groups are dropped, and
    // each table cell comes out on its own line.
    const Case cases[] = {
        {"crlf.txt", "a\r\nb\r\n", "a\nb\n"},
        {"lf.bat", "@echo off\nrem \x84quoted\x93\n", "@echo off\nrem „quoted“\n"},
        {"cr.txt", "one\rtwo", "one\ntwo"},
        {"empty.txt", "", ""},
        {"rtf.TXT", "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\info{\\title hidden}}\\f0 Gr\\'fc\\'dfe {\\b fett}\\par "
                    "\\u8364? zwei\\par}",
         "Grüße fett\n€ zwei"},
        {"table.txt", "{\\rtf1 x\\par\\trowd\\cellx1000\\cellx2000\\pard\\intbl a\\cell b\\cell\\row\\pard y\\par}",
         "x\na\nb\ny"},
    };
    for (const Case& c : cases) {
        const ToolRun r = text({write(dir, c.name, c.content)});
        EXPECT_EQ(r.exitCode, 0) << c.name << ": " << r.err.toStdString();
        EXPECT_EQ(r.out.toStdString(), c.out) << c.name;
    }
}

TEST(TextTool, HtmlShowsTheFormats)
{
    QTemporaryDir dir;
    const QString file = write(dir, "f.txt",
                               "{\\rtf1{\\colortbl;\\red255\\green0\\blue0;}\\pard\\qc{\\b fett} {\\cf1 rot}\\par}");
    // --html asks for the formatted view. The checks look for fragments of the markup rather than
    // the whole document, so other attributes may change freely.
    const ToolRun r = text({file, QStringLiteral("--html")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const std::string html = r.out.toStdString();
    EXPECT_NE(html.find("align=\"center\""), std::string::npos) << html;
    EXPECT_NE(html.find("font-weight:700;\">fett</span>"), std::string::npos) << html;
    EXPECT_NE(html.find("color:#ff0000;\">rot</span>"), std::string::npos) << html;

    // Plain text comes in the window's font.
    const ToolRun plain = text({write(dir, "p.txt", "plain"), QStringLiteral("--html")});
    // Plain text carries no font of its own, so the markup takes the window's font face and size.
    EXPECT_NE(plain.out.toStdString().find("font-family:'MS Sans Serif'; font-size:11px"), std::string::npos)
        << plain.out.toStdString();
}

TEST(TextTool, LoadErrorsPrintTheMessageAsTheErrorBoxShowsIt)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("nope.txt"));
    struct Case {
        QString file;
        QString message;
    };
    // A missing file and a folder given as a file fail the same way. Each exits with 1, writes
    // nothing to standard output, and gives the message box's text as the last error line.
    const Case cases[] = {
        {missing, QStringLiteral("Datei %1 kann nicht geöffnet werden.").arg(missing)},
        {dir.path(), QStringLiteral("Datei %1 kann nicht geöffnet werden.").arg(dir.path())},
    };
    for (const Case& c : cases) {
        const ToolRun r = text({c.file});
        EXPECT_EQ(r.exitCode, 1) << c.file.toStdString();
        EXPECT_EQ(r.err.toStdString(), c.message.toStdString());
        EXPECT_TRUE(r.out.isEmpty());
    }
}

}  // namespace
