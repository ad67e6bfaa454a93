// The bridge of a USB enclosure chosen by its USB ID: from the shipped
// usb_bridges.conf, from an override file, or by probing; and the lines of
// those files that are not understood.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>

#include "acquisition/usb_bridges.h"
#include "common/text.h"
#include "hwscope/hwscope.h"
#include "hwscope/hwscope_ext.h"
#include "sim_library.h"
#include "transport/bridges.h"

namespace hwscope_test {
namespace {

namespace fs = std::filesystem;
using hwscope::BridgeChoice;
using hwscope::UsbBridgeTable;

const char kVolumeC[] = R"({"letter": "C", "type": "fixed", "disks": [0], "size": 1000204886016})";

// XDG_CONFIG_HOME pointed at a folder of the test's own, with an override
// file holding `text` (none when empty); restored afterwards.
class OverrideFolder {
 public:
  explicit OverrideFolder(const std::string& text) {
    char name[] = "/tmp/hwscope-xdg-XXXXXX";
    folder_ = ::mkdtemp(name) != nullptr ? name : "";
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_ = old, hadOld_ = true;
    ::setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
    if (!text.empty()) {
      fs::create_directories(fs::path(folder_) / "spindlewatch");
      std::ofstream(File()) << text;
    }
  }
  ~OverrideFolder() {
    if (hadOld_)
      ::setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
    else
      ::unsetenv("XDG_CONFIG_HOME");
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  std::string File() const { return folder_ + "/spindlewatch/usb_bridges.conf"; }

 private:
  std::string folder_, old_;
  bool hadOld_ = false;
};

struct ChoiceCase {
  const char* label;
  const char* usbId;
  const char* kind;      // ata or nvme
  const char* bridge;    // the enclosure's real bridge in the machine
  const char* overrideText;
  const char* expectBridge;  // the bridge the drive is reached by; "none": not reached
  const char* expectSource;  // table, override or probe
  bool probes;               // every bridge may be tried (unknown enclosure)
};

std::string DriveJson(const ChoiceCase& c) {
  std::string json = R"({"number": 0, "kind": ")" + std::string(c.kind) +
                     R"(", "bus": "USB", "bridge": ")" + c.bridge + R"(", "usb_id": ")" +
                     c.usbId + R"(", "model": "WDC WD10EZEX-00BN5A0", "serial": "WCC3F1234567")";
  if (std::string(c.kind) == "nvme")
    json += R"(, "nvme_health": {"temperature": 310, "power_on_hours": 12})";
  else
    json += ", " + AtaAttributes();
  return json + "}";
}

// Lines "Enter NAME" of the log, NAME exactly (SAT's name is a prefix of the others').
bool Entered(const std::string& log, const char* name) {
  if (name == nullptr) return false;
  return log.find(std::string("Enter ") + name + "\n") != std::string::npos;
}

std::string Choice(int device = 0) {
  wchar_t text[512] = {};
  int length = 512;
  if (HwscopeExt_Smart_GetBridgeChoice(text, &length, device) != 0) return "(error)";
  return common::ToUtf8(text);
}

class UsbBridgeChoiceTest : public LibraryTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(UsbBridgeChoiceTest, SpeaksOnlyTheChosenBridge) {
  const ChoiceCase& c = GetParam();
  OverrideFolder overrides(c.overrideText);
  LogCapture log;
  ASSERT_TRUE(Load(Machine(DriveJson(c), kVolumeC)));
  HwscopeDll_Smart_Init(false, nullptr, false);
  const std::string text = log.Text();

  wchar_t name[32] = {};
  int length = 32;
  ASSERT_EQ(HwscopeExt_Smart_GetBridgeName(name, &length, 0), 0);
  EXPECT_EQ(common::ToUtf8(name), c.expectBridge);

  const std::string choice = Choice();
  EXPECT_NE(choice.find(std::string("USB ") + c.usbId), std::string::npos) << choice;
  EXPECT_NE(choice.find(std::string("chosen by ") + c.expectSource), std::string::npos) << choice;

