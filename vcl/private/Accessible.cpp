// What a screen reader meets: the controls that paint themselves on a plain
// widget get a role and a name of their own, which Qt cannot know. Controls
// on a Qt widget of their own kind (lists, combo boxes, push buttons) keep
// Qt's interface.
#include "vcl/private/Accessible.h"

#include "vcl/Buttons.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/StdCtrls.h"

#include <QAccessibleWidget>

namespace vcl {

namespace {

QAccessible::Role roleOf(const TControl* c)
{
    if (dynamic_cast<const TSpeedButton*>(c)) return QAccessible::Button;
    if (dynamic_cast<const TImage*>(c)) return QAccessible::Graphic;
    if (dynamic_cast<const TLabel*>(c)) return QAccessible::StaticText;
    if (dynamic_cast<const TRichEdit*>(c)) return QAccessible::Document;
    if (dynamic_cast<const TStatusBar*>(c)) return QAccessible::StatusBar;
    if (dynamic_cast<const TSplitter*>(c)) return QAccessible::Splitter;
    if (dynamic_cast<const TBevel*>(c)) return QAccessible::Border;
    if (dynamic_cast<const TPanel*>(c)) return QAccessible::Pane;
    return QAccessible::Client;
}

// The first line of a text, at most `limit` characters of it.
String firstLine(const String& text, int limit = 200)
{
    int end = 0;
    while (end < text.size() && end < limit && text[end] != QLatin1Char('\r') && text[end] != QLatin1Char('\n')) ++end;
    return text.left(end);
}

// A cell and a paging button are named by their hint (a cell's is its file
// name), a label by its caption, the text view by the text it shows, the
// status bar by its first panel.
String nameOf(const TControl* c)
{
    if (auto* view = dynamic_cast<const TRichEdit*>(c)) return firstLine(view->LeadingText(200));
    if (auto* bar = dynamic_cast<const TStatusBar*>(c)) return bar->PanelCount() > 0 ? bar->Panels(0)->Text() : String();
    String name = c->Caption();
    if (name.isEmpty()) name = c->Hint().section(QLatin1Char('|'), 0, 0);
    name.remove(QLatin1Char('&'));
    return DisplayText(name);
}

class ControlAccessible : public QAccessibleWidget {
public:
    explicit ControlAccessible(QWidget* w) : QAccessibleWidget(w) {}
    QAccessible::Role role() const override
    {
        const TControl* c = TControl::FromWidget(widget());
        return c ? roleOf(c) : QAccessibleWidget::role();
    }
    QString text(QAccessible::Text t) const override
    {
        const TControl* c = TControl::FromWidget(widget());
        if (t == QAccessible::Name && c) return nameOf(c);
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* controlInterface(const QString&, QObject* object)
{
    auto* w = qobject_cast<QWidget*>(object);
    // Widgets without a class of Qt's own besides QWidget are the self-painting ones.
    if (!w || w->isWindow() || w->metaObject() != &QWidget::staticMetaObject) return nullptr;
    const TControl* c = TControl::FromWidget(w);
    if (!c || c->Widget() != w) return nullptr;
    return new ControlAccessible(w);
}

}  // namespace

void InstallAccessibleInterfaces() { QAccessible::installFactory(controlInterface); }

}  // namespace vcl
