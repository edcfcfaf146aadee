// The text view loading a 20 MB plain text file (indexed to its end) and a
// 5 MB RTF document, against Qt laying out the same text alone (set into a
// text document with no wrap, layout forced) and against merely reading and
// converting the file; then the plain view on hostile files (10 MB of NULs,
// 10 MB of line ends, one line of 150 MB), each load and first paint against
// reading and converting the same file, and the time to its index's end, five times; and the RTF view on hostile documents (long and
// wide tables, runs of empty paragraphs, text in no installed font) against
// reading and parsing them.
// Also the main window from a double click to the text shown, against
// orbisa-text on the same file.
//   build/bench_text [--1mb [NAME] | --window]   (only the files of 1 MB, or the one NAME is part of; only the window)
#include "bench/Timings.h"
#include "browser/Unit1.h"
#include "formats/rtf/Rtf.h"
#include "formats/text/Text.h"
#include "vcl/ComCtrls.h"
#include "vcl/Forms.h"
#include "vcl/Graphics.h"
#include "vcl/private/PlainTextView.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextOption>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

using namespace vcl;

namespace {

constexpr size_t kPlainBytes = 20u << 20;
constexpr size_t kRtfBytes = 5u << 20;

// Lines of words of varying length, some with umlauts, CR LF line ends.
std::string plainText()
{
    static const char* const words[] = {"Orbisa", "zeigt", "die", "Datei", "als", "Text", "\xfc" "ber", "Gr\xf6\xdf" "e",
                                        "Zeile", "f\xfcr", "Zeile", "ohne", "Umbruch", "und", "Ende", "1234567"};
    std::string out;
    out.reserve(kPlainBytes + 200);
    unsigned seed = 1;
    while (out.size() < kPlainBytes) {
        seed = seed * 1103515245u + 12345u;
        const int count = 4 + int(seed >> 16) % 16;
        for (int i = 0; i < count; ++i) {
            seed = seed * 1103515245u + 12345u;
            if (i) out += ' ';
            out += words[(seed >> 16) % std::size(words)];
        }
        out += "\r\n";
    }
    return out;
}

// As a word processor writes it: tables of fonts, colours and styles, then
// paragraphs with runs in several formats.
std::string rtfDocument()
{
    std::string out =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}{\\f1\\froman\\fcharset0 Times New "
        "Roman;}}{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}{\\stylesheet{\\s0 Normal;}}"
        "{\\info{\\title Bench}}\\viewkind4\\uc1\r\n";
    out.reserve(kRtfBytes + 400);
    int n = 0;
    while (out.size() < kRtfBytes) {
        ++n;
        out += n % 10 == 0 ? "\\pard\\qc\\f1\\fs28 " : "\\pard\\li360\\f0\\fs20 ";
        out += "Absatz " + std::to_string(n) + ": normaler Text, dann {\\b fett} und {\\i kursiv}, \\cf1 rot\\cf0 , ";
        out += "ein Umlaut \\'e4\\'f6\\'fc, ein Euro \\u8364?, {\\ul unterstrichen} und noch etwas Text.\\par\r\n";
    }
    out += "}";
    return out;
}

struct Files {
    QTemporaryDir dir;
    QString plain, rtf;
    Files()
    {
        plain = dir.filePath(QStringLiteral("big.txt"));
        rtf = dir.filePath(QStringLiteral("big.rtf"));
        std::ofstream(plain.toStdString(), std::ios::binary) << plainText();
        std::ofstream(rtf.toStdString(), std::ios::binary) << rtfDocument();
    }
};

Files& files()
{
    static Files f;
    return f;
}

// The view as the main window holds it, off screen.
struct View {
    TForm window{nullptr};
    TRichEdit* edit;
    View()
    {
        window.SetFont(QStringLiteral("MS Sans Serif"), 11);
        edit = new TRichEdit(&window);
        edit->SetParent(&window);
        edit->SetBounds(10, 7, 510, 260);
        edit->SetReadOnly(true);
        edit->SetWordWrap(false);
        edit->SetScrollBars(ssBoth, false);
    }
};

// What the view shows, for Qt to lay out alone.
QString shownText(const QString& file)
{
    View v;
    v.edit->LoadFromFile(file);
    return v.edit->Text();
}

// What the view shows: the plain view or the editor.
QAbstractScrollArea* shown(const View& v)
{
    if (v.edit->ShowsPlainText()) return v.edit->PlainView();
    return v.edit->Editor();
}

// Until the plain view's worker has indexed and measured the whole file.
void waitIndexed(const View& v)
{
    while (v.edit->PlainView()->indexing()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

void viewLoad(benchmark::State& state, const QString& file)
{
    View v;
    for (auto _ : state) {
        v.edit->LoadFromFile(file);
        // Until the document is laid out and the scroll range known (the
        // plain view's worker measures its lines as it indexes them).
        if (v.edit->ShowsPlainText()) waitIndexed(v);
        else benchmark::DoNotOptimize(v.edit->Editor()->document()->size());
    }
}

// Until the view is first painted: the layout past the visible part may
// still be running on the event loop.
void viewShown(benchmark::State& state, const QString& file)
{
    View v;
    for (auto _ : state) {
        v.edit->LoadFromFile(file);
        benchmark::DoNotOptimize(shown(v)->viewport()->grab().size());
    }
}

// Reading the file and converting it to the text the view keeps: the floor.
void readConvert(const QString& file)
{
    const FileBytes bytes = ReadFileBytes(file);
    QString text(qsizetype(bytes.size), Qt::Uninitialized);
    text.truncate(qsizetype(formats::decodeTextInto(bytes.span(), reinterpret_cast<char16_t*>(text.data()))));
    benchmark::DoNotOptimize(text.constData());
}

double secondsOf(const std::function<void()>& run)
{
    const auto t0 = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The plain view on files that once took Qt's layout tens of seconds or
// crashed it: load and first paint, against the floor, in turns.
void hostileFiles()
{
    QTemporaryDir dir;
    struct Hostile {
        const char* name;
        std::string content;
    };
    std::string line;
    line.reserve(150u << 20);
    while (line.size() < (150u << 20)) line += "Orbisa zeigt die Datei als eine Zeile ohne Ende ";
    const Hostile cases[] = {
        {"10 MB of NULs", std::string(10u << 20, '\0')},
        {"10 MB of line ends", std::string(10u << 20, '\n')},
        {"one line of 150 MB", std::move(line)},
    };
    std::printf("\nhostile plain text, view load and first paint / read and convert (the floor), 5 runs:\n");
    for (const Hostile& h : cases) {
        const QString file = dir.filePath(QStringLiteral("hostile.txt"));
        std::ofstream(file.toStdString(), std::ios::binary) << h.content;
        View v;
        double lo = 1e9, hi = 0, viewMin = 1e9, viewMax = 0, floorMin = 1e9, wholeMin = 1e9, wholeMax = 0;
        for (int run = 0; run < 5; ++run) {
            const double floor = secondsOf([&] { readConvert(file); });
            double view = 0;
            const double whole = secondsOf([&] {
                view = secondsOf([&] {
                    v.edit->LoadFromFile(file);
                    benchmark::DoNotOptimize(v.edit->PlainView()->viewport()->grab().size());
                });
                waitIndexed(v);
            });
            lo = std::min(lo, view / floor);
            hi = std::max(hi, view / floor);
            viewMin = std::min(viewMin, view);
            viewMax = std::max(viewMax, view);
            floorMin = std::min(floorMin, floor);
            wholeMin = std::min(wholeMin, whole);
            wholeMax = std::max(wholeMax, whole);
        }
        std::printf("  %-20s view %.0f to %.0f ms, floor %.0f ms: view / floor %.2f to %.2f; indexed whole after %.0f to "
                    "%.0f ms (%.0f MB/s)\n",
                    h.name, viewMin * 1000, viewMax * 1000, floorMin * 1000, lo, hi, wholeMin * 1000, wholeMax * 1000,
                    double(h.content.size()) / wholeMax / 1e6);
        v.edit->Clear();
    }
}

// RTF documents that once took Qt's layout seconds to minutes: long and wide
// tables, runs of empty paragraphs, text in no installed font. Load until laid
// out and first painted, against reading and parsing the file (the floor).
void hostileRtf()
{
    QTemporaryDir dir;
    auto repeated = [](std::string_view s, size_t n) {
        std::string out;
        out.reserve(s.size() * n + 100);
        out = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}";
        for (size_t i = 0; i < n; ++i) out += s;
        return out + "}";
    };
    std::string wideRow = "\\trowd";
    for (int i = 1; i <= 1000; ++i) wideRow += "\\cellx" + std::to_string(i * 10);
    std::string wideCells;
    for (int i = 0; i < 1000; ++i) wideCells += "a\\cell ";
    std::string wide = repeated(wideCells + "\\row ", 100);
    wide.insert(wide.find("}}") + 2, wideRow);
    std::string cjk = repeated("\\'82\\'a0", (16u << 20) / 8);
    cjk.insert(std::string_view("{\\rtf1\\ansi").size(), "\\ansicpg932");
    struct Hostile {
        const char* name;
        std::string content;
    };
    const Hostile cases[] = {
        {"10,000 rows of 2 cells", repeated("\\trowd\\cellx1000\\cellx2000 a\\cell b\\cell\\row", 10000)},
        {"100,000 rows of 2 cells", repeated("\\trowd\\cellx1000\\cellx2000 a\\cell b\\cell\\row", 100000)},
        {"100 rows of 1000 cells", std::move(wide)},
        {"1 M \\par (4 MB)", repeated("\\par", 1000000)},
        {"10 M \\par (40 MB)", repeated("\\par", 10000000)},
        {"16 MB of cp932 text", std::move(cjk)},
    };
    std::printf("\nhostile RTF, view load, layout and first paint / read and parse (the floor), 5 runs:\n");
    for (const Hostile& h : cases) {
        const QString file = dir.filePath(QStringLiteral("hostile.rtf"));
        std::ofstream(file.toStdString(), std::ios::binary) << h.content;
        View v;
        double lo = 1e9, hi = 0, viewMin = 1e9, viewMax = 0, floorMin = 1e9;
        for (int run = 0; run < 5; ++run) {
            const double floor = secondsOf([&] {
                const FileBytes bytes = ReadFileBytes(file);
                auto doc = formats::rtf::parse(bytes.span());
                benchmark::DoNotOptimize(doc.ok());
            });
            const double view = secondsOf([&] {
                v.edit->LoadFromFile(file);
                benchmark::DoNotOptimize(v.edit->Editor()->document()->size());
                benchmark::DoNotOptimize(v.edit->Editor()->viewport()->grab().size());
            });
            lo = std::min(lo, view / floor);
            hi = std::max(hi, view / floor);
            viewMin = std::min(viewMin, view);
            viewMax = std::max(viewMax, view);
            floorMin = std::min(floorMin, floor);
        }
        std::printf("  %-24s view %.0f to %.0f ms, floor %.0f ms: view / floor %.1f to %.1f\n", h.name,
                    viewMin * 1000, viewMax * 1000, floorMin * 1000, lo, hi);
        v.edit->Clear();
    }
}

double cpuSecondsOf(const std::function<void()>& run)
{
    timespec a{}, b{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
    run();
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
    return double(b.tv_sec - a.tv_sec) + double(b.tv_nsec - a.tv_nsec) / 1e9;
}

// Files of 1 MB of each kind that is dear to lay out: each must be loaded,
// laid out to the end and first painted within a second of CPU.
void megabyteFiles(std::string_view only = {})
{
    QTemporaryDir dir;
    const size_t size = 1u << 20;
    auto filled = [&](std::string_view s) {
        std::string out = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}{\\f1 Courier New;}}";
        while (out.size() + s.size() < size) out += s;
        return out + "}";
    };
    std::string letters;
    while (letters.size() < size) letters += "Orbisa zeigt die Datei als eine Zeile ohne Ende ";
    // Qt lays out every row of a table as wide as its widest.
    std::string sparse = filled("\\trowd\\cellx100 n\\cell\\row ");
    std::string wide = "\\trowd ";
    for (int i = 0; i < 2000; ++i) wide += "w\\cell ";
    sparse.insert(sparse.find("}}") + 2, wide + "\\row ");
    std::string cjk = filled("\\'82\\'a0");
    cjk.insert(std::string_view("{\\rtf1\\ansi").size(), "\\ansicpg932");
    struct Case {
        const char* name;
        std::string content;
    };
    const Case cases[] = {
        {"one paragraph of words", "{\\rtf1\\ansi " + letters + "}"},
        {"one-letter paragraphs", filled("a\\par ")},
        {"empty paragraphs", filled("\\par")},
        {"a format run every 3 bytes", filled("\\b a\\b0 b")},
        {"fonts switched", filled("\\f1 a\\f0 b")},
        {"line breaks", filled("a\\line ")},
        {"rows of 2 cells", filled("\\trowd\\cellx1000\\cellx2000 a\\cell b\\cell\\row")},
        {"a row of many cells", filled("\\cellx9000 a\\cell ")},
        {"a wide row over narrow rows", sparse},
        {"tabs", filled("a\\tab ")},
        {"cp932 text", std::move(cjk)},
    };
    std::printf("\n1 MB RTF files, view load, layout and first paint in CPU seconds, 3 runs (bound 1 s):\n");
    for (const Case& c : cases) {
        if (std::string_view(c.name).find(only) == std::string_view::npos) continue;
        const QString file = dir.filePath(QStringLiteral("megabyte.rtf"));
        std::ofstream(file.toStdString(), std::ios::binary) << c.content;
        View v;
        double lo = 1e9, hi = 0;
        for (int run = 0; run < 3; ++run) {
            const double cpu = cpuSecondsOf([&] {
                v.edit->LoadFromFile(file);
                benchmark::DoNotOptimize(v.edit->Editor()->document()->size());
                benchmark::DoNotOptimize(v.edit->Editor()->viewport()->grab().size());
            });
            lo = std::min(lo, cpu);
            hi = std::max(hi, cpu);
            v.edit->Clear();
        }
        std::printf("  %-28s %.2f to %.2f s%s\n", c.name, lo, hi, hi > 1.0 ? "  over the bound" : "");
    }
}

// A command run to its end, its output to /dev/null: wall seconds.
double commandSeconds(const std::string& path, const std::string& arg)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string a0 = path, a1 = arg;
    char* argv[] = {a0.data(), a1.data(), nullptr};
    pid_t pid = 0;
    int status = 0;
    const double seconds = secondsOf([&] {
        if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ) == 0) waitpid(pid, &status, 0);
    });
    posix_spawn_file_actions_destroy(&actions);
    if (pid == 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::printf("  %s %s failed\n", path.c_str(), arg.c_str());
        return 0;
    }
    return seconds;
}

