// The application's error display.
#include "vcl/Forms.h"

#include <gtest/gtest.h>

#include <new>
#include <utility>
#include <vector>

using namespace vcl;

// A full stop is added only when the last character sorts after '.'. Letters and digits get one,
// while ')' and a message already ending in '.' stay as they are, and empty stays empty.
TEST(ErrorDisplay, FullStopOnlyAfterCharactersThatSortAfterIt)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Bitmap ist ungültig", "Bitmap ist ungültig."}, {"Fertig.", "Fertig."},
        {"Unbekannte Bilddateierweiterung (.xyz)", "Unbekannte Bilddateierweiterung (.xyz)"},
        {"E/A-Fehler 21", "E/A-Fehler 21."}, {"Name übertragen...", "Name übertragen..."}, {"", ""},
    };
    for (const auto& [message, shown] : cases)
        EXPECT_EQ(TApplication::ErrorText(QString::fromUtf8(message)), QString::fromUtf8(shown));
}

TEST(ErrorDisplay, AbortIsSilentAndOthersShowWithTheTitle)
{
    std::vector<std::pair<QString, QString>> shown;
    // The box is swapped through the seams so captions and texts are recorded instead of shown. It
    // is restored before the asserts, so a failing assert cannot leave the swap in place.
    auto saved = seams().errorBox;
    seams().errorBox = [&](const QString& caption, const QString& text) { shown.emplace_back(caption, text); };
    Application->SetTitle(QStringLiteral("Orbisa V1.1"));
    HandleEvent([] { throw EAbort(); });
    EXPECT_TRUE(shown.empty());
    HandleEvent([] { throw EReadError(QStringLiteral("Stream-Read-Fehler")); });
    // Running out of memory shows a fixed message of its own, with its full stop.
    HandleEvent([] { throw std::bad_alloc(); });
    seams().errorBox = saved;
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].first, QStringLiteral("Orbisa V1.1"));
    EXPECT_EQ(shown[0].second, QStringLiteral("Stream-Read-Fehler."));
    EXPECT_EQ(shown[1].second, QStringLiteral("Zu wenig Arbeitsspeicher."));
}
