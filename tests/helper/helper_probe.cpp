// A library client for the helper tests: it calls the exports, as the user
// it runs as, and prints what came back, one fact per line, so that a run
// through the helper can be compared with an in-process run.
//   helper_probe dump REPORT_FOLDER   every read-only export on every drive
//   helper_probe selftest DEVICE TYPE start a self-test, status before/after
//   helper_probe read DEVICE          ReadSectors of sector 0
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hwscope/hwscope.h"

namespace {

// The format attribute makes the compiler check every call's arguments against its printf-style
// format string (argument 1), with the variable arguments starting at 2.
void Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Always ends with a newline, so each call is exactly one line of output, the unit in which a
// helper run and an in-process run are compared.
void Line(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::putchar('\n');
}

// Keeps characters below 128 and turns every other one into '?', so L"Disk é" prints as "Disk ?";
// it reads up to the first zero, so the text must be terminated.
std::string Narrow(const wchar_t* text) {
  std::string out;
  for (; *text != 0; ++text) out += *text < 128 ? static_cast<char>(*text) : '?';
  return out;
}

// The text is printed only when rc is 0, so a failing call never shows whatever an earlier call
// left in the shared buffer.
void Text(const char* what, int device, int rc, const wchar_t* buf) {
  Line("%s %d rc=%d %s", what, device, rc, rc == 0 ? Narrow(buf).c_str() : "");
}

// Calls the read-only exports for one device in a fixed order, one line each, so two runs line up
// line by line. The length variables are in/out, so each one is set again before every call that
// uses it.
void DumpDevice(int device, const std::string& reportFolder) {
  wchar_t buf[256];
  int len = 256;
  unsigned ulen = 256;
  int rc = HwscopeDll_Smart_GetDeviceModelNumber(buf, &len, device);
  Text("model", device, rc, buf);
  // The serial number export takes an unsigned length, unlike the model and firmware calls.
  ulen = 256;
  rc = HwscopeDll_Smart_GetDeviceSerialNumber(buf, &ulen, device);
  Text("serial", device, rc, buf);
  len = 256;
  rc = HwscopeDll_Smart_GetDeviceFirmWareRev(buf, &len, device);
  Text("firmware", device, rc, buf);
  len = 4;  // too small on purpose: the buffer-size rule must hold remotely too
  rc = HwscopeDll_Smart_GetDeviceModelNumber(buf, &len, device);
  // Printing len after the call shows the length the export reports back for a buffer that is too
  // small.
  Line("model-small %d rc=%d len=%d", device, rc, len);
  bool solid = false;
  len = 256;
  rc = HwscopeDll_Smart_GetDeviceInterface(buf, &len, &solid, device);
  Line("interface %d rc=%d %s ssd=%d", device, rc, rc == 0 ? Narrow(buf).c_str() : "", solid);
  unsigned mb = 0;
  rc = HwscopeDll_Smart_GetDeviceCapacity(&mb, device);
  Line("capacity %d rc=%d %u", device, rc, mb);
  HwscopeDeviceInfo info;
  // Filling with 0xAB makes bytes the export leaves untouched show as "ab" in the hex,
  // distinguishable from bytes it zeroed.
  std::memset(&info, 0xAB, sizeof info);
  rc = HwscopeDll_Smart_GetDeviceInfo(&info, device);
  std::string hex;
  // Each byte becomes two hex digits, so the line holds twice sizeof info characters.
  for (std::size_t i = 0; i < sizeof info; ++i) {
    // Room for two hex digits and the terminator.
    char b[4];
    std::snprintf(b, sizeof b, "%02x", reinterpret_cast<unsigned char*>(&info)[i]);
    hex += b;
  }
  Line("info %d rc=%d %s", device, rc, hex.c_str());
  // Up to 126 volume numbers; count goes in as the capacity and comes back as the number filled.
  int numbers[126];
  int count = 126;
  rc = HwscopeDll_Smart_GetDevicePartitionInfo(numbers, &count, device);
  Line("partitions %d rc=%d count=%d", device, rc, rc == 0 ? count : -1);
  for (int i = 0; rc == 0 && i < count; ++i) {
    wchar_t letter = 0;
    int volume = 0;
    const int lrc = HwscopeDll_Smart_GetDriveLetterFromDriveNum(&letter, numbers[i]);
    const int vrc = HwscopeDll_Smart_GetVolumeCapacity(&volume, numbers[i]);
    // A zero letter prints as '-'; %lc prints the wide character.
    Line("  volume %d letter rc=%d %lc size rc=%d %d", numbers[i], lrc, letter ? letter : L'-', vrc,
         volume);
  }
  unsigned address[2] = {0, 0};
  rc = HwscopeDll_Smart_GetMaxLBA(device, address);
  Line("maxlba %d rc=%d %u %u", device, rc, address[0], address[1]);
  // Reset so a failing DCO call prints zeros rather than the previous call's values.
  address[0] = address[1] = 0;
  rc = HwscopeDll_Smart_GetDCOMaxLBA(device, address);
  Line("dcomax %d rc=%d %u %u", device, rc, address[0], address[1]);
  unsigned max28 = 0;
  rc = HwscopeDll_Smart_GetMax28bitLBA(device, &max28);
  Line("max28 %d rc=%d %u", device, rc, max28);
  // -1 in both fields shows a call that wrote nothing.
  int status = -1;
  int percent = -1;
  rc = HwscopeDll_Smart_GetSelfTestStatus(device, &status, &percent);
  Line("selftest-status %d rc=%d %d %d", device, rc, status, percent);
  Line("valid %d rc=%d attributes=%d", device, HwscopeDll_Smart_IsValidSmartDevice(device),
       HwscopeDll_Smart_GetNumSmartAttr(device));
  // First and Next walk this device's attributes through state kept by the library; the loop ends
  // at the first negative id.
  for (int id = HwscopeDll_Smart_GetSmartAttributeIDFirst(device); id >= 0;
       id = HwscopeDll_Smart_GetSmartAttributeIDNext(device)) {
    int value = 0;
    int worst = 0;
    int threshold = 0;
    unsigned char raw[8] = {};
    // n is the in/out size: 4 for the three int fields, 8 for the raw bytes.
    int n = 4;
    const int a =
        HwscopeDll_Smart_GetSmartAttributeByID(&value, &n, id, HWSCOPE_VALUE_CURRENT, device);
    const int b =
        HwscopeDll_Smart_GetSmartAttributeByID(&worst, &n, id, HWSCOPE_VALUE_WORST, device);
    const int c =
        HwscopeDll_Smart_GetSmartAttributeByID(&threshold, &n, id, HWSCOPE_VALUE_THRESHOLD, device);
    n = 8;
    const int d = HwscopeDll_Smart_GetSmartAttributeByID(raw, &n, id, HWSCOPE_VALUE_RAW, device);
    len = 256;
    const int e = HwscopeDll_Smart_GetSmartAttributeByID(buf, &len, id, HWSCOPE_VALUE_NAME, device);
    unsigned dlen = 256;
    // A buffer separate from buf, so the name and the description can be printed on the same line.
    wchar_t desc[256];
    const int f = HwscopeDll_Smart_GetAttrDescByID(desc, &dlen, id, device);
    // The six return codes are joined with slashes; the values are printed whatever those codes
    // were.
    Line("  attr %d rc=%d/%d/%d/%d/%d/%d %d %d %d %02x%02x%02x%02x%02x%02x%02x%02x '%s' '%s'", id,
         a, b, c, d, e, f, value, worst, threshold, raw[0], raw[1], raw[2], raw[3], raw[4], raw[5],
         raw[6], raw[7], e == 0 ? Narrow(buf).c_str() : "", f == 0 ? Narrow(desc).c_str() : "");
  }
  int sets = -1;
  rc = HwscopeDll_Smart_GetTECDataSetCount(&sets, device);
  Line("history %d rc=%d sets=%d", device, rc, sets);
  long long first = 0;
  long long second = 0;
  int attr = 0;
  rc = HwscopeDll_Smart_EstimateTEC(&first, &second, &attr, device);
  Line("estimate %d rc=%d %lld %lld %d", device, rc, first, second, attr);
  unsigned entries = 0;
  // Passes null for every buffer and only an entry count pointer, and records what the export
  // answers in that case.
  rc = HwscopeDll_Smart_ExportTECData(nullptr, nullptr, nullptr, nullptr, &entries, 9, device);
  Line("export-history %d rc=%d %u", device, rc, entries);
  const std::string path = reportFolder + "/report-" + std::to_string(device) + ".txt";
  // Each byte becomes one wide character, so the path must be ASCII.
  std::wstring wide(path.begin(), path.end());
  rc = HwscopeDll_Smart_ExportReport(wide.c_str(), device, L"Probe", 1, 3, 0);
  Line("report %d rc=%d", device, rc);
}

// Drive counts, the smart device list, the rows for drive numbers 0 to 125, a full dump of every
// physical device, and finally refreshes and a device id of 100; always returns 0.
int Dump(const char* reportFolder) {
  Line("drives %d smart %d", HwscopeDll_Smart_GetNumDetectedDrives(),
       HwscopeDll_Smart_GetNumSmartDevices());
  for (int d = HwscopeDll_Smart_GetSmartDeviceIDFirst(); d >= 0;
       d = HwscopeDll_Smart_GetSmartDeviceIDNext())
    Line("smart-device %d", d);
  // A negative answer means the drive number has no device and prints nothing.
  for (unsigned n = 0; n < 126; ++n) {
    const int d = HwscopeDll_Smart_GetDeviceIDFromDriveNum(n);
    if (d >= 0) Line("drive-row %u device %d", n, d);
  }
  for (int d = HwscopeDll_Smart_GetPhysicalDeviceIDFirst(); d >= 0;
       d = HwscopeDll_Smart_GetPhysicalDeviceIDNext())
    DumpDevice(d, reportFolder);
  Line("refresh rc=%d", HwscopeDll_Smart_Refresh(false));
  Line("refresh-attributes rc=%d", HwscopeDll_Smart_RefreshSmartAttributes(0));
  // Records what GetNumSmartAttr answers for device id 100.
  Line("bad-device rc=%d", HwscopeDll_Smart_GetNumSmartAttr(100));
  return 0;
}

// The status is read before and after the test is started; percent is overwritten and not printed.
int SelfTest(int device, int type) {
  int before = -1;
  int after = -1;
  int percent = 0;
  const int a = HwscopeDll_Smart_GetSelfTestStatus(device, &before, &percent);
  const int rc = HwscopeDll_Smart_ExecuteSelfTest(device, type);
  const int b = HwscopeDll_Smart_GetSelfTestStatus(device, &after, &percent);
  Line("selftest rc=%d before=%d/%d after=%d/%d", rc, a, before, b, after);
  return 0;
}

int Read(int device) {
  unsigned char sector[4096] = {};
  const int rc = HwscopeDll_Smart_ReadSectors(device, 0, 0, 1, sector);
  unsigned sum = 0;
  // Hashes all 4096 bytes with sum*31+c, wrapping at 32 bits; from zero, bytes 1 then 2 give 1,
  // then 33, and every later zero byte multiplies by 31.
  for (unsigned char c : sector) sum = sum * 31 + c;
  Line("read rc=%d sum=%08x", rc, sum);
  return 0;
}

}  // namespace

// Without a mode the exit code is 2. Init must return 0, otherwise the code is 1. A mode runs only
// with its exact argument count, and an unknown mode or a wrong count leaves rc at 2. Cleanup runs
// after every mode.
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const int init = HwscopeDll_Smart_Init(false, nullptr, false);
  Line("init rc=%d", init);
  if (init != 0) return 1;
  int rc = 2;
  if (std::strcmp(argv[1], "dump") == 0 && argc == 3) rc = Dump(argv[2]);
  if (std::strcmp(argv[1], "selftest") == 0 && argc == 4)
    rc = SelfTest(std::atoi(argv[2]), std::atoi(argv[3]));
  if (std::strcmp(argv[1], "read") == 0 && argc == 3) rc = Read(std::atoi(argv[2]));
  HwscopeDll_Smart_Cleanup();
  return rc;
}