// The main window from the file list's double click to the text painted,
// against orbisa-text loading and printing the same file in a process of its
// own (its start included), in turns.
void windowAgainstTool()
{
    QTemporaryDir dir;
    const std::string tool = (QCoreApplication::applicationDirPath() + QStringLiteral("/orbisa-text")).toStdString();
    struct Case {
        const char* name;
        const char* file;
        std::string content;
    };
    const Case cases[] = {
        {"20 MB of plain text", "plain.txt", plainText()},
        {"a 5 MB RTF document", "rtf.txt", rtfDocument()},
    };
    std::printf("\nthe window from the double click to the text shown / orbisa-text on the same file, 5 runs:\n");
    const QString before = QDir::currentPath();
    for (const Case& c : cases) {
        const QString file = dir.filePath(QString::fromLatin1(c.file));
        std::ofstream(file.toStdString(), std::ios::binary) << c.content;
    }
    QDir::setCurrent(dir.path());
    Application->CreateForm(Form1);
    Form1->Show();
    QCoreApplication::processEvents();
    Form1->FilterComboBox1->Select(4);
    HandleEvent([] { Form1->FilterComboBox1Change(nullptr); });
    for (const Case& c : cases) {
        const int index = Form1->FileListBox1->Items().IndexOf(QString::fromLatin1(c.file));
        double lo = 1e9, hi = 0, windowMin = 1e9, windowMax = 0, toolMin = 1e9, toolMax = 0;
        for (int run = 0; run < 5; ++run) {
            const double peer = commandSeconds(tool, dir.filePath(QString::fromLatin1(c.file)).toStdString());
            const double window = secondsOf([&] {
                Form1->FileListBox1->SetItemIndex(index);
                HandleEvent([] { Form1->FileListBox1DblClick(nullptr); });
                Form1->Widget()->repaint();
            });
            if (peer <= 0) break;
            lo = std::min(lo, window / peer);
            hi = std::max(hi, window / peer);
            windowMin = std::min(windowMin, window);
            windowMax = std::max(windowMax, window);
            toolMin = std::min(toolMin, peer);
            toolMax = std::max(toolMax, peer);
        }
        std::printf("  %-22s %.2f to %.2f (window %.2f to %.2f s, orbisa-text %.2f to %.2f s)%s\n", c.name, lo, hi,
                    windowMin, windowMax, toolMin, toolMax, hi > 1.2 ? "  over the bound of 1.2" : "");
    }
    delete Form1;
    Form1 = nullptr;
    QDir::setCurrent(before);
}

