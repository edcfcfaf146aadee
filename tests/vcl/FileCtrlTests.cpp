// The file-system controls.
#include "vcl/FileCtrl.h"
#include "vcl/SysUtils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

using namespace vcl;

TEST(FileMasks, MatchWithoutRegardToCase)
{
    struct Case {
        const char* name;
        const char* mask;
        bool match;
    };
    // A mask matches the whole name, so '*.BMP' rejects a.bmpx and bmp. '*.*' still matches a name
    // with no dot. ';' separates alternatives, and case is folded beyond ASCII too.
    const Case cases[] = {
        {"a.bmp", "*.BMP", true},      {"A.BMP", "*.bmp", true},     {"a.b.bmp", "*.BMP", true},
        {"a.bmpx", "*.BMP", false},    {"bmp", "*.BMP", false},      {"abc.txt", "a?c.*", true},
        {"noext", "*.*", true},        {"x.ICO", "*.BMP;*.ICO", true}, {"ÄRGER.BMP", "ärger.bmp", true},
        {"a.wmf", "*.BMP", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchesMask(QString::fromUtf8(c.name), QString::fromUtf8(c.mask)), c.match)
            << c.name << " against " << c.mask;
}

// A name read from bytes must convert back to exactly those bytes, even when they are not valid
// UTF-8. Only the displayed text changes: each byte of a bad sequence shows as one U+FFFD, so
// three bad bytes give three.
TEST(FileNames, KeepTheBytesTheFileSystemStores)
{
    struct Case {
        const char* name;
        std::string bytes;
        const char* shown;  // UTF-8
    };
    const Case cases[] = {
        {"ASCII", "a.bmp", "a.bmp"},
        {"UTF-8", "Größe.bmp", "Größe.bmp"},
        {"beyond the BMP", "\xF0\x9F\x98\x80.bmp", "\xF0\x9F\x98\x80.bmp"},
        {"Latin-1 bytes", "bad\xff\xfe.bmp", "bad\xEF\xBF\xBD\xEF\xBF\xBD.bmp"},
        {"a cut sequence", "x\xC3", "x\xEF\xBF\xBD"},
        {"an overlong slash", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"an encoded surrogate", "\xED\xB3\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const String name = FileNameFromBytes(c.bytes);
        EXPECT_EQ(FileNameToBytes(name), c.bytes) << "back to the same bytes";
        EXPECT_EQ(DisplayText(name).toStdString(), c.shown);
    }
}

TEST(FileList, SortsWithoutRegardToCaseThenByCase)
{
    QTemporaryDir tmp;
    const QStringList names = {"b.bmp", "A.bmp", "a.bmp", "B.BMP", "Ä.bmp", "ä.bmp", "ab.bmp", "a_.bmp", "Z.bmp"};
    for (const QString& n : names) {
        QFile f(tmp.filePath(n));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    TFileListBox list(nullptr);
    list.SetMask(QStringLiteral("*.bmp"));
    list.SetDirectory(tmp.path());
    QStringList expected = names;
    // The expected order is NameLess's own. The next check pins part of that order independently.
    std::sort(expected.begin(), expected.end(), NameLess);
    EXPECT_EQ(list.Items().list(), expected);
    // After folding, '.' sorts before '_' and '_' before 'b'. A.bmp and a.bmp fold alike, so their
    // own units decide, and upper case comes first.
    EXPECT_EQ(list.Items().list().mid(0, 4), (QStringList{"A.bmp", "a.bmp", "a_.bmp", "ab.bmp"}));
}

// The list's order is that of the names' case folds, names that fold alike
// by their own UTF-16 units; names sharing long starts, non-UTF-8 bytes
// (kept as lone surrogates), characters beyond the BMP (surrogate pairs) and
// characters above the surrogates all meet in one folder.
TEST(FileList, OrderIsThatOfTheFoldedNames)
{
    const std::vector<std::string> pieces = {
        "a", "A", "b", "B", "z", "_", "-", " ", "0", "1", "9", "10", "ä", "Ä", "ö", "Ö", "ß", "ẞ", "é", "É", "ı", "İ",
        "\xff", "\xfe", "\x80", "\xc3", "\xF0\x9F\x98\x80", "\xEE\x80\x80" /* U+E000 */, "\xEF\xBF\xBD" /* U+FFFD */,
        "\xEF\xBD\x81" /* fullwidth a */, "日", "Σ", "σ", "ς", "longprefix", "LONGPREFIX",
    };
    QTemporaryDir tmp;
    std::vector<std::string> made;
    uint32_t seed = 12345;
    // A linear congruential generator with a fixed seed, so every run makes the same 600 attempts.
    // The comma operator updates seed and returns 15 bits of it.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    for (int i = 0; i < 600; ++i) {
        std::string name;
        const int parts = 1 + int(next() % 5);
        for (int k = 0; k < parts; ++k) name += pieces[next() % pieces.size()];
        name += (next() % 2) ? ".bmp" : ".BMP";
        // Names starting with a dot and repeated names are skipped, so fewer than 600 files may be
        // made.
        if (name[0] == '.' || std::find(made.begin(), made.end(), name) != made.end()) continue;
        const std::string path = tmp.path().toStdString() + "/" + name;
        // fopen takes the raw bytes, so names that are not valid UTF-8 reach the file system
        // unchanged.
        FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr) << name;
        std::fclose(f);
        made.push_back(name);
    }
    std::vector<std::pair<String, String>> keyed;
    for (const std::string& bytes : made) {
        const String name = FileNameFromBytes(bytes);
        // Pairs sort by folded name first and then by the name itself, which is the tie-break the
        // list should apply.
        keyed.emplace_back(name.toCaseFolded(), name);
    }
    std::sort(keyed.begin(), keyed.end());
    QStringList expected;
    for (const auto& k : keyed) expected.append(k.second);

    // Another test may have left the current directory in a folder since removed.
    QDir::setCurrent(tmp.path());
    TFileListBox list(nullptr);
    list.SetMask(QStringLiteral("*.bmp"));
    list.SetDirectory(tmp.path());
    ASSERT_EQ(list.Items().Count(), expected.size());
    // Entries are compared one by one, so a failure names the first wrong position and its bytes.
    for (qsizetype i = 0; i < expected.size(); ++i)
        ASSERT_EQ(list.Items()[int(i)], expected[i]) << "entry " << i << ": " << FileNameToBytes(expected[i]);
}

// The list holds exactly the names its masks match, as MatchesMask matches
// them, whether a name or mask is ASCII or not.
TEST(FileList, ListsTheNamesItsMasksMatch)
{
    QTemporaryDir tmp;
    const std::vector<std::string> files = {"a.bmp", "A.BMP", "a.b.bmp", "a.bmpx", "bmp", "abc.txt", "aXc.TXT",
                                            "noext", "x.ICO", "\xC3\x84RGER.BMP", "\xC3\xA4rger.bmp", "arger.bmp",
                                            "a\xff.bmp", "*.bmp", "a?c.txt", "ab.wmf"};
    for (const std::string& f : files) {
        FILE* out = std::fopen((tmp.path().toStdString() + "/" + f).c_str(), "w");
        ASSERT_NE(out, nullptr) << f;
        std::fclose(out);
    }
    const char* masks[] = {"*.BMP", "*.bmp;*.ICO", "a?c.*", "*.*", "*", "\xC3\xA4rger.bmp", "*r?er.BMP",
                           " *.wmf ; *.txt", "a*", "*.", "a\xEF\xBF\xBD.bmp", ";"};
    QDir::setCurrent(tmp.path());
    TFileListBox list(nullptr);
    list.SetDirectory(tmp.path());
    for (const char* m : masks) {
        const String mask = QString::fromUtf8(m);
        SCOPED_TRACE(m);
        list.SetMask(mask);
        QStringList expected;
        for (const std::string& f : files)
            if (MatchesMask(FileNameFromBytes(f), mask)) expected.append(FileNameFromBytes(f));
        QStringList listed = list.Items().list();
        // Both are sorted plainly because only membership is checked here, not order.
        std::sort(expected.begin(), expected.end());
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, expected);
    }
}

