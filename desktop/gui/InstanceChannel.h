// Hands a file path from a second start of the program to the running one:
// a local socket named per user.
#pragma once
#include <QObject>
#include <QString>
#include <functional>

class QLocalServer;

class InstanceChannel : public QObject {
  Q_OBJECT
 public:
  // name: the channel's name (default "corvane-<user id>", or the
  // environment's CORVANE_INSTANCE when set).
  explicit InstanceChannel(QString name = DefaultName(), QObject* parent = nullptr);
  ~InstanceChannel() override;
  static QString DefaultName();

  // True when a running instance took the path.
  bool HandToRunning(const QString& path) const;
  // Listens for paths; each one received goes to onPath.
  bool Listen(std::function<void(const QString&)> onPath);

 private:
  QString m_name;
  QLocalServer* m_server = nullptr;
  std::function<void(const QString&)> m_onPath;
};
