/*
 * Builds the forms' style as a proxy over Qt's Windows style. The proxy leaves every standard icon
 * to that style except the two toolbar extension-button icons. For those it returns icons that ask
 * the base style only when first painted, measured or sized. Each such icon keeps a guarded
 * pointer to the base style and caches the icon it got.
 */
#include "vcl/private/FormStyle.h"

#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>

namespace vcl {

namespace {

// Asks the style for its standard icon when a pixmap of it is first wanted.
class DeferredIcon : public QIconEngine {
public:
    DeferredIcon(QStyle* style, QStyle::StandardPixmap which) : style_(style), which_(which) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    // A clone starts unloaded and asks the style on its own first use.
    QIconEngine* clone() const override { return new DeferredIcon(style_, which_); }
    QString key() const override { return QStringLiteral("DeferredIcon"); }

private:
    const QIcon& icon()
    {
        // The icon is loaded once; while the style is gone, an empty icon is returned.
        if (!loaded_ && style_) {
            icon_ = style_->standardIcon(which_);
            loaded_ = true;
        }
        return icon_;
    }
    // The pointer is guarded, so an icon that outlives its style sees null instead of a dangling
    // pointer.
    QPointer<QStyle> style_;
    QStyle::StandardPixmap which_;
    QIcon icon_;
    bool loaded_ = false;
};

class FormStyle : public QProxyStyle {
public:
    explicit FormStyle(QStyle* base) : QProxyStyle(base) {}

    QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override
    {
        if (which == SP_ToolBarHorizontalExtensionButton || which == SP_ToolBarVerticalExtensionButton)
            return QIcon(new DeferredIcon(baseStyle(), which));
        return QProxyStyle::standardIcon(which, option, widget);
    }
};

}  // namespace

QStyle* MakeFormStyle() { return new FormStyle(QStyleFactory::create(QStringLiteral("Windows"))); }

}  // namespace vcl