// A folder change reads the folder once for both lists; each still gets
// what it lists: the folders in one, the matching files in the other.
TEST(FolderList, OneReadingServesBothLists)
{
    QTemporaryDir tmp;
    const QString folder = tmp.filePath(QStringLiteral("Inhalt"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/Unter b")));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/unter A")));
    // A folder whose name matches *.bmp must appear only among the folders. The files below also
    // cover a hidden file, a link to a file and a broken link: the link to z.bmp is listed, while
    // the dangling link and the dot file are not.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/ordner.bmp")));  // a folder named like a file
    for (const char* n : {"z.bmp", "Y.BMP", "x.txt", ".versteckt.bmp"}) {
        QFile f(folder + QLatin1Char('/') + QLatin1String(n));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("/z.bmp"), folder + QStringLiteral("/verweis.bmp")));
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("/fehlt"), folder + QStringLiteral("/kaputt.bmp")));
    QDir::setCurrent(tmp.path());
    {
        TFileListBox files(nullptr);
        files.SetMask(QStringLiteral("*.bmp"));
        TDirectoryListBox dirs(nullptr);
        dirs.SetFileList(&files);
        dirs.SetDirectory(folder);
        // SetDirectory also makes the folder the current one. The paths are compared in canonical
        // form because tmp may sit behind a link.
        EXPECT_EQ(QDir::currentPath(), QDir(folder).canonicalPath());
        EXPECT_EQ(files.Items().list(), (QStringList{"verweis.bmp", "Y.BMP", "z.bmp"}));
        QStringList subs;
        // Entries whose path is not under the folder, such as the folder itself, are left out of
        // this check.
        for (int i = 0; i < dirs.ItemCount(); ++i)
            if (dirs.ItemPath(i).startsWith(QDir(folder).canonicalPath() + QLatin1Char('/'))) subs.append(dirs.ItemText(i));
        EXPECT_EQ(subs, (QStringList{"ordner.bmp", "unter A", "Unter b"}));
        // A file made since is in the next reading.
        QFile f(folder + QStringLiteral("/neu.bmp"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        // Update rereads the folder, so the file made since the last reading now appears.
        files.Update();
        EXPECT_EQ(files.Items().list(), (QStringList{"neu.bmp", "verweis.bmp", "Y.BMP", "z.bmp"}));
    }
}
