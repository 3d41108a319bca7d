// The local socket beside the instance lock: the running instance listens,
// a second start asks it to show its window and then ends.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QLocalServer;

namespace mervix {

// Listens on socketPath for the request "show" and calls onShow on the UI
// thread for each, answering "ok". Only the holder of the instance lock
// creates one, so a socket file left by a crashed holder is removed first.
class InstanceServer : public QObject {
public:
    InstanceServer(const QString& socketPath, std::function<void()> onShow,
                   QObject* parent = nullptr);
    bool listening() const;

private:
    void accept();

    QLocalServer* server_;
    std::function<void()> onShow_;
};

// The second start: asks the instance listening on socketPath to show its
// window, waiting at most timeoutMs for the answer. True when it answered.
bool askRunningInstanceToShow(const QString& socketPath, int timeoutMs = 2000);

}  // namespace mervix