// A document of Qt's own as the view's is set up: its font, no undo, no wrap.
void unwrapped(QTextDocument& doc, const QFont& font)
{
    doc.setDefaultFont(font);
    doc.setUndoRedoEnabled(false);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    doc.setDefaultTextOption(option);
}

void qtLayout(benchmark::State& state, const QString& file)
{
    const QString text = shownText(file);
    View v;  // for its font
    const QFont font = v.edit->Editor()->font();
    for (auto _ : state) {
        QTextDocument doc;
        unwrapped(doc, font);
        doc.setPlainText(text);
        benchmark::DoNotOptimize(doc.size());
    }
}

void BM_ViewPlain(benchmark::State& state) { viewLoad(state, files().plain); }
void BM_QtLayoutPlain(benchmark::State& state) { qtLayout(state, files().plain); }
void BM_ReadConvertPlain(benchmark::State& state)
{
    for (auto _ : state) {
        readConvert(files().plain);
    }
}

void BM_ViewShownPlain(benchmark::State& state) { viewShown(state, files().plain); }

void BM_ViewRtf(benchmark::State& state) { viewLoad(state, files().rtf); }
void BM_ViewShownRtf(benchmark::State& state) { viewShown(state, files().rtf); }
// Qt reading the same formatted document from HTML and laying it out: a
// rich-text import and layout of Qt's own.
void BM_QtHtmlRtf(benchmark::State& state)
{
    View v;
    v.edit->LoadFromFile(files().rtf);
    const QString html = v.edit->Editor()->document()->toHtml();
    const QFont font = v.edit->Editor()->font();
    for (auto _ : state) {
        QTextDocument doc;
        unwrapped(doc, font);
        doc.setHtml(html);
        benchmark::DoNotOptimize(doc.size());
    }
}
void BM_QtLayoutRtf(benchmark::State& state) { qtLayout(state, files().rtf); }
void BM_ReadConvertRtf(benchmark::State& state)
{
    for (auto _ : state) {
        const FileBytes bytes = ReadFileBytes(files().rtf);
        auto doc = formats::rtf::parse(bytes.span());
        if (!doc) state.SkipWithError("the document did not read");
        benchmark::DoNotOptimize(doc.value().blocks.size());
    }
}

