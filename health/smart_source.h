// The device data the health rules read: a narrow view of the library's
// exports (and of the volumes' free space), so that the rules can be
// exercised against any machine. LibrarySmartSource is the real one; it
// takes a drive's snapshot in one call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "health/log_findings.h"
#include "health/snapshot.h"

namespace health {

class SmartSource {
 public:
  virtual ~SmartSource() = default;
  // SMART devices in the library's order.
  virtual std::vector<int> SmartDevices() = 0;
  // Attribute identifiers of a device in the library's order (positions
  // for NVMe health values).
  virtual std::vector<int> AttributeIds(int device) = 0;
  // A 32-bit value selected by kind (HWSCOPE_VALUE_CURRENT, _WORST,
  // _THRESHOLD, _EXCEEDED, _IS_NVME); 0 on success, else the library code.
  virtual int Value(int device, int attribute, int kind, int* value) = 0;
  virtual int Raw(int device, int attribute, std::uint64_t* raw) = 0;
  // The attribute's name, at most capacity - 1 characters.
  virtual int Name(int device, int attribute, std::size_t capacity, std::wstring* name) = 0;
  virtual int Model(int device, std::wstring* model) = 0;
  virtual int Serial(int device, std::wstring* serial) = 0;
  // ATA self-test execution status of the drive's last or running test
  // (bits 7-4 of its status byte); reading it refreshes the drive's SMART
  // data. A library code for drives without one (NVMe) and for drives the
  // last refresh left asleep (it is not read then).
  virtual int SelfTestStatus(int device, int* status) = 0;
  // Drive numbers of the device's volumes.
  virtual int Partitions(int device, std::vector<int>* driveNumbers) = 0;
  // Letter of a drive number ('A' + number).
  virtual int DriveLetter(int driveNumber, wchar_t* letter) = 0;
  // Total and user-available bytes of the volume "X:"; false when unknown.
  virtual bool VolumeSpace(wchar_t letter, std::uint64_t* total, std::uint64_t* free) = 0;
  // The drive in one piece. By default assembled from the queries above
  // (names of at most 127 characters; no threshold date estimates); 0 or
  // the first query's code when the drive has no attributes to list.
  virtual int Snapshot(int device, DriveSnapshot* snapshot);
  // How long the last read waited for a device that did not answer (ms;
  // 0: it answered). Such a device is not a SMART device, yet is judged.
  virtual int NoAnswerMs(int) { return 0; }
  virtual std::vector<int> UnansweredDevices() { return {}; }
};

// The devices that are judged: the SMART devices in the library's order,
// then those that did not answer.
std::vector<int> JudgedDevices(SmartSource& source);

// The library's exports and the platform's volume information.
class LibrarySmartSource : public SmartSource {
 public:
  std::vector<int> SmartDevices() override;
  std::vector<int> AttributeIds(int device) override;
  int Value(int device, int attribute, int kind, int* value) override;
  int Raw(int device, int attribute, std::uint64_t* raw) override;
  int Name(int device, int attribute, std::size_t capacity, std::wstring* name) override;
  int Model(int device, std::wstring* model) override;
  int Serial(int device, std::wstring* serial) override;
  int SelfTestStatus(int device, int* status) override;
  int Partitions(int device, std::vector<int>* driveNumbers) override;
  int DriveLetter(int driveNumber, wchar_t* letter) override;
  bool VolumeSpace(wchar_t letter, std::uint64_t* total, std::uint64_t* free) override;
  // One HwscopeExt_Smart_GetSnapshot call; checkPower also asks each drive
  // for its power mode then (DriveSnapshot::checkedPowerMode). The drive's
  // logs are read with it when the kept findings are stale (never for a
  // drive left asleep).
  explicit LibrarySmartSource(bool checkPower = false) : checkPower_(checkPower) {}
  int Snapshot(int device, DriveSnapshot* snapshot) override;
  int NoAnswerMs(int device) override;
  std::vector<int> UnansweredDevices() override;

 private:
  void AddLogFindings(DriveSnapshot* snapshot);

  bool checkPower_ = false;
  LogFindingsCache logs_;
};

}  // namespace health
