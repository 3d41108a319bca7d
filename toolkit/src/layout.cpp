#include "toolkit/layout.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QHash>
#include <QLabel>
#include <QStyle>
#include <QUiLoader>

#include "toolkit/skin_archive.h"
#include "toolkit/strings.h"

namespace tk {

QString themePath(const QString& folder, const QString& file) {
    QString path = QString::fromLatin1(kThemeRoot);
    if (!folder.isEmpty()) path += folder + QLatin1Char('/');
    return path + file;
}

namespace {

QUiLoader& loader() {
    // One loader for the process, built with no library paths: the loader
    // would otherwise load every designer plugin it finds (some pull in whole
    // extra frameworks), and the skin uses only standard widgets.
    static QUiLoader* instance = [] {
        const QStringList saved = QCoreApplication::libraryPaths();
        QCoreApplication::setLibraryPaths({});
        auto* made = new QUiLoader;
        QCoreApplication::setLibraryPaths(saved);
        // Texts come from the string table, not from Qt's translators.
        made->setTranslationEnabled(false);
        return made;
    }();
    return *instance;
}

void applyOne(QWidget* w) {
    const QVariant textKey = w->property("textKey");
    if (textKey.isValid()) {
        const QString text = strings().text(textKey.toString());
        if (auto* label = qobject_cast<QLabel*>(w))
            label->setText(text);
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            button->setText(text);
        else
            w->setWindowTitle(text);
    }
    const QVariant tipKey = w->property("toolTipKey");
    if (tipKey.isValid()) w->setToolTip(strings().text(tipKey.toString()));
    const QVariant icon = w->property("skinIcon");
    if (icon.isValid()) {
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            button->setIcon(QIcon(skinPixmap(icon.toString())));
    }
    const QVariant pixmap = w->property("skinPixmap");
    if (pixmap.isValid()) {
        if (auto* label = qobject_cast<QLabel*>(w)) label->setPixmap(skinPixmap(pixmap.toString()));
    }
    if (w->property("passThrough").toBool()) w->setAttribute(Qt::WA_TransparentForMouseEvents);
}

}  // namespace

QWidget* loadLayout(const QString& folder, const QString& file, QWidget* parent) {
    const auto data = readResource(themePath(folder, file));
    if (!data) return nullptr;
    QBuffer buffer;
    buffer.setData(*data);
    buffer.open(QIODevice::ReadOnly);
    QWidget* root = loader().load(&buffer, parent);
    if (!root) return nullptr;
    applySkin(root);
    return root;
}

void applySkin(QWidget* root) {
    if (!root) return;
    applyOne(root);
    const auto children = root->findChildren<QWidget*>();
    for (QWidget* w : children) applyOne(w);
}

QPixmap skinPixmap(const QString& themeRelativePath) {
    static QHash<QString, QPixmap> cache;
    auto it = cache.constFind(themeRelativePath);
    if (it != cache.constEnd()) return *it;
    QPixmap pixmap;
    if (const auto data = readResource(QString::fromLatin1(kThemeRoot) + themeRelativePath))
        pixmap.loadFromData(*data);
    cache.insert(themeRelativePath, pixmap);
    return pixmap;
}

bool applyStyleSheet() {
    const auto data = readResource(themePath(QString(), QStringLiteral("style.qss")));
    if (!data) return false;
    qApp->setStyleSheet(QString::fromUtf8(*data));
    return true;
}

void setStyleProperty(QWidget* widget, const char* name, const QString& value) {
    if (!widget) return;
    widget->setProperty(name, value);
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

}  // namespace tk
