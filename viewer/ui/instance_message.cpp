#include "instance_message.h"

#include <QDataStream>
#include <QIODevice>

#include "command_line.h"

namespace bookloom {

namespace {
constexpr quint32 kMagic = 0x424C4F31;  // "BLO1"
constexpr qint64 kMaxMessage = 64 * 1024;
}  // namespace

QByteArray EncodeInstanceMessage(const QStringList& args) {
  QByteArray payload;
  {
    QDataStream out(&payload, QIODevice::WriteOnly);
    out << kMagic << LimitHandedArgs(args);
  }
  QByteArray msg;
  {
    QDataStream out(&msg, QIODevice::WriteOnly);
    out << static_cast<quint32>(payload.size());
  }
  return msg + payload;
}

qint64 InstanceMessageSize(const QByteArray& head) {
  if (head.size() < 4) return -1;
  QDataStream in(head);
  quint32 size = 0;
  in >> size;
  return size > kMaxMessage ? -1 : static_cast<qint64>(size);
}

bool DecodeInstanceMessage(const QByteArray& body, QStringList* params) {
  QDataStream in(body);
  quint32 magic = 0;
  QStringList read;
  in >> magic >> read;
  if (in.status() != QDataStream::Ok || magic != kMagic || !in.atEnd()) return false;
  *params = LimitHandedArgs(read);
  return true;
}

}  // namespace bookloom
