// Layouts (.ui XML in the skin), images, the style sheet and the skin's
// dynamic properties.
#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

namespace tk {

// Where the skin lives inside the archive.
inline constexpr const char* kResourceRoot = "resources/";
inline constexpr const char* kThemeRoot = "resources/themes/default/";

// Path of file in a skin folder of the theme ("mervix", "main.xml").
QString themePath(const QString& folder, const QString& file);

// Loads a layout from the archive as a child of parent (or top-level when
// parent is null) and applies the skin to it. Returns null when the layout is
// missing or not valid .ui XML.
QWidget* loadLayout(const QString& folder, const QString& file, QWidget* parent = nullptr);

// Resolves the skin's dynamic properties of root and every widget below it:
//   textKey / toolTipKey  string-table keys for the text and the tool tip;
//   skinIcon / skinPixmap theme-relative image paths ("mervix/close.png");
//   passThrough           true: mouse events go to the parent (labels on buttons).
void applySkin(QWidget* root);

// An image of the theme ("mervix/close.png"); a null pixmap when missing.
QPixmap skinPixmap(const QString& themeRelativePath);

// Loads the style sheet of the theme into the application; false when the
// archive has none.
bool applyStyleSheet();

// Sets a property the style sheet selects on ("color", "cls", "bg") and
// re-polishes the widget so the change shows.
void setStyleProperty(QWidget* widget, const char* name, const QString& value);

// The control named name below root, or null.
template <class T = QWidget>
T* control(QWidget* root, const char* name) {
    return root ? root->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

}  // namespace tk
