// The program's one message box: non-blocking, answering through a callback
// posted to the UI thread.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

namespace mervix {

struct MsgBoxRequest {
    QWidget* owner = nullptr;  // disabled while the box is open
    bool twoButtons = false;
    QString title;
    QString content;
    QString firstText;                  // btn_yes
    QString secondText;                 // btn_no; "cancel" when empty
    std::function<void(int)> callback;  // 0: btn_yes, 1: btn_no
    bool quitOnClose = false;           // closing the box ends the UI loop
};

class MsgBox : public QWidget {
public:
    // Shows the box and returns at once. Must be called on the UI thread.
    static MsgBox* show(const MsgBoxRequest& request);

    // Finishes as if the button with this result was clicked.
    void finish(int result);

protected:
    void closeEvent(QCloseEvent* event) override;
    // Esc closes as the close command does (no result); Enter presses the
    // focused button, else the default one.
    void keyPressEvent(QKeyEvent* event) override;

private:
    explicit MsgBox(const MsgBoxRequest& request);
    void build(const MsgBoxRequest& request);

    QPointer<QWidget> owner_;
    std::function<void(int)> callback_;
    bool quitOnClose_ = false;
    int result_ = -1;  // -1: closed without a button
};

// One-button boxes without callback, titled DAS_INFO / DAS_WARNING, owned
// by owner (null: no owner).
MsgBox* showInfoBox(const QString& content, QWidget* owner = nullptr);
MsgBox* showWarningBox(const QString& content, QWidget* owner = nullptr);

}  // namespace mervix