  // No bridge but the chosen one gets a request, unless the enclosure is unknown.
  for (const hwscope::BridgeTraits* b : hwscope::ProbeOrder(hwscope::ProbeBus::kBridged)) {
    if (c.probes || common::ToUtf8(b->name) == c.expectBridge) continue;
    EXPECT_FALSE(Entered(text, b->logName)) << b->logName;
    EXPECT_FALSE(Entered(text, b->directLogName)) << b->directLogName;
  }
  if (std::string(c.expectBridge) == "none") {
    EXPECT_NE(HwscopeDll_Smart_IsValidSmartDevice(0), 0);
    EXPECT_NE(text.find("unsupported"), std::string::npos);
    EXPECT_NE(choice.find("no vendor command"), std::string::npos) << choice;
  } else {
    EXPECT_EQ(HwscopeDll_Smart_IsValidSmartDevice(0), 0);
  }
}

const ChoiceCase kChoices[] = {
    {"TableNvme", "152d:0583", "nvme", "jms583", "", "jms583", "table", false},
    {"TableRealtek", "0bda:9210", "nvme", "rtl9210", "", "rtl9210", "table", false},
    {"TableAsmedia", "174c:2362", "nvme", "asm2362", "", "asm2362", "table", false},
    {"TableJMicronAta", "152d:2338", "ata", "jmicron", "", "jmicron", "table", false},
    {"TableSunplus", "04fc:0c25", "ata", "sunplus", "", "sunplus", "table", false},
    {"TableRange", "0bc2:2321", "ata", "sat", "", "sat", "table", false},
    {"TableUnsupported", "152d:1561", "ata", "sat", "", "none", "table", false},
    {"UnknownProbes", "f00d:0001", "nvme", "asm2362", "", "asm2362", "probe", true},
    {"OverrideAdds", "1234:5678", "nvme", "asm2362", "1234:5678 asm2362\n", "asm2362", "override",
     false},
    {"OverrideReplaces", "152d:0583", "nvme", "jms583", "152d:0583 unsupported # test\n", "none",
     "override", false},
    {"OverrideRangeToCypress", "04b4:6831", "ata", "cypress",
     "bogus line\n04b4:6800-68ff cypress\n", "cypress", "override", false},
};

INSTANTIATE_TEST_SUITE_P(Choices, UsbBridgeChoiceTest, ::testing::ValuesIn(kChoices),
                         [](const auto& info) { return std::string(info.param.label); });

using UsbBridgeLogTest = LibraryTest;

TEST_F(UsbBridgeLogTest, BadOverrideLinesAreLoggedWithFileAndLineAndTheRestCounts) {
  OverrideFolder overrides("# mine\n1234:5678 fancy\n12345:0001 sat\n1234:5678 asm2362\n");
  LogCapture log;
  ChoiceCase c{"", "1234:5678", "nvme", "asm2362", "", "", "", false};
  ASSERT_TRUE(Load(Machine(DriveJson(c), kVolumeC)));
  HwscopeDll_Smart_Init(false, nullptr, false);
  const std::string text = log.Text();
  EXPECT_NE(text.find(overrides.File() + ":2: unknown bridge name \"fancy\""), std::string::npos)
      << text;
  EXPECT_NE(text.find(overrides.File() + ":3: bad USB ID \"12345:0001\""), std::string::npos);
  EXPECT_NE(Choice().find("chosen by override (" + overrides.File() + ":4)"), std::string::npos)
      << Choice();
}

// An override that is not a regular file of sane size is refused with a
// message naming it, at once: no allocation of gigabytes, no wait on a
// FIFO, and the enclosure is still chosen by probing.
TEST_F(UsbBridgeLogTest, OverridesThatAreNoFilesAreRefusedAtOnce) {
  const struct {
    const char* what;
    std::function<void(const std::string&)> make;
    const char* message;
  } cases[] = {
      {"/dev/zero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); },
       "is a character device, not a regular file"},
      {"a FIFO", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); },
       "is a FIFO, not a regular file"},
      {"a folder", [](const std::string& p) { fs::create_directory(p); },
       "is a folder, not a regular file"},
      {"a huge file",
       [](const std::string& p) {
         std::ofstream(p).put('#');
         fs::resize_file(p, 3u << 20);
       },
       "is larger than"},
  };
  for (const auto& k : cases) {
    OverrideFolder overrides("");
    fs::create_directories(fs::path(overrides.File()).parent_path());
    k.make(overrides.File());
    LogCapture log;
    ChoiceCase c{"", "f00d:0001", "nvme", "asm2362", "", "", "", false};
    ASSERT_TRUE(Load(Machine(DriveJson(c), kVolumeC)));
    const auto start = std::chrono::steady_clock::now();
    HwscopeDll_Smart_Init(false, nullptr, false);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << k.what;
    const std::string text = log.Text();
    EXPECT_NE(text.find(overrides.File() + ": " + k.message), std::string::npos)
        << k.what << "\n" << text;
    EXPECT_NE(Choice().find("chosen by probe"), std::string::npos) << k.what << Choice();
    HwscopeDll_Smart_Cleanup();
  }
}

