/*
 * Builds the fixtures that the history tests share: a clock installed as the platform's current
 * one, an engine whose drive and device tables are filled in directly through EngineProbe, a fresh
 * history folder per test, and history files built byte by byte. AttachDevice gives the device a
 * serial and version 1 revision 2, and HistoryBytes writes that same version and revision into
 * every set it encodes, so built files match what a recording writes. ReadFile and WriteFile move
 * whole files as raw bytes.
 */
#include "engine/engine_probe.h"
#include "history_test_support.h"

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "history/history_path.h"

namespace historytest {

std::shared_ptr<ClockSystem> InstallClock(std::time_t now) {
  auto system = std::make_shared<ClockSystem>();
  system->now = now;
  // Installs the clock as the platform's current system, so the time the tests assign to now is
  // the time the next recording stores.
  platform::SetCurrentForTesting(system);
  return system;
}

void AttachDevice(hwscope::CSMARTInfo& engine, int device, int row, const std::string& serial,
                  bool nvme) {
  // row picks the drive table entry. physicalList and physicalCount tie that drive to the device
  // index.
  hwscope::DriveRow& d = hwscope::EngineProbe::Drives(engine)[row];
  d.present = 1;
  d.driveType = platform::kDriveFixed;
  d.smartRow = row;
  d.smartCapable = 1;
  d.physicalList[0] = device;
  d.physicalCount = 1;
  // NVMe and ATA rows differ in bus type and bridge type, and the device is marked present, fixed
  // and SMART-capable.
  d.busType = nvme ? 17 : 11;
  d.bridgeType = nvme ? hwscope::kBridgeStorageQuery : hwscope::kBridgeNative;
  std::uint8_t* id = hwscope::EngineProbe::Devices(engine)[device].identify;
  // The serial goes at identify offset 4 for NVMe and 20 for ATA. It is padded with spaces to 20
  // bytes, and anything longer is cut at 20.
  const int offset = nvme ? 4 : 20;
  std::memset(id + offset, ' ', 20);
  std::memcpy(id + offset, serial.data(), std::min<std::size_t>(serial.size(), 20));
  // This version and revision reappear in bytes 24 and 25 of every set header that a recording
  // writes.
  hwscope::EngineProbe::Devices(engine)[device].version.version = 1;
  hwscope::EngineProbe::Devices(engine)[device].version.revision = 2;
}

void SetAtaAttributes(hwscope::CSMARTInfo& engine, int device,
                      const std::vector<AtaAttribute>& attributes) {
  hwscope::DeviceState& state = hwscope::EngineProbe::Devices(engine)[device];
  // Every record is reset first, so records from an earlier call cannot linger past the new count.
  for (auto& a : state.attributes) a = hwscope::AttributeRecord();
  state.attributeCount = static_cast<int>(attributes.size());
  for (std::size_t i = 0; i < attributes.size(); ++i) {
    hwscope::AttributeRecord& r = state.attributes[i];
    const AtaAttribute& a = attributes[i];
    r.value[0] = static_cast<std::uint8_t>(a.id);
    r.value[1] = 0x32;
    r.value[3] = static_cast<std::uint8_t>(a.current);
    r.value[4] = static_cast<std::uint8_t>(a.worst);
    // The raw value's low 48 bits are stored little-endian in bytes 5 to 10, with current and
    // worst in bytes 3 and 4.
    for (int k = 0; k < 6; ++k) r.value[5 + k] = static_cast<std::uint8_t>(a.raw >> (8 * k));
    r.threshold[0] = static_cast<std::uint8_t>(a.id);
    r.threshold[1] = static_cast<std::uint8_t>(a.threshold);
    std::swprintf(r.name, 128, L"Attribute %d", a.id);
  }
  state.attributeList.assign(state.attributes, state.attributes + attributes.size());
}

void SetNvmeValues(hwscope::CSMARTInfo& engine, int device, const std::vector<std::uint64_t>& values) {
  hwscope::DeviceState& state = hwscope::EngineProbe::Devices(engine)[device];
  for (auto& a : state.attributes) a = hwscope::AttributeRecord();
  state.attributeCount = static_cast<int>(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    hwscope::AttributeRecord& r = state.attributes[i];
    r.nvme = 1;
    // All 8 bytes are stored little-endian; a recording keeps only the low 48 bits.
    for (int k = 0; k < 8; ++k) r.value[k] = static_cast<std::uint8_t>(values[i] >> (8 * k));
    std::swprintf(r.name, 128, L"Health value %d", static_cast<int>(i));
  }
  state.attributeList.assign(state.attributes, state.attributes + values.size());
}

std::filesystem::path UseFreshHistoryFolder(const std::string& tag) {
  auto dir = std::filesystem::temp_directory_path() /
             ("history-" + tag + "-" + std::to_string(::getpid()));
  // Removes any folder left with the same name, so each test starts from an empty folder.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  hwscope::history::SetHistoryFolderForTesting(dir.string());
  return dir;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file gives an empty string, since the stream fails and the range is empty.
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string HistoryBytes(const std::vector<Set>& sets) {
  using namespace hwscope::history;
  std::string bytes = EncodeHeader(static_cast<std::uint32_t>(sets.size()));
  for (const Set& s : sets) {
    SetHeader h;
    h.recordCount = static_cast<std::uint32_t>(s.records.size());
    h.time = s.time;
    h.version = 1;
    h.revision = 2;
    // Every set is encoded with version 1 and revision 2, the values AttachDevice gives the
    // device, so built sets match recorded ones.
    bytes += EncodeSet(h, s.records.data(), s.records.size());
  }
  return bytes + "LDMS";
}

}  // namespace historytest
