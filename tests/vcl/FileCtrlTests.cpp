// The file-system controls.
#include "vcl/FileCtrl.h"
#include "vcl/SysUtils.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

using namespace vcl;

TEST(FileMasks, MatchWithoutRegardToCase)
{
    struct Case {
        const char* name;
        const char* mask;
        bool match;
    };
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
    std::sort(expected.begin(), expected.end(), NameLess);
    EXPECT_EQ(list.Items().list(), expected);
    EXPECT_EQ(list.Items().list().mid(0, 4), (QStringList{"A.bmp", "a.bmp", "a_.bmp", "ab.bmp"}));
}