TEST_F(UsbBridgeLogTest, ADriveOffUsbHasNoChoice) {
  OverrideFolder overrides("");
  ChoiceCase c{"", "", "ata", "sat", "", "", "", false};
  std::string drive = DriveJson(c);
  drive.replace(drive.find(R"(, "usb_id": "")"), std::string(R"(, "usb_id": "")").size(), "");
  ASSERT_EQ(LoadAndInit(Machine(drive, kVolumeC)), 0);
  EXPECT_EQ(Choice(), "");
}

// ---- the line format ---------------------------------------------------

struct LineCase {
  const char* text;
  hwscope::UsbLineKind kind;
  const char* errorPart;  // for kBad
};

TEST(UsbBridgeLines, ParseOrExplain) {
  using K = hwscope::UsbLineKind;
  const LineCase cases[] = {
      {"", K::kBlank, ""},
      {"   # only a note", K::kBlank, ""},
      {"152d:0583 jms583", K::kEntry, ""},
      {"\t152D:0583\tjms583\t# upper case digits, tabs", K::kEntry, ""},
      {"0bc2:2320-2322 sat", K::kEntry, ""},
      {"152d:1561 unsupported # RAID", K::kEntry, ""},
      {"152d:0583", K::kBad, "expected VVVV:PPPP"},
      {"152d:0583 jms583 extra", K::kBad, "expected VVVV:PPPP"},
      {"152d0583 sat", K::kBad, "bad USB ID"},
      {"152d:583 sat", K::kBad, "bad USB ID"},
      {"152g:0583 sat", K::kBad, "bad USB ID"},
      {"152d:0583- sat", K::kBad, "bad USB ID"},
      {"0bc2:2322-2320 sat", K::kBad, "ends below its start"},
      {"152d:0583 native", K::kBad, "unknown bridge name \"native\""},
      {"152d:0583 storage-query", K::kBad, "unknown bridge name"},
      {"152d:0583 SAT", K::kBad, "unknown bridge name"},
  };
  for (const LineCase& c : cases) {
    hwscope::UsbBridgeLine entry;
    std::string error;
    EXPECT_EQ(hwscope::ParseUsbBridgeLine(c.text, &entry, &error), c.kind) << c.text;
    if (c.kind == K::kBad) {
      EXPECT_NE(error.find(c.errorPart), std::string::npos) << c.text << ": " << error;
    }
  }
  hwscope::UsbBridgeLine entry;
  std::string error;
  ASSERT_EQ(hwscope::ParseUsbBridgeLine("0bc2:2320-2322 sat  # Expansion", &entry, &error),
            K::kEntry);
  EXPECT_EQ(entry.vendor, 0x0bc2);
  EXPECT_EQ(entry.productFirst, 0x2320);
  EXPECT_EQ(entry.productLast, 0x2322);
  EXPECT_EQ(entry.bridgeType, hwscope::kBridgeSat);
  EXPECT_EQ(entry.note, "Expansion");
}

