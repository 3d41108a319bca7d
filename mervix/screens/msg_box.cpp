#include "msg_box.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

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
    }
    auto* yes = tk::control<QPushButton>(root, "btn_yes");
    auto* no = tk::control<QPushButton>(root, "btn_no");
    if (yes) {
        yes->setText(request.firstText);
        yes->setVisible(request.twoButtons);
        connect(yes, &QPushButton::clicked, this, [this] { finish(0); });
    }
    if (no) {
        no->setText(request.secondText.isEmpty() ? QStringLiteral("cancel") : request.secondText);
        no->setDefault(true);
        connect(no, &QPushButton::clicked, this, [this] { finish(1); });
    }
    setMinimumSize(340, 180);
    adjustSize();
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
