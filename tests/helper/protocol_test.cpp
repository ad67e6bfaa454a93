// The request and response codec and the peer's start time, without sockets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client/helper_protocol.h"
#include "peer.h"

namespace {

namespace hp = hwscope::helper;

// A request of `op` with every argument filled in a recognisable way.
hp::Request Sample(hp::Op op) {
  // FindOp returns a table entry for any number below kCount, so info is never null here. Argument
  // i gets value -7·(i+1) and length 4·(i+1): the third argument, for example, carries -21 and 12.
  // Negative values check that the sign survives the codec.
  const hp::OpInfo* info = hp::FindOp(static_cast<std::uint16_t>(op));
  hp::Request r{op, {}};
  for (int i = 0; i < info->argCount; ++i) {
    hp::Arg a;
    a.kind = info->args[i];
    a.present = true;
    a.value = -7 * (i + 1);
    a.length = static_cast<std::uint32_t>(4 * (i + 1));
    // An inout buffer holds exactly `length` bytes, each equal to the argument's index, so a
    // swapped or shifted buffer shows up when compared.
    if (a.kind == hp::ArgKind::kInOut) a.bytes.assign(a.length, static_cast<std::uint8_t>(i));
    // The text holds a non-ASCII letter and a character above U+FFFF, so the string encoding is
    // tested beyond plain ASCII.
    if (a.kind == hp::ArgKind::kString) a.text = L"caf\u00e9 \U0001F4BE";
    r.args.push_back(a);
  }
  return r;
}

// Runs every wire number from 0 to kCount-1 through encode and decode, then checks that each
// truncated encoding is rejected.
TEST(HelperProtocol, EveryOperationRoundTrips) {
  for (std::uint16_t n = 0; n < static_cast<std::uint16_t>(hp::Op::kCount); ++n) {
    const hp::Request sent = Sample(static_cast<hp::Op>(n));
    const std::vector<std::uint8_t> bytes = hp::EncodeRequest(sent);
    hp::Request got;
    ASSERT_TRUE(hp::DecodeRequest(bytes.data(), bytes.size(), &got)) << hp::FindOp(n)->name;
    ASSERT_EQ(got.op, sent.op);
    ASSERT_EQ(got.args.size(), sent.args.size());
    for (std::size_t i = 0; i < got.args.size(); ++i) {
      const hp::Arg& a = got.args[i];
      const hp::Arg& b = sent.args[i];
      EXPECT_EQ(a.kind, b.kind);
      // Only the field that matters for each kind is compared: kOut carries just a length and no
      // bytes, and an int carries just its value.
      if (a.kind == hp::ArgKind::kInt) {
        EXPECT_EQ(a.value, b.value);
      }
      if (a.kind == hp::ArgKind::kString) {
        EXPECT_EQ(a.text, b.text);
      }
      if (a.kind == hp::ArgKind::kInOut) {
        EXPECT_EQ(a.bytes, b.bytes);
      }
      if (a.kind == hp::ArgKind::kOut) {
        EXPECT_EQ(a.length, b.length);
      }
    }
    // Every proper prefix is malformed.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut)
      EXPECT_FALSE(hp::DecodeRequest(bytes.data(), cut, &got))
          << hp::FindOp(n)->name << " cut " << cut;
  }
}

// The sent request's buffer is filled with 0x11, while the fresh Sample in `back` holds zeros.
// Equal bytes after decoding therefore prove that they came from the answer.
TEST(HelperProtocol, ResponseMustFitTheRequest) {
  hp::Request r = Sample(hp::Op::kGetDeviceSerialNumber);
  r.args[0].bytes.assign(r.args[0].length, 0x11);
  std::vector<std::uint8_t> answer = hp::EncodeResponse(r, -2001);
  hp::Request back = Sample(hp::Op::kGetDeviceSerialNumber);
  std::int32_t result = 0;
  ASSERT_TRUE(hp::DecodeResponse(answer.data(), answer.size(), &back, &result));
  EXPECT_EQ(result, -2001);
  EXPECT_EQ(back.args[0].bytes, r.args[0].bytes);
  // A buffer that comes back at another size, or extra bytes, are refused.
  answer.push_back(0);
  EXPECT_FALSE(hp::DecodeResponse(answer.data(), answer.size(), &back, &result));
  // The trailing byte is popped again, so this refusal tests only the size mismatch: the request
  // now expects a buffer 4 bytes longer than the one that was encoded.
  back.args[0].length += 4;
  answer.pop_back();
  EXPECT_FALSE(hp::DecodeResponse(answer.data(), answer.size(), &back, &result));
}

// Derives the expected access from the name. ReadSectors is checked first, so it gets kReadSectors
// even though other rules could match it. ExecuteSelfTest matches both substrings, while
// GetSelfTestStatus lacks "Execute" and stays kRead. SetDCOMaxLBA needs its own check because it
// does not contain "SetMaxLBA".
TEST(HelperProtocol, OperationsThatChangeADriveNeedAuthorization) {
  for (std::uint16_t n = 0; n < static_cast<std::uint16_t>(hp::Op::kCount); ++n) {
    const hp::OpInfo* info = hp::FindOp(n);
    const std::string name = info->name;
    const bool changes =
        name.find("SelfTest") != std::string::npos && name.find("Execute") != std::string::npos;
    const bool setsAddress = name.find("SetMaxLBA") != std::string::npos ||
                             name.find("SetDCOMaxLBA") != std::string::npos ||
                             name.find("RestoreDCO") != std::string::npos;
    const hp::Access expected = name.find("ReadSectors") != std::string::npos
                                    ? hp::Access::kReadSectors
                                : changes || setsAddress ? hp::Access::kChangeDrive
                                                         : hp::Access::kRead;
    EXPECT_EQ(info->access, expected) << name;
  }
  // A number one past the last operation must not resolve to an entry.
  EXPECT_EQ(hp::FindOp(static_cast<std::uint16_t>(hp::Op::kCount)), nullptr);
}

// The wire numbers and argument kinds that clients and helpers of other
// builds rely on: operations.def may only grow at the end of its forwarded
// rows.
TEST(HelperProtocol, WireLayoutOfEveryOperationIsKept) {
  struct Pin {
    const char* name;
    const char* kinds;  // I int, S string, B inout, O out, R report
  };
  const Pin pins[] = {
      {"hwscope::helper::Hello", "I"},
      {"HwscopeDll_Smart_Cleanup", ""},
      {"HwscopeDll_Smart_EstimateTEC", "BBBI"},
      {"HwscopeDll_Smart_EstimateTECByAttributeID", "BBII"},
      {"HwscopeDll_Smart_ExecuteSelfTest", "II"},
      {"HwscopeDll_Smart_ExportReport", "RISIII"},
      {"HwscopeDll_Smart_ExportTECData", "BBBBBII"},
      {"HwscopeDll_Smart_GetAttrDescByID", "BBII"},
      {"HwscopeDll_Smart_GetDCOMaxLBA", "IB"},
      {"HwscopeDll_Smart_GetDeviceCapacity", "BI"},
      {"HwscopeDll_Smart_GetDeviceFirmWareRev", "BBI"},
      {"HwscopeDll_Smart_GetDeviceIDFromDriveNum", "I"},
      {"HwscopeDll_Smart_GetDeviceInfo", "BI"},
      {"HwscopeDll_Smart_GetDeviceInterface", "BBBI"},
      {"HwscopeDll_Smart_GetDeviceModelNumber", "BBI"},
      {"HwscopeDll_Smart_GetDevicePartitionInfo", "BBI"},
      {"HwscopeDll_Smart_GetDeviceSerialNumber", "BBI"},
      {"HwscopeDll_Smart_GetDriveLetterFromDriveNum", "BI"},
      {"HwscopeDll_Smart_GetMax28bitLBA", "IB"},
      {"HwscopeDll_Smart_GetMaxLBA", "IB"},
      {"HwscopeDll_Smart_GetNumDetectedDrives", ""},
      {"HwscopeDll_Smart_GetNumSmartAttr", "I"},
      {"HwscopeDll_Smart_GetNumSmartDevices", ""},
      {"HwscopeDll_Smart_GetPhysicalDeviceIDFirst", ""},
      {"HwscopeDll_Smart_GetPhysicalDeviceIDNext", ""},
      {"HwscopeDll_Smart_GetSelfTestStatus", "IBB"},
      {"HwscopeDll_Smart_GetSmartAttributeByID", "BBIII"},
      {"HwscopeDll_Smart_GetSmartAttributeIDFirst", "I"},
      {"HwscopeDll_Smart_GetSmartAttributeIDNext", "I"},
      {"HwscopeDll_Smart_GetSmartDeviceIDFirst", ""},
      {"HwscopeDll_Smart_GetSmartDeviceIDNext", ""},
      {"HwscopeDll_Smart_GetTECDataAtIndex", "BBBBIII"},
      {"HwscopeDll_Smart_GetTECDataSetCount", "BI"},
      {"HwscopeDll_Smart_GetVolumeCapacity", "BI"},
      {"HwscopeDll_Smart_Init", "II"},
      {"HwscopeDll_Smart_IsValidSmartDevice", "I"},
      {"HwscopeDll_Smart_ReadSectors", "IIIIO"},
      {"HwscopeDll_Smart_RecordTECData", "I"},
      {"HwscopeDll_Smart_Refresh", "I"},
      {"HwscopeDll_Smart_RefreshSmartAttributes", "I"},
      {"HwscopeDll_Smart_RestoreDCO", "I"},
      {"HwscopeDll_Smart_SetDCOMaxLBA", "III"},
      {"HwscopeDll_Smart_SetInitTimeout", "I"},
      {"HwscopeDll_Smart_SetMaxLBA", "III"},
      {"HwscopeExt_Smart_GetBridgeName", "BBI"},
      {"HwscopeExt_Smart_GetBridgeChoice", "BBI"},
      {"HwscopeExt_Smart_SetNoWake", "I"},
      {"HwscopeExt_Smart_GetPowerMode", "I"},
      {"HwscopeExt_Smart_CheckPowerMode", "I"},
      {"HwscopeExt_Smart_GetSnapshot", "BII"},
      {"HwscopeExt_Logs_Read", "BI"},
      {"HwscopeExt_Smart_GetRawDecoded", "BII"},
      {"HwscopeExt_Smart_GetDriveDbText", "BBII"},
      {"HwscopeExt_Smart_GetFirmwareBugs", "I"},
  };
  // The pin table must be exactly as long as the operation list, so adding an operation without
  // pinning it fails here.
  ASSERT_EQ(static_cast<std::size_t>(hp::Op::kCount), sizeof pins / sizeof pins[0]);
  for (std::uint16_t n = 0; n < static_cast<std::uint16_t>(hp::Op::kCount); ++n) {
    const hp::OpInfo* info = hp::FindOp(n);
    std::string kinds;
    // Maps each ArgKind to a letter by its numeric value, which assumes that values 0 to 4 stand,
    // in order, for int, string, inout, out and report.
    for (int i = 0; i < info->argCount; ++i) kinds += "ISBOR"[static_cast<int>(info->args[i])];
    // pins is indexed by wire number, so the order of the rows is the wire order itself.
    EXPECT_STREQ(info->name, pins[n].name) << "operation " << n;
    EXPECT_EQ(kinds, pins[n].kinds) << info->name;
  }
}

struct StatCase {
  const char* line;
  bool ok;
  std::uint64_t start;
};

// Field 22 comes after the last ')' in the line. The second case's command name contains ") S" and
// "(", so a parser that used the first ')' would read the wrong field. The other cases cover too
// few fields, a missing parenthesis and a non-numeric field 22.
TEST(PeerStartTime, ParsesField22AfterTheCommandName) {
  const StatCase cases[] = {
      {"42 (cat) R 1 42 42 0 -1 4194304 95 0 0 0 0 0 0 0 20 0 1 0 123456 5754880 200", true,
       123456},
      {"42 (a) b (c) S 1 42 42 0 -1 4194304 95 0 0 0 0 0 0 0 20 0 1 0 777 1 2\n", true, 777},
      {"42 (x) S 1 2 3", false, 0},
      {"no parenthesis at all", false, 0},
      {"42 (x) S 1 42 42 0 -1 4194304 95 0 0 0 0 0 0 0 20 0 1 0 12x 5", false, 0},
  };
  for (const StatCase& c : cases) {
    std::uint64_t start = 0;
    // The start value is checked only on success, since failed parses promise nothing about it.
    EXPECT_EQ(helper::ParseStartTime(c.line, &start), c.ok) << c.line;
    if (c.ok) {
      EXPECT_EQ(start, c.start) << c.line;
    }
  }
}

}  // namespace
