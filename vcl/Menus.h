#pragma once
// Main menus, context menus and their items.
#include "vcl/Classes.h"

#include <memory>

class QAction;
class QMenu;
class QMenuBar;

namespace vcl {

class TMenuItem : public TComponent {
public:
    explicit TMenuItem(TComponent* owner);
    ~TMenuItem() override;
    const String& Caption() const { return caption_; }
    void SetCaption(const String& caption);  // "-" makes a separator line
    void Add(TMenuItem* item);
    int Count() const { return int(items_.size()); }
    TMenuItem* Items(int index) const { return items_.at(size_t(index)); }
    QAction* Action() const { return action_; }
    void Click();
    TNotifyEvent OnClick;

private:
    QAction* action_;
    QMenu* submenu_ = nullptr;
    String caption_;
    std::vector<TMenuItem*> items_;
};

class TMenu : public TComponent {
public:
    explicit TMenu(TComponent* owner);
    TMenuItem* Items() const { return items_; }

private:
    TMenuItem* items_;  // the root; owned by this menu
};

class TMainMenu : public TMenu {
public:
    using TMenu::TMenu;
    // A menu bar for a form's window, holding the top items.
    void AttachTo(QMenuBar* bar) const;
};

class TPopupMenu : public TMenu {
public:
    explicit TPopupMenu(TComponent* owner);
    ~TPopupMenu() override;
    // Opens at a screen position, without waiting for a choice.
    void Popup(int x, int y);
    QMenu* Menu() const { return menu_.get(); }

private:
    std::unique_ptr<QMenu> menu_;
};

}  // namespace vcl
