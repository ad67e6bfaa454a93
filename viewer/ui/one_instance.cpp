#include "one_instance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#include "instance_message.h"

namespace bookloom {

namespace {
constexpr char kAck = 'A';

// A folder for the socket that no other user can enter or plant anything
// in: a real folder (not a link), ours, mode 0700. Made when missing.
bool PrivateFolder(const QString& path, bool create) {
  const QByteArray name = QFile::encodeName(path);
  struct stat info {};
  if (lstat(name.constData(), &info) != 0) {
    if (!create || errno != ENOENT || mkdir(name.constData(), 0700) != 0) return false;
    if (lstat(name.constData(), &info) != 0) return false;
  }
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// The user at the other end of a connected local socket, or -1.
long long PeerUid(qintptr fd) {
  ucred cred{};
  socklen_t size = sizeof cred;
  if (fd < 0 || getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0)
    return -1;
  return static_cast<long long>(cred.uid);
}

bool PeerIsUs(const QLocalSocket& sock) {
  return PeerUid(sock.socketDescriptor()) == static_cast<long long>(::geteuid());
}

}  // namespace



TOneInstance::TOneInstance(const QString& key, QObject* parent)
    : QObject(parent), fKey(key), fPath(SocketPath(key)) {}

TOneInstance::~TOneInstance() {
  if (fServer) fServer->close();
}

QString TOneInstance::SocketPath(const QString& key) {
  const QString user = QString::number(::geteuid());
  const QByteArray hash =
      QCryptographicHash::hash((user + u'\n' + key).toUtf8(), QCryptographicHash::Sha1).toHex().left(24);
  QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (dir.isEmpty() || !PrivateFolder(dir, false)) {
    // A folder of our own in the shared temporary folder; one that someone
    // else made, or opened to others, is not used.
    dir = QDir::tempPath() + QStringLiteral("/bookloom-") + user;
    if (!PrivateFolder(dir, true)) return {};
  }
  return dir + QStringLiteral("/bookloom-") + user + u'-' + QString::fromLatin1(hash);
}

bool TOneInstance::Start() {
  if (fPath.isEmpty()) {
    // No private place for the socket: this viewer runs alone.
    qWarning("bookloom: no private folder for the instance socket; running on its own");
    fFirst = true;
    return true;
  }
  // The lock makes "is one running? else listen" one step for concurrent
  // starts with the same key.
  QLockFile lock(fPath + QStringLiteral(".lock"));
  lock.setStaleLockTime(5000);
  lock.tryLock(5000);
  QLocalSocket probe;
  probe.connectToServer(fPath);
  if (probe.waitForConnected(1000)) {
    const bool ours = PeerIsUs(probe);
    probe.abort();
    if (!ours) {
      // Someone else answers at our path: never hand them anything.
      qWarning("bookloom: the instance socket is held by another user; running on its own");
      fFirst = true;
      return true;
    }
    fFirst = false;
    return false;
  }
  // Nobody answers: a socket file left by a crashed viewer is removed.
  QLocalServer::removeServer(fPath);
  fServer = new QLocalServer(this);
  fServer->setSocketOptions(QLocalServer::UserAccessOption);
  if (!fServer->listen(fPath)) {
    // Cannot listen: run alone rather than refuse to show the book.
    delete fServer;
    fServer = nullptr;
  } else {
    connect(fServer, &QLocalServer::newConnection, this, &TOneInstance::OnNewConnection);
  }
  fFirst = true;
  return true;
}

bool TOneInstance::Hand(const QStringList& args, int timeoutMs) {
  if (fPath.isEmpty()) return false;
  QLocalSocket sock;
  sock.connectToServer(fPath);
  if (!sock.waitForConnected(timeoutMs)) return false;
  // The arguments go only to a viewer of this user.
  if (!PeerIsUs(sock)) return false;
  sock.write(EncodeInstanceMessage(args));
  if (!sock.waitForBytesWritten(timeoutMs)) return false;
  while (sock.bytesAvailable() < 1)
    if (!sock.waitForReadyRead(timeoutMs)) return false;
  char c = 0;
  return sock.getChar(&c) && c == kAck;
}

void TOneInstance::OnNewConnection() {
  while (QLocalSocket* sock = fServer->nextPendingConnection()) {
    connect(sock, &QLocalSocket::disconnected, sock, &QObject::deleteLater);
    if (!PeerIsUs(*sock)) {
      sock->abort();
      continue;
    }
    connect(sock, &QLocalSocket::readyRead, this, [this, sock] {
      if (sock->bytesAvailable() < 4) return;
      const qint64 size = InstanceMessageSize(sock->peek(4));
      if (size < 0) {  // not one of ours
        sock->abort();
        return;
      }
      if (sock->bytesAvailable() < 4 + size) return;
      sock->read(4);
      QStringList params;
      if (!DecodeInstanceMessage(sock->read(size), &params)) {
        sock->abort();
        return;
      }
      sock->putChar(kAck);
      sock->flush();
      emit Started(params);
    });
  }
}

}  // namespace bookloom
