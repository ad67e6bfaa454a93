/*
 * Copies decoded drive logs into the fixed-size C records of the exported interface. Each ToRecord
 * overload first zeroes the whole record and then fills the shared log header through State: read,
 * absent or unreadable, plus the failure's problem code and position, the NVMe flag and the log
 * address. If nothing was decoded it returns there. Otherwise it copies the scalar fields and then
 * the entry lists, and each list is cut to the capacity of the record's array. Temperature turns
 * an optional signed byte into an int, using HWSCOPE_LOG_NO_TEMPERATURE as the empty value.
 */
#include "logs/log_records.h"

#include "commands/nvme_self_test.h"

#include <algorithm>
#include <cstring>

namespace hwscope::logs {
namespace {

// A decoded log always counts as read; otherwise Absent() chooses between absent and unreadable.
// The failure fields are copied in every case, so an unreadable log still carries its problem code
// and where it happened.
template <class T>
HwscopeLogState State(const LogRead<T>& read, bool nvme, int address) {
  HwscopeLogState s{};
  s.state = read.log ? HWSCOPE_LOG_READ : read.Absent() ? HWSCOPE_LOG_ABSENT : HWSCOPE_LOG_UNREADABLE;
  s.problem = static_cast<int>(read.failure.problem);
  s.problemWhere = read.failure.where;
  s.nvme = nvme ? 1 : 0;
  s.address = address;
  return s;
}

int Temperature(const std::optional<std::int8_t>& t) {
  return t ? *t : HWSCOPE_LOG_NO_TEMPERATURE;
}

}  // namespace

void ToRecord(const LogRead<SelfTestLog>& read, HwscopeSelfTestLog* out) {
  // The record is zeroed before the early return, so a failed read gives a record whose unused
  // slots, counts and optional values are all 0.
  std::memset(out, 0, sizeof *out);
  const SelfTestLog* log = read.log ? &*read.log : nullptr;
  out->log = State(read, log && log->nvme, log ? log->address : 0);
  if (!log) return;
  out->currentOperation = log->currentOperation;
  out->currentCompletion = log->currentCompletion;
  // The count is clamped to HWSCOPE_LOG_MAX_ENTRIES, and it reports how many entries were copied,
  // not how many were decoded; later entries are dropped.
  out->count = static_cast<int>(std::min<std::size_t>(log->entries.size(), HWSCOPE_LOG_MAX_ENTRIES));
  for (int i = 0; i < out->count; ++i) {
    const SelfTestEntry& e = log->entries[i];
    HwscopeSelfTestEntry& r = out->entries[i];
    r.code = e.code;
    r.status = e.status;
    // For NVMe logs the result code is translated with AtaStatusOfNvmeResult, so both kinds of
    // drive fill ataStatus. ATA statuses are already in that form and are copied unchanged.
    r.ataStatus = log->nvme ? AtaStatusOfNvmeResult(e.status) : e.status;
    r.remainingPercent = e.remainingPercent;
    r.checkpoint = e.checkpoint;
    r.segment = e.segment;
    // Each optional field is split into a flag and a value, with the value 0 when there is none,
    // so a zero LBA or nsid alone does not mean the field is absent.
    r.hasFailingLba = e.failingLba ? 1 : 0;
    r.failingLba = e.failingLba.value_or(0);
    r.hasNsid = e.nsid ? 1 : 0;
    r.nsid = e.nsid.value_or(0);
    r.lifetimeHours = e.lifetimeHours;
  }
}

void ToRecord(const LogRead<ErrorLog>& read, HwscopeErrorLog* out) {
  std::memset(out, 0, sizeof *out);
  const ErrorLog* log = read.log ? &*read.log : nullptr;
  out->log = State(read, log && log->nvme, log ? log->address : 0);
  if (!log) return;
  // count is the log's own total of errors; entryCount is the number of entries actually copied,
  // and the two can differ.
  out->count = log->count;
  out->entryCount =
      static_cast<int>(std::min<std::size_t>(log->entries.size(), HWSCOPE_LOG_MAX_ENTRIES));
  for (int i = 0; i < out->entryCount; ++i) {
    const ErrorEntry& e = log->entries[i];
    HwscopeErrorEntry& r = out->entries[i];
    r.lifetimeHours = e.lifetimeHours;
    r.error = e.error;
    r.status = e.status;
    r.count = e.count;
    r.device = e.device;
    r.state = e.state;
    r.lba = e.lba;
    // At most five commands are kept per entry; any further ones are dropped.
    r.commandCount = static_cast<int>(std::min<std::size_t>(e.commands.size(), 5));
    for (int c = 0; c < r.commandCount; ++c) {
      const ErrorCommand& k = e.commands[c];
      r.commands[c] = HwscopeErrorCommand{k.command, k.features, k.count, k.device,
                                          k.deviceControl, k.timestampMs, k.lba};
    }
    r.errorCount = e.errorCount;
    r.sqid = e.sqid;
    r.cid = e.cid;
    r.statusField = e.statusField;
    r.parameterLocation = e.parameterLocation;
    r.nsid = e.nsid;
  }
}

void ToRecord(const LogRead<DeviceStatistics>& read, HwscopeDeviceStatistics* out) {
  std::memset(out, 0, sizeof *out);
  const DeviceStatistics* log = read.log ? &*read.log : nullptr;
  // Device statistics are never flagged NVMe here, and the header carries the fixed log address
  // even when nothing was read.
  out->log = State(read, false, kLogDeviceStatistics);
  if (!log) return;
  out->pageCount = static_cast<int>(std::min<std::size_t>(log->pages.size(), HWSCOPE_LOG_MAX_PAGES));
  for (int i = 0; i < out->pageCount; ++i) out->pages[i] = log->pages[i];
  out->count =
      static_cast<int>(std::min<std::size_t>(log->statistics.size(), HWSCOPE_LOG_MAX_STATISTICS));
  for (int i = 0; i < out->count; ++i) {
    const Statistic& s = log->statistics[i];
    out->statistics[i] = HwscopeStatistic{s.page, s.offset, s.flags, s.valid ? 1 : 0,
                                          s.normalized ? 1 : 0, s.value};
  }
}

void ToRecord(const LogRead<SctStatus>& read, HwscopeSctStatus* out) {
  std::memset(out, 0, sizeof *out);
  out->log = State(read, false, kLogSctStatus);
  // Every temperature is preset to the no-value marker before the early return, because the zeroed
  // record would otherwise read as 0 degrees.
  const int none = HWSCOPE_LOG_NO_TEMPERATURE;
  out->temperature = out->powerCycleMin = out->powerCycleMax = none;
  out->lifetimeMin = out->lifetimeMax = none;
  if (!read.log) return;
  const SctStatus& s = *read.log;
  out->formatVersion = s.formatVersion;
  out->deviceState = s.deviceState;
  out->temperature = Temperature(s.temperature);
  out->powerCycleMin = Temperature(s.powerCycleMin);
  out->powerCycleMax = Temperature(s.powerCycleMax);
  out->lifetimeMin = Temperature(s.lifetimeMin);
  out->lifetimeMax = Temperature(s.lifetimeMax);
  out->overLimitCount = s.overLimitCount;
  out->underLimitCount = s.underLimitCount;
}

}  // namespace hwscope::logs
