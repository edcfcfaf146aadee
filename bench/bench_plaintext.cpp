// The plain view's first screen in process: LoadFromFile and the first paint
// of a 20 MB and a 1 GB file of lines and a sparse 10 GB file, against the
// same for an empty file, ten times each in turns; and the time until the
// worker has indexed the whole file. bench/textview.py measures the same
// from the program's start, against glogg and less.
//   build/bench_plaintext [DIR]   (the files go to DIR, else a temporary folder)
#include "vcl/ComCtrls.h"
#include "vcl/Forms.h"
#include "vcl/private/PlainTextView.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

using namespace vcl;

namespace {

// Wall seconds of one call of run, on the steady clock, which never goes back, so a change of the
// system clock cannot skew a time.
double secondsOf(const std::function<void()>& run)
{
    const auto t0 = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Exactly size bytes of lines of 4 to 19 words from the table, each line ending in CR LF. The seed
// restarts at 1 on every call, so every call gives the same text.
std::string lines(size_t size)
{
    static const char* const words[] = {"Orbisa", "zeigt", "die", "Datei", "als", "Text", "\xfc" "ber", "Gr\xf6\xdf" "e",
                                        "Zeile", "f\xfcr", "ohne", "Umbruch", "und", "Ende", "1234567"};
    std::string out;
    unsigned seed = 1;
    while (out.size() < size) {
        // A linear congruential step. Only the bits from 16 up pick counts and words, because the
        // low bits of such a generator repeat with short periods.
        seed = seed * 1103515245u + 12345u;
        const int count = 4 + int(seed >> 16) % 16;
        for (int i = 0; i < count; ++i) {
            seed = seed * 1103515245u + 12345u;
            if (i) out += ' ';
            out += words[(seed >> 16) % std::size(words)];
        }
        out += "\r\n";
    }
    // The cut falls wherever size lands, so the last line may end mid-word or between CR and LF.
    out.resize(size);
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    // The offscreen platform needs no display, while repaint still paints the viewport.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication::Boot(argc, argv);
    {
        // With DIR given, the folder is plain-XXXXXX inside it. It is removed, with every file in
        // it, when temp leaves the block, before Shutdown.
        QTemporaryDir temp(argc > 1 ? QString::fromLocal8Bit(argv[1]) + QStringLiteral("/plain-XXXXXX") : QString());
        const std::string dir = temp.path().toStdString();
        // A single 20 MiB chunk of 20,971,520 bytes. 20M.txt takes its first 20,000,000 bytes, and
        // 1G.txt repeats it.
        const std::string chunk = lines(20u << 20);
        std::ofstream(dir + "/empty.txt", std::ios::binary).flush();
        std::ofstream(dir + "/20M.txt", std::ios::binary) << chunk.substr(0, 20000000);
        {
            std::ofstream big(dir + "/1G.txt", std::ios::binary);
            // 1 GiB is 51.2 chunks. That gives 51 whole writes, then a last write of 4,194,304
            // bytes, which can end mid-line.
            for (size_t left = size_t(1) << 30; left > 0; left -= std::min(left, chunk.size()))
                big.write(chunk.data(), std::streamsize(std::min(left, chunk.size())));
        }
        {
            std::ofstream sparse(dir + "/10G.txt", std::ios::binary);
            for (int i = 1; i <= 100; ++i) sparse << "Zeile " << i << " am Anfang\r\n";
            // Seeking past the end and writing one byte makes the file exactly 10 GiB. The gap
            // after the 100 lines is a hole that reads as zeros and takes little disk where the
            // filesystem keeps sparse files.
            sparse.seekp((std::streamoff(10) << 30) - 1);
            sparse << '\n';
        }
        TForm window(nullptr);
        window.SetFont(QStringLiteral("MS Sans Serif"), 11);
        auto* edit = new TRichEdit(&window);
        edit->SetParent(&window);
        edit->SetBounds(10, 7, 510, 260);
        edit->SetReadOnly(true);
        edit->SetWordWrap(false);
        edit->SetScrollBars(ssBoth, false);
        window.Show();
        PlainTextView* view = edit->PlainView();
        // The timed part ends with a synchronous repaint, so the first paint is included. The
        // worker may still be indexing when it returns.
        auto firstScreen = [&](const std::string& name) {
            return secondsOf([&] {
                edit->LoadFromFile(QString::fromStdString(dir + "/" + name));
                view->viewport()->repaint();
            });
        };
        std::printf("plain view, LoadFromFile and the first paint, 10 runs in turns with an empty file:\n");
        for (const char* name : {"20M.txt", "1G.txt", "10G.txt"}) {
            // overHi starts far below zero because a load can take less time than the empty
            // file's.
            double last = 0, lo = 1e9, hi = 0, emptyLo = 1e9, emptyHi = 0, overLo = 1e9, overHi = -1e9;
            for (int run = 0; run < 10; ++run) {
                // The empty file is loaded just before each large file. Each large load then
                // starts from the same state, and the empty time is the fixed cost subtracted in
                // "over it".
                const double empty = firstScreen("empty.txt");
                const double shown = firstScreen(name);
                last = shown;
                lo = std::min(lo, shown), hi = std::max(hi, shown);
                emptyLo = std::min(emptyLo, empty), emptyHi = std::max(emptyHi, empty);
                overLo = std::min(overLo, shown - empty), overHi = std::max(overHi, shown - empty);
            }
            // This runs after the tenth load only. Adding that load's time makes whole count from
            // its start until indexing ends. It is printed in seconds, not milliseconds.
            double whole = secondsOf([&] {
                while (view->indexing()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            });
            whole += last;
            std::printf("  %-8s %.1f to %.1f ms (empty file %.1f to %.1f ms; over it %.1f to %.1f ms); indexed whole %.1f s "
                        "after the load\n",
                        name, lo * 1e3, hi * 1e3, emptyLo * 1e3, emptyHi * 1e3, overLo * 1e3, overHi * 1e3, whole);
        }
        edit->Clear();
    }
    // Shutdown follows the inner block, so the form, the edit and the temporary files are gone
    // before the application is.
    TApplication::Shutdown();
    return 0;
}
