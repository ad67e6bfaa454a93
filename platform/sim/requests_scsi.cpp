// SCSI pass-through (buffered and direct), SCSI address and disk geometry.
#include <algorithm>
#include <cstring>

#include "decode/requests.h"
#include "platform/wire.h"
#include "sim/sim_machine.h"

namespace platform::sim {
namespace {
namespace w = platform::wire;
}

// Runs a SCSI pass-through, buffered or direct, through a private data buffer of the requested
// length. For host-to-device transfers the data is first copied in, from the caller's own buffer
// (direct) or from the request at dataOffset (buffered). A command the drive never answers becomes
// a semaphore-timeout error with no reply.
IoResult ScsiPassThroughRequest(SimDisk& disk, bool direct, const std::uint8_t* in,
                                std::uint32_t inSize, std::uint8_t* out, std::uint32_t outSize) {
  constexpr std::uint32_t kHeader = sizeof(w::ScsiPassThrough);
  decode::ScsiPassThrough spt;
  if (auto e = decode::DecodeScsiPassThrough(direct, in, inSize, outSize, &spt); e != 0)
    return IoFail(e);
  const bool hostIn = spt.dataIn;
  std::vector<std::uint8_t> data(spt.length, 0);
  std::uint8_t* userBuffer = spt.userData;
  if (spt.length != 0 && !hostIn)
    std::memcpy(data.data(), direct ? userBuffer : in + spt.dataOffset, data.size());
  ScsiCommand cmd;
  cmd.cdb = spt.cdb;
  cmd.cdbLength = spt.cdbLength;
  cmd.dataIn = hostIn;
  // A zero-length transfer passes a null data pointer to the disk.
  cmd.data = data.empty() ? nullptr : data.data();
  cmd.length = spt.length;
  const ScsiOutcome o = disk.Scsi(cmd);
  if (o.timedOut) return IoFail(kErrorSemTimeout);

  // The reply header starts as a copy of the request's, and the status, sense length and transfer
  // length are then overwritten.
  std::memcpy(out, in, kHeader);
  auto* reply = reinterpret_cast<w::ScsiPassThrough*>(out);
  reply->scsiStatus = o.status;
  // Sense is returned only with a non-GOOD status, clipped to the sense length the caller allowed.
  const std::uint8_t senseLength =
      o.status != 0 ? std::min<std::uint8_t>(o.senseLength, spt.senseLength) : 0;
  reply->senseInfoLength = senseLength;
  if (senseLength) std::memcpy(out + spt.senseOffset, o.sense, senseLength);
  std::uint32_t bytes = kHeader;
  // For a buffered read, the byte count grows to the end of the data. With dataOffset 64 and 512
  // bytes moved, it becomes 576. A direct read returns only the header size, since its data went
  // to the caller's buffer.
  if (hostIn && o.transferred) {
    std::memcpy(direct ? userBuffer : out + spt.dataOffset, data.data(), o.transferred);
    if (!direct) bytes = spt.dataOffset + o.transferred;
  }
  // The count also covers the sense area. Sense at offset 48 with 18 bytes gives 66, so the 576
  // above is kept.
  if (senseLength) bytes = std::max(bytes, spt.senseOffset + senseLength);
  // Reads report the bytes the disk actually moved; writes report the full requested length.
  const std::uint32_t moved = hostIn ? o.transferred : spt.length;
  std::memcpy(&reply->dataTransferLength, &moved, sizeof moved);
  return IoOk(bytes);
}

IoResult ScsiAddressRequest(SimDisk& disk, std::uint8_t* out, std::uint32_t outSize) {
  if (outSize < sizeof(w::ScsiAddress)) return IoFail(kErrorInsufficientBuffer);
  const DriveSpec& s = disk.spec();
  // The first field is the structure's own length; port, path, target and LUN are cut to one byte
  // each.
  w::ScsiAddress a{sizeof(w::ScsiAddress), static_cast<std::uint8_t>(s.port),
                   static_cast<std::uint8_t>(s.path), static_cast<std::uint8_t>(s.target),
                   static_cast<std::uint8_t>(s.lun)};
  std::memcpy(out, &a, sizeof a);
  return IoOk(sizeof a);
}

// A notReady fault fails the request before the buffer is checked. The extended form needs only
// the bytes up to its data field.
IoResult GeometryRequest(SimDisk& disk, bool ex, std::uint8_t* out, std::uint32_t outSize) {
  const DriveSpec& s = disk.spec();
  if (s.faults.notReady) return IoFail(kErrorNotReady);
  const std::uint32_t need = ex ? offsetof(w::DiskGeometryEx, data) : sizeof(w::DiskGeometry);
  if (outSize < need) return IoFail(kErrorInsufficientBuffer);
  std::uint64_t sectors = s.sectors;
  // For an ATA drive the sector count is UserMax plus one, not the spec's sector count.
  if (disk.ata()) sectors = disk.ata()->UserMax() + 1;
  w::DiskGeometryEx g{};
  g.geometry.tracksPerCylinder = 255;
  g.geometry.sectorsPerTrack = 63;
  g.geometry.bytesPerSector = s.sectorSize;
  // The sector count is divided by a fixed 255 heads and 63 sectors per track, rounding down. For
  // 1,000,000 sectors that is 62 cylinders (62 × 16065 = 996,030). diskSize still uses the full
  // sector count.
  g.geometry.cylinders = static_cast<std::int64_t>(sectors / (255 * 63));
  g.geometry.mediaType = s.removable ? w::kMediaRemovable : w::kMediaFixed;
  g.diskSize = static_cast<std::int64_t>(sectors * s.sectorSize);
  // Only need bytes are copied, so the plain geometry request gets just the leading geometry
  // member.
  std::memcpy(out, &g, need);
  return IoOk(need);
}

}  // namespace platform::sim
