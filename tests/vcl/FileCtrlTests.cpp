// The file-system controls.
#include "vcl/FileCtrl.h"

#include <gtest/gtest.h>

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