BENCHMARK(BM_ViewPlain)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ViewShownPlain)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_QtLayoutPlain)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadConvertPlain)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ViewRtf)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ViewShownRtf)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_QtLayoutRtf)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_QtHtmlRtf)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadConvertRtf)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication::Boot(argc, argv);
    if (argc > 1 && std::string_view(argv[1]) == "--1mb") {
        megabyteFiles(argc > 2 ? argv[2] : "");
        TApplication::Shutdown();
        return 0;
    }
    if (argc > 1 && std::string_view(argv[1]) == "--window") {
        windowAgainstTool();
        TApplication::Shutdown();
        return 0;
    }
    files();
    benchmark::Initialize(&argc, argv);
    TimingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& s = reporter.seconds;
    auto t = [&](const char* name) { return s[std::string(name) + "/iterations:3"]; };
    auto ratio = [&](const char* a, const char* b) { return t(b) > 0 ? t(a) / t(b) : 0.0; };
    std::printf("\n20 MB plain text: view / Qt layout %.2f, view / read and convert %.2f; shown after %.0f ms\n",
                ratio("BM_ViewPlain", "BM_QtLayoutPlain"), ratio("BM_ViewPlain", "BM_ReadConvertPlain"),
                t("BM_ViewShownPlain") * 1000);
    std::printf("5 MB RTF: view / Qt layout of its plain text %.2f, view / Qt's own HTML import and layout %.2f, "
                "view / read and convert %.2f; shown after %.0f ms\n",
                ratio("BM_ViewRtf", "BM_QtLayoutRtf"), ratio("BM_ViewRtf", "BM_QtHtmlRtf"),
                ratio("BM_ViewRtf", "BM_ReadConvertRtf"), t("BM_ViewShownRtf") * 1000);
    windowAgainstTool();
    megabyteFiles();
    hostileFiles();
    hostileRtf();
    TApplication::Shutdown();
    return 0;
}
