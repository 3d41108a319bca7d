// Layouts (.ui XML in the skin), images, the style sheet and the skin's
// dynamic properties.
#pragma once

#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

namespace tk {

// Where the skin lives inside the archive.
inline constexpr const char* kThemeRoot = "resources/themes/default/";

// Path of file in a skin folder of the theme ("mervix", "main.xml").
QString themePath(const QString& folder, const QString& file);

// Loads a layout from the archive as a child of parent (or top-level when
// parent is null) and applies the skin to it. Returns null when the layout is
// missing or not valid .ui XML.
QWidget* loadLayout(const QString& folder, const QString& file, QWidget* parent = nullptr);

// As above, but in the stacked widgets named in lazyStacks only the current
// page is built; the others stay empty widgets with their names and own
// properties until they are needed. A deferred page is built, skin applied,
// the first time it is shown, when control() looks below root for a name it
// does not find yet, or on the event loop after root's first paint (one page
// per pass, behind other pending work), whichever comes first.
QWidget* loadLayout(const QString& folder, const QString& file, QWidget* parent,
                    const QStringList& lazyStacks);

// Builds every deferred page at or below root; false when none was left.
bool buildDeferredPages(QWidget* root);

// True while page is a deferred page of a layout not built yet.
bool isDeferredPage(const QWidget* page);

// Runs fn(page) once page holds its controls: at once when it is not a
// deferred page, else right after it is built. A page's set-up can so wait
// for its page instead of building it before the window shows.
void whenBuilt(QWidget* page, std::function<void(QWidget*)> fn);

// Resolves the skin's dynamic properties of root and every widget below it:
//   textKey / toolTipKey  string-table keys for the text and the tool tip;
//   skinIcon / skinPixmap theme-relative image paths ("mervix/close.png");
//   passThrough           true: mouse events go to the parent (labels on buttons).
void applySkin(QWidget* root);

// An image of the theme ("mervix/close.png"); a null pixmap when missing.
// Where a screen has more device pixels than points (a scale above 1) and
// the skin holds the image at twice the size ("mervix/close@2x.png"), that
// one, with device pixel ratio 2: same size in points, twice the detail.
QPixmap skinPixmap(const QString& themeRelativePath);

// The name of the double-size image of a theme image ("mervix/close@2x.png").
QString denseVariant(const QString& themeRelativePath);

// Loads the style sheet of the theme into the application; false when the
// archive has none.
bool applyStyleSheet();

// Sets a property the style sheet selects on ("color", "cls", "bg") and
// re-polishes the widget so the change shows.
void setStyleProperty(QWidget* widget, const char* name, const QString& value);

// Puts the Tab chain of root's window in the order of the widget tree
// (depth first, children in the order they were made): rows built into lists
// after the layout then come where they stand, not after everything else.
void orderTabsByTree(QWidget* root);

// The control named name below root, or null.
// Builds deferred pages below root when the name is not found at first.
template <class T = QWidget>
T* control(QWidget* root, const char* name) {
    if (!root) return nullptr;
    const QString objectName = QString::fromLatin1(name);
    if (T* found = root->findChild<T*>(objectName)) return found;
    return buildDeferredPages(root) ? root->findChild<T*>(objectName) : nullptr;
}

}  // namespace tk
