#include "msg_box.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

#include "toolkit/layout.h"
#include "toolkit/strings.h"
#include "toolkit/threads.h"

namespace mervix {

namespace {

// Used when the skin has no msgbox.xml, so that a box (above all the
// start-up failure box) can still be read and closed.
QWidget* fallbackLayout(QWidget* parent) {
    auto* root = new QWidget(parent);
    auto* column = new QVBoxLayout(root);
    auto* title = new QLabel(root);
    title->setObjectName(QStringLiteral("title"));
    auto* content = new QLabel(root);
    content->setObjectName(QStringLiteral("content"));
    content->setWordWrap(true);
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (const char* name : {"btn_yes", "btn_no"}) {
        auto* button = new QPushButton(root);
        button->setObjectName(QString::fromLatin1(name));
        row->addWidget(button);
    }
    column->addWidget(title);
    column->addWidget(content, 1);
    column->addLayout(row);
    return root;
}

void postToUiThread(std::function<void()> task) {
    if (!tk::ThreadRegistry::instance().post(0, task))
        QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
}

}  // namespace

MsgBox::MsgBox(const MsgBoxRequest& request)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      owner_(request.owner),
      callback_(request.callback),
      quitOnClose_(request.quitOnClose) {
    setObjectName(QStringLiteral("MsgBox"));
    setAttribute(Qt::WA_DeleteOnClose);
    build(request);
}

void MsgBox::build(const MsgBoxRequest& request) {
    QWidget* root = tk::loadLayout(QStringLiteral("msgbox"), QStringLiteral("msgbox.xml"), this);
    if (!root) root = fallbackLayout(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(root);

    setWindowTitle(request.title);
    if (auto* title = tk::control<QLabel>(root, "title")) {
        title->setTextFormat(Qt::PlainText);
        title->setText(request.title);
    }
    if (auto* content = tk::control<QLabel>(root, "content")) {
        // Contents carry device texts (names, models): never interpret markup.
        content->setTextFormat(Qt::PlainText);
        content->setText(request.content);
        // A line that cannot wrap (a path) widens the box rather than being
        // cut, up to most of the screen.
        int widest = 0;
        const QFontMetrics metrics(content->font());
        for (const QString& line : request.content.split(QLatin1Char('\n')))
            if (!line.contains(QLatin1Char(' ')))
                widest = std::max(widest, metrics.horizontalAdvance(line));
        const QScreen* screen = QGuiApplication::primaryScreen();
        const int limit = screen ? screen->availableGeometry().width() * 4 / 5 : 800;
        if (widest > content->minimumWidth()) {
            const int width = std::min(widest + 4, limit);
            content->setMinimumWidth(width);
            content->setMaximumWidth(width);
        }
    }
    auto* yes = tk::control<QPushButton>(root, "btn_yes");
    auto* no = tk::control<QPushButton>(root, "btn_no");
    // Enter presses the button that has the focus, as in a dialog; the box
    // opens with it on btn_no, the default, which never starts an operation.
    if (yes) {
        yes->setText(request.firstText);
        yes->setVisible(request.twoButtons);
        yes->setAutoDefault(true);
        connect(yes, &QPushButton::clicked, this, [this] { finish(0); });
    }
    if (no) {
        no->setText(request.secondText.isEmpty() ? QStringLiteral("cancel") : request.secondText);
        no->setAutoDefault(true);
        no->setDefault(true);
        no->setFocus();
        connect(no, &QPushButton::clicked, this, [this] { finish(1); });
    }
    // As large as its content needs (at least the layout's 340x180) and no
    // larger: nothing to gain from resizing it.
    adjustSize();
    setFixedSize(size().expandedTo(QSize(340, 180)));
}

void MsgBox::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
            // As the window's close command: no result.
            close();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (auto* focused = qobject_cast<QPushButton*>(focusWidget());
                focused && focused->isVisible()) {
                focused->click();
            } else if (auto* no = findChild<QPushButton*>(QStringLiteral("btn_no"))) {
                no->click();
            }
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

MsgBox* MsgBox::show(const MsgBoxRequest& request) {
    auto* box = new MsgBox(request);
    if (box->owner_) {
        // Not a child of the owner: disabling the owner would disable the box
        // as well. The transient parent keeps it above the owner instead.
        box->winId();
        if (QWindow* ownerWindow = box->owner_->window()->windowHandle())
            box->windowHandle()->setTransientParent(ownerWindow);
        box->owner_->setEnabled(false);
    }
    const QRect area = box->owner_ && box->owner_->isVisible()
                           ? box->owner_->frameGeometry()
                           : (QGuiApplication::primaryScreen()
                                  ? QGuiApplication::primaryScreen()->availableGeometry()
                                  : QRect(0, 0, 1024, 768));
    box->move(area.center() - QPoint(box->width() / 2, box->height() / 2));
    box->QWidget::show();
    box->raise();
    box->activateWindow();
    return box;
}

void MsgBox::finish(int result) {
    if (result_ >= 0) return;  // a second click while closing
    result_ = result;
    close();
}

void MsgBox::closeEvent(QCloseEvent* event) {
    event->accept();
    // Closed without a button (the window's own close command): no answer,
    // so a guarded operation does not start.
    if (result_ >= 0 && callback_) {
        postToUiThread([callback = callback_, result = result_] { callback(result); });
    }
    if (quitOnClose_) {
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    } else if (owner_) {
        owner_->setEnabled(true);
        owner_->activateWindow();
        owner_->setFocus();
    }
}

namespace {
MsgBox* oneButtonBox(const char* titleKey, const QString& content, QWidget* owner) {
    MsgBoxRequest request;
    request.owner = owner;
    request.title = tk::text(titleKey);
    request.content = content;
    request.secondText = tk::text("DAS_CONFIRM");
    return MsgBox::show(request);
}
}  // namespace

MsgBox* showInfoBox(const QString& content, QWidget* owner) {
    return oneButtonBox("DAS_INFO", content, owner);
}
MsgBox* showWarningBox(const QString& content, QWidget* owner) {
    return oneButtonBox("DAS_WARNING", content, owner);
}

}  // namespace mervix
