// Bytes arriving on the viewer's instance socket: the length head and the
// body. Whatever decodes gives at most the arguments a hand-over may carry,
// and encodes back to a message that decodes to the same.
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QStringList>

#include "instance_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const qint64 length = bookloom::InstanceMessageSize(bytes.left(4));
  if (length > 64 * 1024) std::abort();
  QStringList params;
  if (!bookloom::DecodeInstanceMessage(bytes.mid(4), &params)) return 0;
  if (params.size() > 10) std::abort();
  for (const QString& p : params)
    if (p.size() > 300) std::abort();
  const QByteArray again = bookloom::EncodeInstanceMessage(params);
  QStringList back;
  if (bookloom::InstanceMessageSize(again.left(4)) != again.size() - 4 ||
      !bookloom::DecodeInstanceMessage(again.mid(4), &back) || back != params)
    std::abort();
  return 0;
}
