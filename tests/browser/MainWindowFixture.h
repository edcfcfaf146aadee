#pragma once
// A main window opened on a fresh folder, with the beep, the error box and
// the screen cursor recorded instead of shown.
#include "browser/Unit1.h"
#include "tests/support/BitmapBuilder.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

class MainWindowTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString startDir;
    std::vector<QString> errors;  // error box texts, as shown
    std::vector<QString> captions;
    int beeps = 0;
    std::vector<vcl::TCursor> cursors;

    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        startDir = QDir::currentPath();
        QDir::setCurrent(tmp.path());
        vcl::Application->SetTitle(QStringLiteral("Orbisa V1.1"));
        vcl::Application->ClearTerminated();
        auto& s = vcl::seams();
        s.errorBox = [this](const QString& caption, const QString& text) {
            captions.push_back(caption);
            errors.push_back(text);
        };
        s.beep = [this](unsigned) { ++beeps; };
        s.cursorChanged = [this](vcl::TCursor c) { cursors.push_back(c); };
    }

    void TearDown() override
    {
        closeWindow();
        vcl::seams().cursorChanged = nullptr;
        QDir::setCurrent(startDir);
    }

    std::filesystem::path dir() const { return std::filesystem::path(tmp.path().toStdString()); }
    std::filesystem::path dir(const std::string& sub) const { return dir() / sub; }

    // A small glyph bitmap of the given width.
    void writeBmp(const std::string& name, int width = 16, int height = 16, uint32_t colour = 0x00FF00)
    {
        testsupport::writeFile(dir() / name, testsupport::makeBmp(testsupport::solidBmp(width, height, colour)));
    }
    void writeText(const std::string& name, const std::string& text)
    {
        testsupport::writeFile(dir() / name, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    }
    // Files g001.bmp to gNNN.bmp.
    void writeGlyphs(int n)
    {
        for (int i = 1; i <= n; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "g%03d.bmp", i);
            writeBmp(name, 16, 16);
        }
    }

    void openWindow()
    {
        vcl::Application->CreateForm(Form1);
        form = Form1;
    }
    // Started on a file of the folder, as `orbisa FILE` starts.
    void openWindowOn(const vcl::String& startFile)
    {
        vcl::Application->CreateForm(Form1, startFile);
        form = Form1;
    }
    // Shown and exposed, so that Qt's test functions can send it input.
    void showWindow()
    {
        form->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Widget()));
    }
    void closeWindow()
    {
        delete form;
        form = nullptr;
        Form1 = nullptr;
    }

    vcl::TSpeedButton* sb(int n) const
    {
        return static_cast<vcl::TSpeedButton*>(form->FindComponent(QStringLiteral("SB%1").arg(n)));
    }
    vcl::TImage* im(int n) const
    {
        return static_cast<vcl::TImage*>(form->FindComponent(QStringLiteral("IM%1").arg(n)));
    }

    // The entry numbers the grid shows, cell by cell, read from the visible
    // cells' hints.
    std::vector<int> shownEntries() const
    {
        std::vector<int> out;
        const vcl::TStrings& items = form->FileListBox1->Items();
        for (int n = 1; n <= 50; ++n) {
            vcl::TControl* c = form->FilterComboBox1->ItemIndex() == 0 ? static_cast<vcl::TControl*>(sb(n))
                                                                       : static_cast<vcl::TControl*>(im(n));
            if (c->Visible()) out.push_back(items.IndexOf(c->Hint()) + 1);
        }
        return out;
    }

    TForm1* form = nullptr;
};

// A double click as the window system delivers it: press, release, the
// double click in place of the second press, release.
inline void doubleClick(QWidget* w, QPoint pos = QPoint(5, 5))
{
    QTest::mousePress(w, Qt::LeftButton, {}, pos);
    QTest::mouseRelease(w, Qt::LeftButton, {}, pos);
    QTest::mouseDClick(w, Qt::LeftButton, {}, pos);
    QTest::mouseRelease(w, Qt::LeftButton, {}, pos);
}

// The mouse moved over a widget. Two moves, since Qt drops a move to where
// the mouse already is.
inline void hover(QWidget* w)
{
    QTest::mouseMove(w, QPoint(2, 3));
    QTest::mouseMove(w, QPoint(6, 7));
}

// first, first + 1, ..., last
inline std::vector<int> range(int first, int last)
{
    std::vector<int> v;
    for (int i = first; i <= last; ++i) v.push_back(i);
    return v;
}
