#pragma once
// The style the forms are drawn in.
class QStyle;

namespace vcl {

// Qt's Windows style, but for the icons of a menu bar's extension button
// (shown only when its menus do not fit), which are loaded when first drawn:
// loading them as each menu bar is made would have Qt read its image plugins
// before the first window is shown.
QStyle* MakeFormStyle();

}  // namespace vcl
