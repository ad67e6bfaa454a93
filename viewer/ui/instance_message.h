// The message a later viewer start hands to the running one: a 32-bit
// length, then the body (a magic number and the argument list, in Qt's
// data stream format).
#pragma once

#include <QByteArray>
#include <QStringList>

namespace bookloom {

// The whole message for `args` (cut to what may be handed over).
QByteArray EncodeInstanceMessage(const QStringList& args);
// The body length from the first 4 bytes; -1 when it is larger than any
// message of ours.
qint64 InstanceMessageSize(const QByteArray& head);
// The arguments of a body; false when it is not one of ours.
bool DecodeInstanceMessage(const QByteArray& body, QStringList* params);

}  // namespace bookloom
