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
  // Read by hand rather than with the stream's list operator, which
  // reserves room for whatever count and lengths the bytes claim.
  QDataStream in(body);
  quint32 magic = 0;
  quint32 count = 0;
  in >> magic >> count;
  if (in.status() != QDataStream::Ok || magic != kMagic || count > static_cast<quint32>(kMaxHandedArgs)) return false;
  QStringList read;
  for (quint32 i = 0; i < count; ++i) {
    quint32 bytes = 0;
    in >> bytes;
    if (in.status() != QDataStream::Ok) return false;
    if (bytes == 0xFFFFFFFFu) {  // a null string
      read << QString();
      continue;
    }
    const qint64 left = body.size() - in.device()->pos();
    if (bytes % 2 != 0 || bytes > left) return false;
    QByteArray raw(static_cast<qsizetype>(bytes), Qt::Uninitialized);
    if (in.readRawData(raw.data(), static_cast<int>(bytes)) != static_cast<int>(bytes)) return false;
    QString text(static_cast<qsizetype>(bytes / 2), Qt::Uninitialized);
    for (quint32 k = 0; k < bytes / 2; ++k)
      text[k] = QChar(static_cast<char16_t>((static_cast<unsigned char>(raw[2 * k]) << 8) |
                                            static_cast<unsigned char>(raw[2 * k + 1])));
    read << text;
  }
  if (!in.atEnd()) return false;
  *params = LimitHandedArgs(read);
  return true;
}

}  // namespace bookloom
