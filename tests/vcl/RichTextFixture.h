#pragma once
// The rich edit as the main window holds it, loaded from RTF text, and what
// its tests look at: formats, the caret's places and the pixels it paints.
#include "vcl/ComCtrls.h"
#include "vcl/Forms.h"

#include <QBuffer>
#include <QImage>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFragment>
#include <QTextTable>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace richtexttest {

using namespace vcl;

inline std::span<const uint8_t> bytesOf(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

inline std::string hex(std::span<const uint8_t> bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i && i % 64 == 0) out += "\r\n";
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// A view as the main window holds it, in a window with its own font.
struct View {
    TForm window{nullptr};
    TRichEdit* edit;

    View()
    {
        window.SetFont(QStringLiteral("MS Sans Serif"), 11);
        edit = new TRichEdit(&window);
        edit->SetParent(&window);
        edit->SetReadOnly(true);
        edit->SetWordWrap(false);
    }
    void load(std::string_view content) { edit->LoadFromBytes(bytesOf(content)); }
    QTextDocument* doc() const { return edit->Editor()->document(); }
    // The character format where `text` starts.
    QTextCharFormat charAt(const QString& text) const
    {
        const QTextCursor found = doc()->find(text);
        EXPECT_FALSE(found.isNull()) << text.toStdString();
        QTextCursor c(doc());
        c.setPosition(found.selectionStart() + 1);
        return c.charFormat();
    }
    QTextBlockFormat blockAt(const QString& text) const { return doc()->find(text).blockFormat(); }
    // The first image in the document; one without a name when there is none.
    QTextImageFormat image() const
    {
        for (QTextBlock b = doc()->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().isImageFormat()) return it.fragment().charFormat().toImageFormat();
        return QTextImageFormat();
    }
    QImage imageResource(const QTextImageFormat& f) const
    {
        return doc()->resource(QTextDocument::ImageResource, QUrl(f.name())).value<QImage>();
    }
};

inline std::string hexImage(const QImage& image, const char* format)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return hex({reinterpret_cast<const uint8_t*>(out.constData()), size_t(out.size())});
}

inline bool near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= 8 && std::abs(qGreen(a) - qGreen(b)) <= 8 && std::abs(qBlue(a) - qBlue(b)) <= 8;
}

// A view shown on screen, for what is laid out and painted.
struct ShownView : View {
    ShownView()
    {
        window.SetBounds(0, 0, 720, 420);
        edit->SetBounds(0, 0, 700, 400);
        window.Show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.Widget()));
    }
    QTextEdit* editor() const { return edit->Editor(); }
    QImage shot() const
    {
        editor()->clearFocus();
        return editor()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // The caret's place before the character `offset` into where `text` starts, in the viewport.
    QRect at(const QString& text, int offset = 0) const
    {
        const QTextCursor found = doc()->find(text);
        EXPECT_FALSE(found.isNull()) << text.toStdString();
        QTextCursor c(doc());
        c.setPosition(found.selectionStart() + offset);
        return editor()->cursorRect(c);
    }
};

inline bool inked(QRgb px) { return qGray(px) < 160; }

// How many of the columns [left, right) hold ink in the rows [top, bottom).
inline int inkedColumns(const QImage& img, int left, int right, int top, int bottom)
{
    int n = 0;
    for (int x = std::max(left, 0); x < std::min(right, img.width()); ++x)
        for (int y = std::max(top, 0); y < std::min(bottom, img.height()); ++y)
            if (inked(img.pixel(x, y))) {
                ++n;
                break;
            }
    return n;
}

inline std::string repeated(std::string_view s, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

// How many of the rows [top, bottom) hold ink in the columns [left, right).
inline int inkedRows(const QImage& img, int left, int right, int top, int bottom)
{
    int n = 0;
    for (int y = std::max(top, 0); y < std::min(bottom, img.height()); ++y)
        for (int x = std::max(left, 0); x < std::min(right, img.width()); ++x)
            if (inked(img.pixel(x, y))) {
                ++n;
                break;
            }
    return n;
}

// The pixels of `area` near `colour`.
inline int pixelsNear(const QImage& img, const QRect& area, QRgb colour)
{
    int n = 0;
    const QRect r = area.intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) n += near(img.pixel(x, y), colour);
    return n;
}

// The ink runs along row `y` between `left` and `right`: where ink starts and how long it goes on.
inline std::vector<std::pair<int, int>> inkRuns(const QImage& img, int y, int left, int right)
{
    std::vector<std::pair<int, int>> runs;
    for (int x = std::max(left, 0); x < std::min(right, img.width()); ++x) {
        if (!inked(img.pixel(x, y))) continue;
        if (!runs.empty() && runs.back().first + runs.back().second == x)
            ++runs.back().second;
        else
            runs.push_back({x, 1});
    }
    return runs;
}

}  // namespace richtexttest
