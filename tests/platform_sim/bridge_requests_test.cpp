// The emulated bridges answer only well-formed requests of their own
// protocol: for each, a request as the protocol describes it succeeds, and
// the same request with one field wrong is rejected with CHECK CONDITION.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/wire.h"
#include "sim/machine_contents.h"
#include "sim/sim_machine.h"

namespace {

namespace w = platform::wire;
using Bytes = std::vector<std::uint8_t>;

// One pass-through request. NoData steps are marked data-in with length 0, so dataIn alone does
// not tell whether there is a data phase.
struct Step {
  Bytes cdb;
  bool dataIn;
  std::uint32_t length;
  Bytes dataOut;  // sent for data-out steps, zero-padded to length
};

// A named scenario run on a fresh machine; the name also becomes the generated test name.
struct Case {
  const char* name;
  const char* drive;  // kind, bridge and more, inside the drive object
  std::vector<Step> steps;  // all but the last must succeed
  // Whether the last step must answer status 0 (true) or CHECK CONDITION (false).
  bool accepted;
};

// SCSI status of one buffered SCSI pass-through, or -1 when the request
// itself failed.
int Send(platform::sim::SimMachine& m, platform::Handle h, const Step& s) {
  // The buffer is the header followed, at kSptDataOffset, by exactly length bytes of data, all
  // zeroed first.
  constexpr std::uint32_t kDataOffset = w::kSptDataOffset;
  std::vector<std::uint8_t> buffer(kDataOffset + s.length, 0);
  w::ScsiPassThrough spt{};
  spt.length = sizeof spt;
  spt.targetId = 1;
  spt.cdbLength = static_cast<std::uint8_t>(s.cdb.size());
  // Sense location and size are fixed constants from the wire header, the same for every step.
  spt.senseInfoLength = w::kSptSenseLength;
  spt.senseInfoOffset = w::kSptSenseOffset;
  spt.dataIn = s.dataIn ? w::kScsiDataIn : w::kScsiDataOut;
  spt.dataTransferLength = s.length;
  spt.timeOutValue = 1;
  spt.dataBufferOffset = kDataOffset;
  // cdbLength carries the real size, 12 or 16 bytes in these cases; the rest of the cdb array
  // stays zero from spt{}.
  std::memcpy(spt.cdb, s.cdb.data(), s.cdb.size());
  std::memcpy(buffer.data(), &spt, sizeof spt);
  // At most length bytes are copied, and the rest of the zeroed buffer is the padding; Out sets
  // length to the data size, so it copies all of it.
  if (!s.dataIn) std::memcpy(&buffer[kDataOffset], s.dataOut.data(), std::min<std::size_t>(s.dataOut.size(), s.length));
  std::uint32_t returned = 0;
  const auto size = static_cast<std::uint32_t>(buffer.size());
  // The same buffer serves as input and output. -1 marks a failed call and matches neither 0 nor
  // 0x02 in the test.
  if (!m.DeviceControl(h, w::kScsiPassThrough, buffer.data(), size, buffer.data(), size, &returned))
    return -1;
  // The header is read back because the call writes the status into it.
  std::memcpy(&spt, buffer.data(), sizeof spt);
  return spt.scsiStatus;
}

Step In(Bytes cdb, std::uint32_t length) { return {std::move(cdb), true, length, {}}; }
// Out sizes the transfer from the data, so a Jms583Block step always sends 512 bytes.
Step Out(Bytes cdb, Bytes data) {
  const auto n = static_cast<std::uint32_t>(data.size());
  return {std::move(cdb), false, n, std::move(data)};
}
Step NoData(Bytes cdb) { return {std::move(cdb), true, 0, {}}; }

// JMS583 command block: "NVME", then the submission entry.
Bytes Jms583Block(std::uint8_t opcode, std::uint32_t nsid, std::uint32_t cdw10, const char* sig = "NVME") {
  Bytes b(512, 0);
  std::memcpy(b.data(), sig, 4);
  b[8] = opcode;
  std::memcpy(&b[12], &nsid, 4);
  std::memcpy(&b[48], &cdw10, 4);
  return b;
}

// The two differ only in byte 1 (0x80 for the command phase, 0x82 for data-in; 0x81 below runs
// with no data). Bytes 4 and 5 hold the length big-endian: 0x0200 = 512, and the cases also use
// 0x1000 = 4096 and 0x0234 = 564.
const Bytes kJmsCommand = {0xA1, 0x80, 0, 0x00, 0x02, 0x00, 0, 0, 0, 0, 0, 0};
const Bytes kJmsData512 = {0xA1, 0x82, 0, 0x00, 0x02, 0x00, 0, 0, 0, 0, 0, 0};

// Fragments placed inside the drive's JSON object. kSat4k adds a 4096-byte sector size, which
// changes which SAT transfer form is accepted.
const char kSat[] = R"("kind":"ata","bridge":"sat")";
const char kSat4k[] = R"("kind":"ata","bridge":"sat","sector_size":4096)";
const char kCypress[] = R"("kind":"ata","bridge":"cypress")";
const char kJMicron[] = R"("kind":"ata","bridge":"jmicron")";
const char kSunplus[] = R"("kind":"ata","bridge":"sunplus")";
const char kRtl[] = R"("kind":"nvme","bridge":"rtl9210")";
const char kAsm[] = R"("kind":"nvme","bridge":"asm2362")";
const char kJms[] = R"("kind":"nvme","bridge":"jms583")";

// Most rejected cases repeat an accepted request with one field changed. JMicron bytes 3-4 are
// big-endian, so 0x0200 = 512 is accepted and 0x0100 = 256 mismatches the 512-byte buffer. RTL9210
// bytes 1-2 are little-endian: 0x00,0x02 = 512, 0x00,0x10 = 4096, 0x34,0x02 = 564. ASM2362 byte 7
// is the dword count minus one, 0x7F for 512 and 0x8C for 564, so 0x8C with 512 fails.
const Case kCases[] = {
    // SAT ATA PASS-THROUGH (12)/(16): protocol, T_DIR, T_LENGTH, BYTE_BLOCK, T_TYPE.
    {"sat_identify", kSat, {In({0xA1, 0x08, 0x0E, 0, 1, 0, 0, 0, 0, 0xEC, 0, 0}, 512)}, true},
    {"sat_identify_as_dma", kSat, {In({0xA1, 0x0C, 0x0E, 0, 1, 0, 0, 0, 0, 0xEC, 0, 0}, 512)}, false},
    {"sat_identify_to_device", kSat, {In({0xA1, 0x08, 0x06, 0, 1, 0, 0, 0, 0, 0xEC, 0, 0}, 512)}, false},
    {"sat_identify_two_blocks", kSat, {In({0xA1, 0x08, 0x0E, 0, 2, 0, 0, 0, 0, 0xEC, 0, 0}, 1024)}, false},
    {"sat_read_dma", kSat, {In({0xA1, 0x0C, 0x0E, 0, 1, 7, 0, 0, 0xE0, 0xC8, 0, 0}, 512)}, true},
    {"sat_read_dma_as_pio", kSat, {In({0xA1, 0x08, 0x0E, 0, 1, 7, 0, 0, 0xE0, 0xC8, 0, 0}, 512)}, false},
    {"sat_read_dma_ext", kSat,
     {In({0x85, 0x0D, 0x0E, 0, 0, 0, 1, 0, 7, 0, 0, 0, 0, 0xE0, 0x25, 0}, 512)}, true},
    {"sat_read_dma_ext_as_pio", kSat,
     {In({0x85, 0x09, 0x0E, 0, 0, 0, 1, 0, 7, 0, 0, 0, 0, 0xE0, 0x25, 0}, 512)}, false},
    {"sat_4k_read_dma_logical_blocks", kSat4k,
     {In({0xA1, 0x0C, 0x1E, 0, 1, 7, 0, 0, 0xE0, 0xC8, 0, 0}, 4096)}, true},
    {"sat_4k_read_dma_512_byte_blocks", kSat4k,
     {In({0xA1, 0x0C, 0x0E, 0, 1, 7, 0, 0, 0xE0, 0xC8, 0, 0}, 4096)}, false},
    {"sat_smart_enable", kSat, {NoData({0xA1, 0x06, 0x00, 0xD8, 0, 0, 0x4F, 0xC2, 0, 0xB0, 0, 0})}, true},
    {"sat_smart_enable_as_pio_in", kSat, {NoData({0xA1, 0x08, 0x00, 0xD8, 0, 0, 0x4F, 0xC2, 0, 0xB0, 0, 0})}, false},
    // Cypress ATACB: signature, register select, identify and UDMA flags.
    {"cypress_identify", kCypress,
     {In({0x24, 0x24, 0x80, 0xFE, 1, 0, 0, 1, 0, 0, 0, 0, 0xEC, 0, 0, 0}, 512)}, true},
    {"cypress_wrong_signature", kCypress,
     {In({0x24, 0x25, 0x80, 0xFE, 1, 0, 0, 1, 0, 0, 0, 0, 0xEC, 0, 0, 0}, 512)}, false},
    {"cypress_identify_without_flag", kCypress,
     {In({0x24, 0x24, 0x00, 0xFE, 1, 0, 0, 1, 0, 0, 0, 0, 0xEC, 0, 0, 0}, 512)}, false},
    {"cypress_command_register_unselected", kCypress,
     {In({0x24, 0x24, 0x80, 0x7E, 1, 0, 0, 1, 0, 0, 0, 0, 0xEC, 0, 0, 0}, 512)}, false},
    {"cypress_read_dma_udma", kCypress,
     {In({0x24, 0x24, 0x40, 0xFE, 1, 0, 0, 1, 7, 0, 0, 0xE0, 0xC8, 0, 0, 0}, 512)}, true},
    {"cypress_read_dma_without_udma", kCypress,
     {In({0x24, 0x24, 0x00, 0xFE, 1, 0, 0, 1, 7, 0, 0, 0xE0, 0xC8, 0, 0, 0}, 512)}, false},
    // JMicron: direction byte, big-endian length, device select of the port.
    {"jmicron_identify", kJMicron, {In({0xDF, 0x10, 0, 0x02, 0x00, 0, 1, 0, 0, 0, 0xA0, 0xEC}, 512)}, true},
    {"jmicron_wrong_direction_byte", kJMicron,
     {In({0xDF, 0x20, 0, 0x02, 0x00, 0, 1, 0, 0, 0, 0xA0, 0xEC}, 512)}, false},
    {"jmicron_identify_as_no_data", kJMicron,
     {In({0xDF, 0x00, 0, 0x02, 0x00, 0, 1, 0, 0, 0, 0xA0, 0xEC}, 512)}, false},
    {"jmicron_length_field_differs", kJMicron,
     {In({0xDF, 0x10, 0, 0x01, 0x00, 0, 1, 0, 0, 0, 0xA0, 0xEC}, 512)}, false},
    {"jmicron_other_port", kJMicron, {In({0xDF, 0x10, 0, 0x02, 0x00, 0, 1, 0, 0, 0, 0xB0, 0xEC}, 512)}, false},
    // Sunplus: sub-command, direction and length in 512-byte blocks.
    {"sunplus_identify", kSunplus, {In({0xF8, 0, 0x22, 0x10, 1, 0, 1, 0, 0, 0, 0xA0, 0xEC}, 512)}, true},
    {"sunplus_wrong_subcommand", kSunplus, {In({0xF8, 0, 0x24, 0x10, 1, 0, 1, 0, 0, 0, 0xA0, 0xEC}, 512)}, false},
    {"sunplus_identify_as_data_out", kSunplus,
     {In({0xF8, 0, 0x22, 0x11, 1, 0, 1, 0, 0, 0, 0xA0, 0xEC}, 512)}, false},
    {"sunplus_two_blocks", kSunplus, {In({0xF8, 0, 0x22, 0x10, 2, 0, 1, 0, 0, 0, 0xA0, 0xEC}, 1024)}, false},
    {"sunplus_nonzero_byte1", kSunplus, {In({0xF8, 1, 0x22, 0x10, 1, 0, 1, 0, 0, 0, 0xA0, 0xEC}, 512)}, false},
    // RTL9210: length, opcode and the low byte of command dword 10.
    {"rtl9210_health_log", kRtl, {In({0xE4, 0x00, 0x02, 0x02, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 512)}, true},
    {"rtl9210_log_id_0", kRtl, {In({0xE4, 0x00, 0x02, 0x02, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 512)}, false},
    {"rtl9210_length_field_differs", kRtl,
     {In({0xE4, 0x00, 0x01, 0x02, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 512)}, false},
    {"rtl9210_unknown_opcode", kRtl, {In({0xE4, 0x00, 0x02, 0x03, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 512)}, false},
    {"rtl9210_data_out", kRtl, {Out({0xE4, 0x00, 0x02, 0x02, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, Bytes(512))}, false},
    {"rtl9210_identify", kRtl, {In({0xE4, 0x00, 0x10, 0x06, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 4096)}, true},
    {"rtl9210_identify_short", kRtl, {In({0xE4, 0x00, 0x02, 0x06, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 512)}, false},
    // ASM2362: opcode, command dword 10 bytes, host length.
    {"asm2362_health_log", kAsm, {In({0xE6, 0x02, 0, 0x02, 0, 0, 0, 0x7F, 0, 0, 0, 0, 0, 0, 0, 0}, 512)}, true},
    {"asm2362_log_id_0", kAsm, {In({0xE6, 0x02, 0, 0x00, 0, 0, 0, 0x7F, 0, 0, 0, 0, 0, 0, 0, 0}, 512)}, false},
    {"asm2362_length_differs_from_numd", kAsm,
     {In({0xE6, 0x02, 0, 0x02, 0, 0, 0, 0x7F, 0, 0, 0, 0, 0, 0, 0, 0}, 1024)}, false},
    {"asm2362_unknown_opcode", kAsm, {In({0xE6, 0x05, 0, 0x02, 0, 0, 0, 0x7F, 0, 0, 0, 0, 0, 0, 0, 0}, 512)}, false},
    {"asm2362_identify_short", kAsm, {In({0xE6, 0x06, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 512)}, false},
    // JMS583: command block, then the data phase of exactly its length.
    {"jms583_health_log", kJms,
     {Out(kJmsCommand, Jms583Block(0x02, 0xFFFFFFFF, 0x007F0002)), In(kJmsData512, 512)}, true},
    {"jms583_block_without_signature", kJms, {Out(kJmsCommand, Jms583Block(0x02, 0xFFFFFFFF, 0x007F0002, "NVMF"))},
     false},
    {"jms583_command_phase_as_data_in", kJms, {In(kJmsCommand, 512)}, false},
    {"jms583_log_id_0", kJms, {Out(kJmsCommand, Jms583Block(0x02, 0xFFFFFFFF, 0x007F0000)), In(kJmsData512, 512)},
     false},
    {"jms583_data_phase_longer", kJms,
     {Out(kJmsCommand, Jms583Block(0x02, 0xFFFFFFFF, 0x007F0002)),
      In({0xA1, 0x82, 0, 0x00, 0x10, 0x00, 0, 0, 0, 0, 0, 0}, 4096)},
     false},
    {"jms583_data_phase_without_command", kJms, {In(kJmsData512, 512)}, false},
    // Device Self-test (14h, no data) and the self-test log (06h, 564 bytes).
    {"rtl9210_self_test", kRtl, {NoData({0xE5, 0, 0, 0x14, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})}, true},
    {"rtl9210_self_test_with_length", kRtl,
     {In({0xE5, 0x00, 0x02, 0x14, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 512)}, false},
    {"rtl9210_self_test_unknown_code", kRtl, {NoData({0xE5, 0, 0, 0x14, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})}, false},
    {"rtl9210_non_data_other_opcode", kRtl, {NoData({0xE5, 0, 0, 0x02, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})}, false},
    {"rtl9210_self_test_log", kRtl, {In({0xE4, 0x34, 0x02, 0x02, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 564)}, true},
    {"asm2362_self_test", kAsm, {NoData({0xE6, 0x14, 0, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})}, true},
    {"asm2362_self_test_with_data", kAsm, {In({0xE6, 0x14, 0, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 512)}, false},
    {"asm2362_self_test_log", kAsm, {In({0xE6, 0x02, 0, 0x06, 0, 0, 0, 0x8C, 0, 0, 0, 0, 0, 0, 0, 0}, 564)}, true},
    {"asm2362_self_test_log_as_512", kAsm, {In({0xE6, 0x02, 0, 0x06, 0, 0, 0, 0x8C, 0, 0, 0, 0, 0, 0, 0, 0}, 512)}, false},
    {"jms583_self_test", kJms,
     {Out(kJmsCommand, Jms583Block(0x14, 0xFFFFFFFF, 0x01)), NoData({0xA1, 0x81, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})}, true},
    {"jms583_self_test_fetched_as_data", kJms, {Out(kJmsCommand, Jms583Block(0x14, 0xFFFFFFFF, 0x01)), In(kJmsData512, 512)},
     false},
    {"jms583_read_run_without_data", kJms,
     {Out(kJmsCommand, Jms583Block(0x02, 0xFFFFFFFF, 0x007F0002)), NoData({0xA1, 0x81, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
     false},
    {"jms583_self_test_log", kJms,
     {Out(kJmsCommand, Jms583Block(0x02, 0xFFFFFFFF, 0x008C0006)),
      In({0xA1, 0x82, 0, 0x00, 0x02, 0x34, 0, 0, 0, 0, 0, 0}, 564)},
     true},
};

// There is no fixture state: each run builds its own machine from the parameter.
class BridgeRequestTest : public ::testing::TestWithParam<Case> {};

TEST_P(BridgeRequestTest, AcceptsOnlyTheWellFormedRequest) {
  const Case& c = GetParam();
  platform::sim::MachineSpec spec;
  std::string error;
  // Builds a one-drive USB machine numbered 0, which PhysicalDrive0 opens. Because it is built
  // fresh per case, no earlier case's JMS583 command phase can carry over into this one.
  const std::string json = std::string(R"({"drives":[{"number":0,"bus":"USB",)") + c.drive + "}]}";
  ASSERT_TRUE(platform::sim::ParseMachine(json, "t.json", &spec, &error)) << error;
  platform::sim::SimMachine m(std::move(spec));
  const platform::Handle h = m.OpenDevice(L"\\\\.\\PhysicalDrive0");
  ASSERT_NE(h, platform::kInvalidHandle);
  // i + 1 < size stops before the last step. ASSERT ends the case if a setup step, such as a
  // JMS583 command phase, is not accepted.
  for (std::size_t i = 0; i + 1 < c.steps.size(); ++i) ASSERT_EQ(0, Send(m, h, c.steps[i])) << "step " << i;
  const int status = Send(m, h, c.steps.back());
  // An accepted request must give 0. A rejected one must give 0x02, not a failed call (-1) or any
  // other status.
  if (c.accepted)
    EXPECT_EQ(0, status);
  else
    EXPECT_EQ(0x02, status);  // CHECK CONDITION
}

// Each case name becomes the test name, so names must stay unique and be made of letters, digits
// and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Bridges, BridgeRequestTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
