/*
 * Carries the one request that brings the running instance forward: the client sends "show\n" and
 * waits for a line back, and the server runs its callback and answers "ok\n" only for that exact
 * line.
 */
#include "instance_channel.h"

#include <QLocalServer>
#include <QLocalSocket>

namespace mervix {

namespace {
constexpr char kShow[] = "show\n";
constexpr char kOk[] = "ok\n";
// A request is one short line; a peer that sends more is not ours.
constexpr qint64 kMaxRequest = 64;
}  // namespace

InstanceServer::InstanceServer(const QString& socketPath, std::function<void()> onShow,
                               QObject* parent)
    : QObject(parent), server_(new QLocalServer(this)), onShow_(std::move(onShow)) {
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // Clears a socket file left at the path, since listening on a name that still exists fails.
    QLocalServer::removeServer(socketPath);
    connect(server_, &QLocalServer::newConnection, this, &InstanceServer::accept);
    server_->listen(socketPath);
}

bool InstanceServer::listening() const { return server_->isListening(); }

void InstanceServer::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                // Nothing is acted on until a newline arrives; a peer holding more than 64 bytes
                // without one is cut off.
                if (socket->bytesAvailable() > kMaxRequest) socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(kMaxRequest);
            if (line == kShow) {
                if (onShow_) onShow_();
                socket->write(kOk);
                socket->flush();
            }
            // Every connection closes after its first line, and any other request gets no answer,
            // so that client's wait fails.
            socket->disconnectFromServer();
        });
    }
}

bool askRunningInstanceToShow(const QString& socketPath, int timeoutMs) {
    if (socketPath.isEmpty()) return false;
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(kShow);
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    // The reply may arrive in pieces, and each wait gets the full timeout, so the total wait can
    // pass timeoutMs.
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMs)) return false;
    }
    return socket.readLine(kMaxRequest) == kOk;
}

}  // namespace mervix
