#include "toolkit/layout.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QStyle>
#include <QUiLoader>
#include <functional>
#include <utility>

#include "toolkit/skin_archive.h"
#include "toolkit/strings.h"
#include "ui_scan.h"

namespace tk {

QString themePath(const QString& folder, const QString& file) {
    QString path = QString::fromLatin1(kThemeRoot);
    if (!folder.isEmpty()) path += folder + QLatin1Char('/');
    return path + file;
}

namespace {

// A loader that can make an existing widget the root of the next document,
// so that a deferred page is filled in place and keeps its identity.
class SkinLoader : public QUiLoader {
public:
    QWidget* adopt = nullptr;

    QWidget* createWidget(const QString& className, QWidget* parent, const QString& name) override {
        if (adopt && !parent) return std::exchange(adopt, nullptr);
        return QUiLoader::createWidget(className, parent, name);
    }
};

SkinLoader& loader() {
    // One loader for the process, built with no library paths: the loader
    // would otherwise load every designer plugin it finds (some pull in whole
    // extra frameworks), and the skin uses only standard widgets.
    static SkinLoader* instance = [] {
        const QStringList saved = QCoreApplication::libraryPaths();
        QCoreApplication::setLibraryPaths({});
        auto* made = new SkinLoader;
        QCoreApplication::setLibraryPaths(saved);
        // Texts come from the string table, not from Qt's translators.
        made->setTranslationEnabled(false);
        return made;
    }();
    return *instance;
}

void applyOne(QWidget* w) {
    // The skin's properties are dynamic ones; asking for one by name first
    // walks every declared property of the class, so look only for those set.
    const QList<QByteArray> names = w->dynamicPropertyNames();
    if (names.isEmpty()) return;
    const auto value = [&](const char* name) {
        return names.contains(name) ? w->property(name) : QVariant();
    };
    const QVariant textKey = value("textKey");
    if (textKey.isValid()) {
        const QString text = strings().text(textKey.toString());
        if (auto* label = qobject_cast<QLabel*>(w))
            label->setText(text);
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            button->setText(text);
        else
            w->setWindowTitle(text);
    }
    const QVariant tipKey = value("toolTipKey");
    if (tipKey.isValid()) w->setToolTip(strings().text(tipKey.toString()));
    const QVariant icon = value("skinIcon");
    if (icon.isValid()) {
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            button->setIcon(QIcon(skinPixmap(icon.toString())));
    }
    const QVariant pixmap = value("skinPixmap");
    if (pixmap.isValid()) {
        if (auto* label = qobject_cast<QLabel*>(w)) label->setPixmap(skinPixmap(pixmap.toString()));
    }
    if (value("passThrough").toBool()) w->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The .ui document of a deferred page, kept on its empty widget.
constexpr const char* kDeferredUi = "tk_deferredUi";

QWidget* loadDocument(const QByteArray& data, QWidget* parent, QWidget* adopt = nullptr) {
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    loader().adopt = adopt;
    QWidget* root = loader().load(&buffer, parent);
    loader().adopt = nullptr;
    return root;
}

// The set-ups waiting for a deferred page, kept on the page.
class BuiltHooks : public QObject {
public:
    using QObject::QObject;
    static constexpr const char* kName = "tk_builtHooks";
    QList<std::function<void(QWidget*)>> hooks;
};

void runBuiltHooks(QWidget* page) {
    auto* holder =
        page->findChild<BuiltHooks*>(QLatin1String(BuiltHooks::kName), Qt::FindDirectChildrenOnly);
    if (!holder) return;
    const auto hooks = std::move(holder->hooks);
    delete holder;
    for (const auto& hook : hooks) hook(page);
}

bool buildPage(QWidget* page) {
    const QVariant document = page->property(kDeferredUi);
    if (!document.isValid()) return false;
    page->setProperty(kDeferredUi, QVariant());
    if (!loadDocument(document.toByteArray(), nullptr, page)) {
        runBuiltHooks(page);
        return true;
    }
    applySkin(page);
    // Children made under a page that is already on screen are not shown by
    // it; show them as the page would have, and lay them out before paint.
    if (page->isVisible()) {
        for (QObject* child : page->children()) {
            auto* w = qobject_cast<QWidget*>(child);
            if (w && !w->isWindow() && !w->testAttribute(Qt::WA_WState_ExplicitShowHide)) w->show();
        }
        if (QLayout* layout = page->layout()) layout->activate();
    }
    runBuiltHooks(page);
    return true;
}

// Builds deferred pages when shown, and the rest one per pass of the event
// loop once the layout has painted.
class DeferredPages : public QObject {
public:
    DeferredPages(QWidget* root, const QList<QWidget*>& pages) : QObject(root) {
        for (QWidget* page : pages) {
            pages_.append(page);
            page->installEventFilter(this);
        }
        root->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched != parent()) {
            buildPage(static_cast<QWidget*>(watched));
        } else if (event->type() == QEvent::Paint && watched == parent() && !scheduled_) {
            scheduled_ = true;
            postNext();
        }
        return false;
    }

    void customEvent(QEvent* event) override {
        if (event->type() != kBuildNext) return;
        while (!pages_.isEmpty()) {
            const QPointer<QWidget> page = pages_.takeFirst();
            if (page && buildPage(page)) break;
        }
        postNext();
    }

private:
    static constexpr QEvent::Type kBuildNext = QEvent::User;

    void postNext() {
        if (pages_.isEmpty()) return;
        QCoreApplication::postEvent(this, new QEvent(kBuildNext), Qt::LowEventPriority);
    }

    QList<QPointer<QWidget>> pages_;
    bool scheduled_ = false;
};

}  // namespace

QWidget* loadLayout(const QString& folder, const QString& file, QWidget* parent) {
    return loadLayout(folder, file, parent, {});
}

QWidget* loadLayout(const QString& folder, const QString& file, QWidget* parent,
                    const QStringList& lazyStacks) {
    const auto data = readResource(themePath(folder, file));
    if (!data) return nullptr;
    QList<DeferredPage> deferred;
    QWidget* root = nullptr;
    if (lazyStacks.isEmpty()) {
        root = loadDocument(*data, parent);
    } else {
        root = loadDocument(splitDeferredPages(*data, lazyStacks, deferred), parent);
    }
    if (!root) return nullptr;
    QList<QWidget*> pages;
    for (const DeferredPage& page : deferred) {
        auto* widget = root->findChild<QWidget*>(page.name);
        if (!widget) continue;
        widget->setProperty(kDeferredUi, page.document);
        pages.append(widget);
    }
    applySkin(root);
    if (!pages.isEmpty()) new DeferredPages(root, pages);
    return root;
}

bool buildDeferredPages(QWidget* root) {
    if (!root) return false;
    bool built = buildPage(root);
    const auto children = root->findChildren<QWidget*>();
    for (QWidget* w : children)
        if (w->property(kDeferredUi).isValid()) built = buildPage(w) || built;
    return built;
}

bool isDeferredPage(const QWidget* page) { return page && page->property(kDeferredUi).isValid(); }

void whenBuilt(QWidget* page, std::function<void(QWidget*)> fn) {
    if (!page || !fn) return;
    if (!isDeferredPage(page)) {
        fn(page);
        return;
    }
    auto* holder =
        page->findChild<BuiltHooks*>(QLatin1String(BuiltHooks::kName), Qt::FindDirectChildrenOnly);
    if (!holder) {
        holder = new BuiltHooks(page);
        holder->setObjectName(QLatin1String(BuiltHooks::kName));
    }
    holder->hooks.append(std::move(fn));
}

void applySkin(QWidget* root) {
    if (!root) return;
    applyOne(root);
    const auto children = root->findChildren<QWidget*>();
    for (QWidget* w : children) applyOne(w);
}

namespace {

// One image of the archive as it is stored; cached, a null pixmap when
// missing.
QPixmap storedPixmap(const QString& themeRelativePath) {
    static QHash<QString, QPixmap> cache;
    auto it = cache.constFind(themeRelativePath);
    if (it != cache.constEnd()) return *it;
    QPixmap pixmap;
    if (const auto data = readResource(QString::fromLatin1(kThemeRoot) + themeRelativePath)) {
        // The name's suffix names the format, so that the reader does not
        // load every image format plugin to ask it; the content decides only
        // when that fails.
        const qsizetype dot = themeRelativePath.lastIndexOf(QLatin1Char('.'));
        QBuffer buffer;
        buffer.setData(*data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer,
                            dot < 0 ? QByteArray() : themeRelativePath.sliced(dot + 1).toLatin1());
        reader.setAutoDetectImageFormat(false);
        QImage image = reader.read();
        if (image.isNull()) image = QImage::fromData(*data);
        pixmap = QPixmap::fromImage(std::move(image));
    }
    cache.insert(themeRelativePath, pixmap);
    return pixmap;
}

}  // namespace

QString denseVariant(const QString& themeRelativePath) {
    const qsizetype dot = themeRelativePath.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = themeRelativePath.lastIndexOf(QLatin1Char('/'));
    if (dot <= slash + 1) return themeRelativePath + QStringLiteral("@2x");
    return themeRelativePath.left(dot) + QStringLiteral("@2x") + themeRelativePath.sliced(dot);
}

QPixmap skinPixmap(const QString& themeRelativePath) {
    // A screen with more pixels than points draws the image twice as
    // detailed where the skin has one, so icons stay sharp at scale 1.5 and 2.
    if (qGuiApp && qGuiApp->devicePixelRatio() > 1.0) {
        QPixmap dense = storedPixmap(denseVariant(themeRelativePath));
        if (!dense.isNull()) {
            dense.setDevicePixelRatio(2.0);
            return dense;
        }
    }
    return storedPixmap(themeRelativePath);
}

void orderTabsByTree(QWidget* root) {
    if (!root) return;
    QWidget* window = root->window();
    QList<QWidget*> order;
    // Depth first, parents before children: the order the layout files and
    // the row builders make them in, which is the order they are seen in.
    const std::function<void(QWidget*)> walk = [&](QWidget* w) {
        if (w != root && w->isWindow()) return;  // pop-ups and dialogs keep theirs
        if ((w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && w->window() == window)
            order.append(w);
        for (QObject* child : w->children())
            if (child->isWidgetType()) walk(static_cast<QWidget*>(child));
    };
    walk(root);
    for (qsizetype i = 1; i < order.size(); ++i) {
        // Already in place: setTabOrder would not change anything.
        if (order[i - 1]->nextInFocusChain() == order[i]) continue;
        QWidget::setTabOrder(order[i - 1], order[i]);
    }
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