TEST(UsbBridgeTables, TheLastMatchingLineDecides) {
  UsbBridgeTable table;
  table.AddText("152d:0500-05ff sat\n152d:0583 jms583\n", "shipped", false);
  table.AddText("152d:0583 unsupported\nnot a line\n", "mine", true);
  ASSERT_EQ(table.problems.size(), 1u);
  EXPECT_EQ(table.problems[0].file, "mine");
  EXPECT_EQ(table.problems[0].line, 2);

  const BridgeChoice replaced = BridgeChoice::For(&table, {0x152d, 0x0583, 0x0214});
  EXPECT_EQ(replaced.source, BridgeChoice::Source::kOverride);
  EXPECT_TRUE(replaced.unsupported);
  EXPECT_EQ(replaced.origin, "mine:1");
  const BridgeChoice ranged = BridgeChoice::For(&table, {0x152d, 0x0578, 0});
  EXPECT_EQ(ranged.source, BridgeChoice::Source::kTable);
  EXPECT_EQ(ranged.lineBridge, hwscope::kBridgeSat);
  const BridgeChoice unknown = BridgeChoice::For(&table, {0x152e, 0x0583, 0});
  EXPECT_EQ(unknown.source, BridgeChoice::Source::kProbe);
  EXPECT_EQ(unknown.Describe(hwscope::kBridgeSat),
            "USB 152e:0583 (bcdDevice 0000): bridge sat, chosen by probe");
}

TEST(UsbBridgeTables, FilesCountShippedThenSystemThenUser) {
  const auto files = hwscope::UsbBridgeFiles("/opt/sw", "/x/config", "/home/u");
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].path, "/opt/sw/usb_bridges.conf");
  EXPECT_FALSE(files[0].override);
  EXPECT_EQ(files[1].path, "/etc/spindlewatch/usb_bridges.conf");
  EXPECT_EQ(files[2].path, "/x/config/spindlewatch/usb_bridges.conf");
  // A relative XDG_CONFIG_HOME is ignored for $HOME/.config.
  EXPECT_EQ(hwscope::UsbBridgeFiles("/opt/sw", "rel", "/home/u")[2].path,
            "/home/u/.config/spindlewatch/usb_bridges.conf");
}

TEST(UsbBridgeTables, TheShippedTableReadsCleanly) {
  const auto table =
      hwscope::LoadUsbBridgeTable({{std::string(SW_RESOURCES_DIR) + "/usb_bridges.conf", false}});
  EXPECT_TRUE(table->problems.empty()) << table->problems[0].file << ":" << table->problems[0].line
                                       << ": " << table->problems[0].message;
  EXPECT_GT(table->lines.size(), 20u);
}

// A program in another folder than libhwscope.so still gets the table
// shipped beside the library, not one beside itself (there is none there).
TEST(UsbBridgeTables, FoundBesideTheLibraryByAProgramElsewhere) {
  ASSERT_NE(fs::path(LIBRARY_FOLDER_PROBE_PATH).parent_path(), fs::path(HWSCOPE_LIBRARY_DIR));
  ASSERT_FALSE(fs::exists(fs::path(LIBRARY_FOLDER_PROBE_PATH).parent_path() / "usb_bridges.conf"));
  const ChoiceCase jms583{"jms583", "152d:0583", "nvme", "jms583", "", "jms583", "table", false};
  char name[] = "/tmp/hwscope-library-folder-XXXXXX";
  const int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  ::close(fd);
  std::ofstream(name) << Machine(DriveJson(jms583), kVolumeC);
  // No override files: an XDG folder and a home without them.
  const std::string command = std::string("SPINDLEWATCH_MACHINE='") + name +
                              "' XDG_CONFIG_HOME=/nonexistent HOME=/nonexistent '" +
                              LIBRARY_FOLDER_PROBE_PATH "' 2>&1";
  std::string out;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[1024];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << out;
  }
  std::remove(name);
  const std::string shipped =
      fs::canonical(fs::path(HWSCOPE_LIBRARY_DIR) / "usb_bridges.conf").string();
  EXPECT_NE(out.find("bridge jms583, chosen by table (" + shipped + ":"), std::string::npos) << out;
}

}  // namespace
}  // namespace hwscope_test
