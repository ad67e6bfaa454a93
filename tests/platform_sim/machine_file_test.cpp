// Reading machine files: the demo machine, and one clear line for every
// kind of mistake.
#include <chrono>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "../common/odd_files.h"
#include "platform/backends.h"
#include "sim/machine_contents.h"

namespace {

using platform::sim::MachineSpec;
using platform::sim::ParseMachine;

TEST(MachineFile, DemoMachineLoads) {
  std::string error;
  // SW_MACHINES_DIR is a compile-time path to the machine files.
  auto machine = platform::LoadSimulatedMachine(SW_MACHINES_DIR "/demo.json", &error);
  ASSERT_NE(nullptr, machine) << error;
  EXPECT_TRUE(machine->IsAdministrator());
  EXPECT_EQ(8u, machine->ActivityDisks().size());
  // C: D: E: F: G: H: I: K: L: Z:
  EXPECT_EQ(0x02000DFCu, machine->LogicalDrives());
  EXPECT_EQ(platform::kDriveRemote, machine->GetDriveType(L'Z'));
  EXPECT_EQ(platform::kDriveCdrom, machine->GetDriveType(L'F'));
}

TEST(MachineFile, MissingFileNamesIt) {
  std::string error;
  EXPECT_EQ(nullptr, platform::LoadSimulatedMachine("/nonexistent/m.json", &error));
  // The message is exactly the path and the reason, with nothing added.
  EXPECT_EQ("/nonexistent/m.json: cannot open the machine file", error);
}

// Something else where the machine file should be is refused at once.
TEST(MachineFile, NoRegularFileIsRefusedAtOnce) {
  char name[] = "/tmp/machine-file-XXXXXX";
  // mkdtemp makes a fresh folder, so runs do not collide.
  ASSERT_NE(nullptr, mkdtemp(name));
  const std::string folder = name;
  // Each entry gives a path and the text its error must contain. Each load must fail within one
  // second, and the error must start with the path, ": the machine file " and that text. rfind
  // with position 0 is the prefix test.
  for (const auto& k : testutil::MakeOddFiles(folder, 16u << 20)) {
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(nullptr, platform::LoadSimulatedMachine(k.path, &error)) << k.path;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << k.path;
    EXPECT_EQ(0u, error.rfind(k.path + ": the machine file " + k.says, 0)) << error;
  }
  std::filesystem::remove_all(folder);
}

TEST(MachineFile, DefaultsAndUnknownKeys) {
  MachineSpec spec;
  std::string error;
  // The unknown keys "colour" and "x" are ignored without error.
  ASSERT_TRUE(ParseMachine(R"({"colour":"blue","drives":[{"number":4,"kind":"nvme","x":1}],
                               "volumes":[{"letter":"c","disks":[4]}]})",
                           "m.json", &spec, &error))
      << error;
  ASSERT_EQ(1u, spec.drives.size());
  // An NVMe drive with no bus gets bus type 17. It also gets the storage-query bridge and a port
  // equal to its number, 4. The lowercase letter is stored as 'C', and administrator defaults to
  // true.
  EXPECT_EQ(17u, spec.drives[0].bus);
  EXPECT_EQ(platform::sim::Bridge::kStorageQuery, spec.drives[0].bridge);
  EXPECT_EQ(4, spec.drives[0].port);
  EXPECT_EQ('C', spec.volumes[0].letter);
  EXPECT_TRUE(spec.administrator);
}

struct BadFile {
  const char* json;
  // The expected text must match the whole error, not just its start.
  const char* message;  // the whole expected line after "m.json: "
};

class BadMachineFile : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadMachineFile, OneLineNamingFileAndField) {
  MachineSpec spec;
  std::string error;
  // Each table entry must fail, name "m.json" and the field path, and fit on one line.
  EXPECT_FALSE(ParseMachine(GetParam().json, "m.json", &spec, &error));
  EXPECT_EQ(std::string("m.json: ") + GetParam().message, error);
  EXPECT_EQ(std::string::npos, error.find('\n'));
}

