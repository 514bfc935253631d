/*
 * Passes a path from a newly started program to one already running, over a local socket.
 * HandToRunning sends and Listen receives; both rely on a UTF-8 path ended by a line feed.
 * HandToRunning must be tried first, because Listen removes whatever holds the name when it cannot
 * bind to it.
 */
#include "desktop/gui/InstanceChannel.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <unistd.h>

QString InstanceChannel::DefaultName() {
  // Tests and side-by-side runs may pick their own channel.
  const QString chosen = qEnvironmentVariable("CORVANE_INSTANCE");
  if (!chosen.isEmpty()) return chosen;
  // The user id in the name gives each user a separate channel.
  return QStringLiteral("corvane-%1").arg(static_cast<qulonglong>(getuid()));
}

InstanceChannel::InstanceChannel(QString name, QObject* parent)
    : QObject(parent), m_name(std::move(name)) {}

InstanceChannel::~InstanceChannel() = default;

bool InstanceChannel::HandToRunning(const QString& path) const {
  QLocalSocket socket;
  socket.connectToServer(m_name);
  if (!socket.waitForConnected(1000)) return false;
  socket.write(path.toUtf8() + '\n');
  socket.flush();
  // Waits until the bytes have left, as the socket is destroyed on return.
  while (socket.bytesToWrite() > 0)
    if (!socket.waitForBytesWritten(2000)) return false;
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(2000);
  return true;
}

bool InstanceChannel::Listen(std::function<void(const QString&)> onPath) {
  m_onPath = std::move(onPath);
  m_server = new QLocalServer(this);
  m_server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!m_server->listen(m_name)) {
    // A channel left behind by a program that ended without closing it.
    QLocalServer::removeServer(m_name);
    if (!m_server->listen(m_name)) return false;
  }
  connect(m_server, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
      // A path may arrive in pieces, so bytes are kept until their line feed comes; both copies of
      // deliver share this buffer.
      auto buffer = std::make_shared<QByteArray>();
      auto deliver = [this, socket, buffer] {
        buffer->append(socket->readAll());
        int nl;
        while ((nl = static_cast<int>(buffer->indexOf('\n'))) >= 0) {
          const QString path = QString::fromUtf8(buffer->left(nl));
          buffer->remove(0, nl + 1);
          // Opened from the main loop, not inside this socket's notification.
          if (!path.isEmpty() && m_onPath)
            QTimer::singleShot(0, this, [this, path] { m_onPath(path); });
        }
      };
      connect(socket, &QLocalSocket::readyRead, this, deliver);
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      // Called once directly, for bytes that arrived before readyRead was connected.
      deliver();
    }
  });
  return true;
}
