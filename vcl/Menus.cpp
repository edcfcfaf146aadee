/*
 * Wraps menu items as Qt actions: each item owns one QAction and, once it has children, a QMenu on
 * that action listing their actions. A main menu hands its root's top actions to a menu bar, and a
 * popup menu re-adds them to its own QMenu on each Popup.
 */
#include "vcl/Menus.h"

#include "vcl/Controls.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace vcl {

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner), action_(new QAction)
{
    QObject::connect(action_, &QAction::triggered, action_, [this] { HandleEvent([this] { Click(); }); });
}

TMenuItem::~TMenuItem()
{
    delete submenu_;
    delete action_;
}

void TMenuItem::SetCaption(const String& caption)
{
    caption_ = caption;
    action_->setSeparator(caption == QLatin1String("-"));
    action_->setText(caption);
}

void TMenuItem::Add(TMenuItem* item)
{
    // The submenu is made on the first child and takes the caption as it is then; AttachTo sets
    // the title again to catch a later caption.
    if (!submenu_) {
        submenu_ = new QMenu;
        submenu_->setTitle(caption_);
        action_->setMenu(submenu_);
    }
    items_.push_back(item);
    submenu_->addAction(item->action_);
}

void TMenuItem::Click()
{
    if (OnClick) OnClick(this);
}

TMenu::TMenu(TComponent* owner) : TComponent(owner), items_(new TMenuItem(this)) {}

void TMainMenu::AttachTo(QMenuBar* bar) const
{
    for (int i = 0; i < Items()->Count(); ++i) {
        TMenuItem* top = Items()->Items(i);
        if (top->Action()->menu()) top->Action()->menu()->setTitle(top->Caption());
        bar->addAction(top->Action());
    }
}

TPopupMenu::TPopupMenu(TComponent* owner) : TMenu(owner), menu_(std::make_unique<QMenu>()) {}

TPopupMenu::~TPopupMenu() = default;

void TPopupMenu::Popup(int x, int y)
{
    menu_->clear();
    // Rebuilt on each call, so top items added since the last popup show.
    for (int i = 0; i < Items()->Count(); ++i) menu_->addAction(Items()->Items(i)->Action());
    menu_->popup(QPoint(x, y));
}

}  // namespace vcl