// A field path counts list items from 0 and names the first offending item. For example, the
// second attribute gives attributes[1] and the repeated drive gives drives[1]. The raw limit is
// 2^48 - 1 = 281474976710655, so 2^48 is refused. native_max 50 is refused because sectors 100
// make 99 the highest user address.
const BadFile kBadFiles[] = {
    {"{ drives: [", "not a valid machine file (JSON error at byte 3)"},
    {"[1,2]", "top level: expected an object"},
    {R"({"administrator":"yes"})", "administrator: expected true or false"},
    {R"({"now":-5})", "now: expected a number of at least 0"},
    {R"({"drives":{}})", "drives: expected a list"},
    {R"({"drives":[7]})", "drives[0]: expected an object"},
    {R"({"drives":[{"kind":"ata"}]})", "drives[0].number: missing"},
    {R"({"drives":[{"number":100}]})", "drives[0].number: number too large (at most 99)"},
    {R"({"drives":[{"number":1.5}]})", "drives[0].number: expected a whole number"},
    {R"({"drives":[{"number":1,"kind":"scsi"}]})", "drives[0].kind: expected \"ata\" or \"nvme\""},
    {R"({"drives":[{"number":1,"bus":"PCI"}]})", "drives[0].bus: unknown bus type \"PCI\""},
    {R"({"drives":[{"number":1,"bridge":"acme"}]})", "drives[0].bridge: unknown bridge \"acme\""},
    {R"({"drives":[{"number":1,"kind":"nvme","bridge":"sat"}]})",
     "drives[0].bridge: an NVMe drive needs an NVMe bridge"},
    {R"({"drives":[{"number":1,"bridge":"rtl9210"}]})", "drives[0].bridge: an ATA drive needs an ATA bridge"},
    {R"({"drives":[{"number":1,"jmicron_port":3}]})", "drives[0].jmicron_port: number too large (at most 2)"},
    {R"({"drives":[{"number":1,"model":42}]})", "drives[0].model: expected a text"},
    {R"({"drives":[{"number":1,"power_mode":"off"}]})",
     "drives[0].power_mode: expected active, idle, standby or sleep"},
    {R"({"drives":[{"number":1,"power_mode":3}]})",
     "drives[0].power_mode: expected active, idle, standby or sleep"},
    {R"({"drives":[{"number":1,"sectors":0}]})", "drives[0].sectors: expected at least 1"},
    {R"({"drives":[{"number":1,"latency_ms":700000}]})",
     "drives[0].latency_ms: number too large (at most 600000)"},
    {R"({"drives":[{"number":1,"sector_size":520}]})",
     "drives[0].sector_size: expected a power of two of at least 512"},
    {R"({"drives":[{"number":1,"identify":{"abc":1}}]})", "drives[0].identify.abc: expected a word index 0 to 255"},
    {R"({"drives":[{"number":1,"identify":{"106":70000}}]})",
     "drives[0].identify.106: number too large (at most 65535)"},
    {R"({"drives":[{"number":1,"attributes":[{"id":5},{"id":9,"raw":"12"}]}]})",
     "drives[0].attributes[1].raw: expected a whole number"},
    {R"({"drives":[{"number":1,"attributes":[{"id":5,"raw":281474976710656}]}]})",
     "drives[0].attributes[0].raw: number too large (at most 281474976710655)"},
    {R"({"drives":[{"number":1,"attributes":[{"current":5}]}]})", "drives[0].attributes[0].id: missing"},
    {R"({"drives":[{"number":1,"kind":"nvme","nvme_health":{"temperature":"hot"}}]})",
     "drives[0].nvme_health.temperature: expected a whole number"},
    {R"({"drives":[{"number":1,"faults":{"fail_codes":["ioctl"]}}]})",
     "drives[0].faults.fail_codes[0]: expected a control code"},
    {R"({"drives":[{"number":1,"faults":[]}]})", "drives[0].faults: expected an object"},
    {R"({"drives":[{"number":1,"sectors":100,"native_max":50}]})",
     "drives[0].native_max: below the highest user address (sectors - 1)"},
    {R"({"drives":[{"number":1},{"number":1}]})", "drives[1].number: drive 1 appears twice"},
    {R"({"volumes":[{"type":"fixed"}]})", "volumes[0].letter: missing"},
    {R"({"volumes":[{"letter":"CD"}]})", "volumes[0].letter: expected one letter A to Z"},
    {R"({"volumes":[{"letter":"C","type":"tape"}]})",
     "volumes[0].type: expected fixed, removable, optical, network or ramdisk"},
    {R"({"volumes":[{"letter":"C","disks":[0,"1"]}]})", "volumes[0].disks[1]: expected a whole number"},
    {R"({"volumes":[{"letter":"C","size":10,"free":11}]})", "volumes[0].free: larger than size"},
    {R"({"volumes":[{"letter":"C"},{"letter":"c"}]})", "volumes[1].letter: letter C appears twice"},
    // Numbers beyond what a double holds stop the JSON reader itself.
    {"1e400", "top level: number out of range"},
    {R"({"now":-1e400})", "now: number out of range"},
    {R"({"drives":[{"number":1,"sectors":1e400}]})", "drives[0].sectors: number out of range"},
    {R"({"drives":[{"number":1},{"number":2,"attributes":[{"id":5},{"id":9,"raw":1E999}]}]})",
     "drives[1].attributes[1].raw: number out of range"},
    {R"({"drives":[{"number":1,"identify":{"2":1,"106":1e400}}]})",
     "drives[0].identify.106: number out of range"},
    {R"({"volumes":[{"letter":"C","disks":[0,1e400]}]})", "volumes[0].disks[1]: number out of range"},
    {R"({"drives":[[1e400]]})", "drives[0][0]: number out of range"},
};

// Runs the fixture once for each entry of kBadFiles.
INSTANTIATE_TEST_SUITE_P(Table, BadMachineFile, ::testing::ValuesIn(kBadFiles));

}  // namespace
