// The decoded logs as the exports' C records (hwscope_ext.h).
#pragma once

#include "hwscope/hwscope_ext.h"
#include "logs/log_reader.h"

namespace hwscope::logs {

void ToRecord(const LogRead<SelfTestLog>& read, HwscopeSelfTestLog* out);
void ToRecord(const LogRead<ErrorLog>& read, HwscopeErrorLog* out);
void ToRecord(const LogRead<DeviceStatistics>& read, HwscopeDeviceStatistics* out);
void ToRecord(const LogRead<SctStatus>& read, HwscopeSctStatus* out);

// A log that was not read for `failure` (asleep, not carried, ...).
template <class T>
LogRead<T> NotRead(const Failure& failure) {
  LogRead<T> r;
  r.failure = failure;
  return r;
}

}  // namespace hwscope::logs
