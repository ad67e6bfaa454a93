// The shipped string files: complete, and every text carries exactly the
// placeholders its users format.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/localization.h"
#include "common/spindlewatch_keys.h"
#include "placeholders.h"
#include "strings/hwscope_keys.h"

namespace {

using Specs = std::vector<std::string>;

// Both files come from the resource folder set at build time.
const std::string kAppFile = SW_RESOURCES_DIR "/localization.txt";
const std::string kLibFile = SW_RESOURCES_DIR "/Hwscope_localization.txt";

// Application keys that are used as formats, with their arguments in order.
// %s wide text, %S 8-bit text. Every other application key is plain text.
const std::map<int, Specs>& AppFormats() {
  // The placeholders of each listed key, in order. Built once on first call;
  // AppPlaceholdersMatchTheirUsers requires every key not listed to have none.
  static const std::map<int, Specs> formats = {
      {sw::PROGRAM_INFO_STRING, {"%s", "%s", "%s"}},
      {sw::PROGRAM_INFO_STRING_W_HWSCOPE, {"%s", "%s", "%s", "%s"}},
      {sw::MISC_PROGRAM_INFO_STRING_REPORT, {"%s", "%s", "%s"}},
      {sw::LABEL_LAST_UPDATED, {"%s"}},
      {sw::LABEL_DEVICES_DISK_NUMBER, {"%d"}},
      {sw::CONFIG_TEC_WARN_INFO, {"%s"}},
      {sw::ERROR_HELPER_NOT_RUNNING, {"%s"}},
      {sw::NOTIFY_SUMMARY, {"%s"}},
      {sw::NOTIFY_DRIVE, {"%s", "%s", "%s"}},
      {sw::NOTIFY_DRIVE_NO_LETTER, {"%s", "%s"}},
      {sw::NOTIFY_THRESHOLD_REACHED, {"%s", "%d", "%d"}},
      {sw::NOTIFY_CRITICAL_WARNING, {"%s", "%d"}},
      {sw::NOTIFY_TOO_HOT, {"%d", "%s", "%.1f", "%s"}},
      {sw::ERROR_SETTINGS_NOT_OURS, {"%s", "%s", "%s"}},
      {sw::ERROR_SETTINGS_NOT_SAVED, {"%s", "%s"}},
      {sw::DST_TAB_SCHEDULE_ON, {"%s"}},
      {sw::LOGS_UNREADABLE, {"%s"}},
      {sw::LOGS_ERROR_COUNT, {"%s"}},
      {sw::LOGS_ERROR_ENTRY, {"%s", "%s", "%s", "%s", "%s", "%s", "%s"}},
      {sw::LOGS_NVME_ERROR_ENTRY, {"%s", "%s", "%s", "%s", "%s", "%s"}},
      {sw::LOGS_TEST_OTHER, {"%s"}},
      {sw::LOGS_TEST_CAPTIVE, {"%s"}},
      {sw::LOGS_RESULT_OTHER, {"%s"}},
      {sw::LOGS_LAST_TEST, {"%s", "%s", "%s"}},
      {sw::LOGS_UNIT_PERCENT, {"%"}},
      {sw::LOGS_STAT_UNKNOWN, {"%s", "%s"}},
      {sw::HEALTH_THRESHOLD_REACHED, {"%s", "%d", "%d"}},
      {sw::HEALTH_CRITICAL_WARNING, {"%d"}},
      {sw::HEALTH_LAST_SELF_TEST_FAILED, {"%s"}},
      {sw::HEALTH_EARLIER_SELF_TEST_FAILED, {"%s"}},
      {sw::HEALTH_OVER_FAIL_LIMIT, {"%s", "%lld", "%lld"}},
      {sw::HEALTH_OVER_WARN_LIMIT, {"%s", "%lld", "%lld"}},
      {sw::HEALTH_COUNT, {"%s", "%lld"}},
      {sw::HEALTH_COUNT_ACCEPTED, {"%s", "%lld", "%lld"}},
      {sw::HEALTH_LIFE_USED, {"%s", "%lld"}},
      {sw::HEALTH_TOO_HOT, {"%lld", "%s", "%lld", "%s"}},
      {sw::HEALTH_ERROR_LOG, {"%lld"}},
      {sw::HEALTH_ERROR_LOG_ACCEPTED, {"%lld", "%lld"}},
      {sw::HEALTH_FIRMWARE, {"%s"}},
      {sw::HEALTH_PREDICTED, {"%s", "%s"}},
      {sw::HEALTH_GREW, {"%s", "%lld", "%lld"}},
      {sw::HEALTH_DRIVE_LINE, {"%d", "%s", "%s", "%s"}},
      {sw::HEALTH_LIMITS_TITLE, {"%s", "%s"}},
      {sw::HEALTH_RULE_IN_FORCE, {"%s", "%d", "%s"}},
      {sw::HEALTH_RULE_WRITE_FAILED, {"%s"}},
      {sw::HEALTH_RULES_BAD_LINE, {"%s"}},
      {sw::CHANNEL_BAD_URL, {"%S", "%S"}},
      {sw::CHANNEL_BAD_HEADER, {"%S"}},
      {sw::CHANNEL_NO_SERVER, {"%S", "%S"}},
      {sw::CHANNEL_CANNOT_CONNECT, {"%S", "%S"}},
      {sw::CHANNEL_TLS_FAILED, {"%S", "%S"}},
      {sw::CHANNEL_TIMEOUT, {"%S", "%d"}},
      {sw::CHANNEL_HTTP_STATUS, {"%S", "%d", "%S", "%S"}},
      {sw::CHANNEL_BAD_REPLY, {"%S", "%S"}},
      {sw::CHANNEL_CLOSED, {"%S"}},
      {sw::CHANNEL_COMMAND_BAD, {"%S"}},
      {sw::CHANNEL_COMMAND_NOT_STARTED, {"%S", "%S"}},
      {sw::CHANNEL_COMMAND_TIMEOUT, {"%S", "%d"}},
      {sw::CHANNEL_COMMAND_SIGNAL, {"%S", "%d"}},
      {sw::CHANNEL_COMMAND_FAILED, {"%S", "%d", "%S"}},
      {sw::CHANNEL_SENT, {"%s"}},
      {sw::CHANNEL_FAILED, {"%s", "%s"}},
      {sw::CHANNEL_SENDING, {"%s"}},
      {sw::CHANNEL_TITLE_TEST, {"%S"}},
      {sw::CHANNEL_TITLE_WARNING, {"%S", "%d"}},
      {sw::CHANNEL_TITLE_FAILING, {"%S", "%d"}},
      {sw::CHANNEL_DRIVE, {"%d", "%s", "%s"}},
      {sw::CHANNEL_TEST_REASON, {"%s", "%s"}},
      {sw::CONFIG_INVALID_EMAIL, {"%s"}},
      {sw::CONFIG_INVALID_REPLY_TO, {"%s"}},
      {sw::CONFIG_TEMP_WARN_C, {"%.1f"}},
      {sw::CONFIG_TEMP_WARN_F, {"%.1f"}},
      {sw::ERROR_THRESHOLD_LIMIT_REACHED, {"%s"}},
      {sw::ERROR_THRESHOLD_LIMIT_REACHED_DEVICE, {"%s", "%s"}},
      {sw::MISC_ACTUAL_VALUE, {"%d"}},
      {sw::MISC_THRESHOLD_VALUE, {"%d"}},
      {sw::TASKBAR_WARNING, {"%s", "%d"}},
      {sw::EMAIL_THRESHOLD_EXCEED_CONDITION_W_INFO, {"%S", "%S", "%S"}},
      {sw::EMAIL_TEMPERATURE_EXCEED_W_INFO, {"%S", "%S", "%S"}},
      {sw::EMAIL_SERIAL, {"%s"}},
      {sw::EMAIL_DISK_NUMBER, {"%d"}},
      {sw::MISC_NO_SMART_ANSWER, {"%d"}},
      {sw::MISC_NOT_RESPONDING, {"%d"}},
      {sw::EMAIL_TIME, {"%S"}},
      {sw::EMAIL_MACHINE, {"%S"}},
      {sw::EMAIL_IP, {"%S"}},
      {sw::EMAIL_DEVICE, {"%s"}},
      {sw::EMAIL_ATTRIBUTE, {"%s"}},
      {sw::EMAIL_ACTUAL, {"%d", "%s"}},
      {sw::EMAIL_THRESHOLD, {"%d", "%s"}},
      {sw::EMAIL_SPINDLEWATCH_INFO, {"%s", "%s", "%s"}},
      {sw::EMAIL_TEST_EMAIL_SUBJECT, {"%s"}},
      {sw::EMAIL_TEST_EMAIL_BODY_1_OF_2, {"%s"}},
      {sw::EMAIL_TEST_EMAIL_BODY_2_OF_2, {"%s", "%s"}},
      {sw::ERROR_CANNOT_FIND_SMTP_SERVER, {"%S"}},
      {sw::ERROR_CANNOT_CONNECT_MAIL_SERVER, {"%d"}},
      {sw::ERROR_SEND_TEST_SMTP_UNAVAILABLE, {"%d"}},
      {sw::ERROR_SEND_TEST_MAILBOX_UNAVAIABLE, {"%d"}},
      {sw::ERROR_SEND_TEST_INSUFFICIENT_STORAGE, {"%d"}},
      {sw::ERROR_SEND_TEST_SERVER_NOT_ACCEPT, {"%d"}},
      {sw::ERROR_SEND_TEST_ACCESS_DENIED, {"%d"}},
      {sw::ERROR_SEND_TEST_AUTHENTICATION_FAILED, {"%d"}},
      {sw::ERROR_SEND_TEST_EXCEED_STORAGE, {"%d"}},
      {sw::ERROR_SEND_TEST_TRANSACTION_FAILED, {"%d"}},
      {sw::ERROR_SEND_TEST_TIMEOUT, {"%d"}},
      {sw::ERROR_SENDING_TEST_EMAIL, {"%d"}},
      {sw::ERROR_SMTP_TLS_FAILED, {"%S"}},
      {sw::ERROR_SMTP_BAD_REPLY, {"%S"}},
      {sw::ERROR_SMTP_NO_AUTH_METHOD, {"%S"}},
      {sw::DA_COUNTER_DISK_READ_SPEED_STRFORMAT, {"%.2f", "%.2f"}},
      {sw::DA_COUNTER_DISK_WRITE_SPEED_STRFORMAT, {"%.2f", "%.2f"}},
      {sw::DA_COUNTER_DISK_TOTAL_SPEED_STRFORMAT, {"%.2f", "%.2f"}},
      {sw::DA_COUNTER_DISK_TIME_STRFORMAT, {"%.1f", "%.1f"}},
      {sw::DA_COUNTER_DISK_LATENCY_STRFORMAT, {"%.2f", "%.2f"}},
      {sw::MISC_DEBUG_REPORT_NOTICE_TEXT, {"%s"}},
      {sw::MISC_DEBUG_REPORT_FAILED, {"%s", "%d"}},
      {sw::MISC_N_BYTES, {"%d"}},
  };
  return formats;
}

// Both tables are loaded once for the whole suite and kept in static members, so every test reads
// the same loaded texts.
class ShippedFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // 0 means no # marks and no messages, so texts are compared as shipped.
    app_ = new common::Localization(sw::kAppKeyCount, sw::kAppKeyTable, 0);
    lib_ = new common::Localization(hwscope::strings::kHwKeyCount, hwscope::strings::kHwKeyTable, 0);
    // The results are stored rather than asserted here, so that BothLoadCompletely can report a
    // failed load along with its error text.
    app_result_ = app_->Load(kAppFile);
    lib_result_ = lib_->Load(kLibFile);
  }
  static void TearDownTestSuite() {
    delete app_;
    delete lib_;
  }
  // A missing string comes back empty; BothLoadCompletely flags that, and the placeholder checks
  // see it as having none.
  static std::wstring App(int key) {
    const wchar_t* t = app_->GetString(key);
    return t ? t : L"";
  }
  static std::wstring Lib(int key) {
    const wchar_t* t = lib_->GetString(key);
    return t ? t : L"";
  }

  static common::Localization* app_;
  static common::Localization* lib_;
  static int app_result_;
  static int lib_result_;
};

// Static data members need a single definition outside the class.
common::Localization* ShippedFiles::app_ = nullptr;
common::Localization* ShippedFiles::lib_ = nullptr;
int ShippedFiles::app_result_ = 0;
int ShippedFiles::lib_result_ = 0;

TEST_F(ShippedFiles, BothLoadCompletely) {
  EXPECT_EQ(app_result_, -1) << app_->GetLastErrorText();
  EXPECT_EQ(lib_result_, -1) << lib_->GetLastErrorText();
  // Every key of both tables must have non-empty text, and a failure names the key.
  for (int i = 0; i < sw::kAppKeyCount; ++i) EXPECT_FALSE(App(i).empty()) << sw::kAppKeyNames[i];
  for (int i = 0; i < hwscope::strings::kHwKeyCount; ++i)
    EXPECT_FALSE(Lib(i).empty()) << hwscope::strings::kHwKeyNames[i];
}

// The first three bytes must be the UTF-8 mark; without it Load decodes the file as UTF-16 and
// fails.
TEST_F(ShippedFiles, AreUtf8WithByteOrderMark) {
  for (const std::string& path : {kAppFile, kLibFile}) {
    std::ifstream in(path, std::ios::binary);
    // Zero-filled, so a file shorter than three bytes compares unequal instead of comparing unset
    // bytes.
    char mark[3] = {};
    in.read(mark, 3);
    EXPECT_EQ(std::string(mark, 3), "\xEF\xBB\xBF") << path;
  }
}

// Every application key is checked, not only the listed ones, so a stray placeholder in a plain
// text also fails.
TEST_F(ShippedFiles, AppPlaceholdersMatchTheirUsers) {
  for (int i = 0; i < sw::kAppKeyCount; ++i) {
    auto it = AppFormats().find(i);
    // A key absent from the map must yield an empty list.
    Specs expected = it == AppFormats().end() ? Specs{} : it->second;
    EXPECT_EQ(testutil::Placeholders(App(i)), expected) << sw::kAppKeyNames[i];
  }
}

// Texts that are joined before formatting must carry the arguments in order.
TEST_F(ShippedFiles, JoinedFormatsTakeTheirArgumentsInOrder) {
  // These three texts are joined and formatted with one argument list, so together they must take
  // two texts and then two integers.
  EXPECT_EQ(testutil::Placeholders(App(sw::ERROR_THRESHOLD_LIMIT_REACHED_DEVICE) + L"\r\n" +
                                   App(sw::MISC_ACTUAL_VALUE) + L"," + App(sw::MISC_THRESHOLD_VALUE)),
            (Specs{"%s", "%s", "%d", "%d"}));
  // Without the device part, the joined format takes one text and then the two integers.
  EXPECT_EQ(testutil::Placeholders(App(sw::ERROR_THRESHOLD_LIMIT_REACHED) + L"\r\n" + App(sw::MISC_ACTUAL_VALUE) +
                                   L"," + App(sw::MISC_THRESHOLD_VALUE)),
            (Specs{"%s", "%d", "%d"}));
  // The mail body is these eight texts, each followed by CRLF, then two blank lines and the
  // program info. The 12 specs are %S three times for time, machine and IP, %s each for device and
  // attribute, %d %s for actual and again for threshold, and three %s for the info; the label adds
  // none.
  std::wstring body;
  for (int key : {sw::EMAIL_THRESHOLD_EXCEED_CONDITION_LABEL, sw::EMAIL_TIME, sw::EMAIL_MACHINE, sw::EMAIL_IP,
                  sw::EMAIL_DEVICE, sw::EMAIL_ATTRIBUTE, sw::EMAIL_ACTUAL, sw::EMAIL_THRESHOLD})
    body += App(key) + L"\r\n";
  body += L"\r\n\r\n" + App(sw::EMAIL_SPINDLEWATCH_INFO);
  EXPECT_EQ(testutil::Placeholders(body),
            (Specs{"%S", "%S", "%S", "%s", "%s", "%d", "%s", "%d", "%s", "%s", "%s", "%s"}));
  // Part 1 takes one text and part 2 takes two, so the joined body takes three.
  EXPECT_EQ(testutil::Placeholders(App(sw::EMAIL_TEST_EMAIL_BODY_1_OF_2) + L"\r\n" +
                                   App(sw::EMAIL_TEST_EMAIL_BODY_2_OF_2)),
            (Specs{"%s", "%s", "%s"}));
  // Each error is shown with its hint after a line feed, so the hint must add no placeholder and
  // the pair still takes exactly one text.
  for (auto [first, second] : {std::pair{sw::CONFIG_INVALID_EMAIL, sw::CONFIG_ENTER_VALID_EMAIL},
                               std::pair{sw::CONFIG_INVALID_REPLY_TO, sw::CONFIG_ENTER_REPLY_TO}})
    EXPECT_EQ(testutil::Placeholders(App(first) + L"\n" + App(second)), Specs{"%s"});
  // Each temperature warning is joined with the OK-or-cancel question, and only the warning's
  // one-decimal number may be formatted.
  for (int key : {sw::CONFIG_TEMP_WARN_C, sw::CONFIG_TEMP_WARN_F})
    EXPECT_EQ(testutil::Placeholders(App(key) + L"\n" + App(sw::CONFIG_TEMP_WARN_OK_OR_CANCEL)), Specs{"%.1f"});
  // Pieces joined with fixed texts or other formats take no arguments.
  for (int key : {sw::CONFIG_NO_EMAIL, sw::CONFIG_ENTER_EMAIL, sw::CONFIG_INVALID_SERVER, sw::CONFIG_ENTER_SERVER,
                  sw::CONFIG_INVALID_PORT, sw::CONFIG_ENTER_PORT, sw::EMAIL_THRESHOLD_EXCEED_CONDITION_LABEL,
                  sw::MISC_WARNING, sw::DI_LIST_TEMP_WARNING, sw::DI_LIST_TEC_EXCEEDED, sw::DI_LIST_LOW_DISK_SPACE})
    EXPECT_TRUE(testutil::Placeholders(App(key)).empty()) << sw::kAppKeyNames[key];
}

TEST_F(ShippedFiles, LibraryTextsArePlain) {
  // Attribute names, report labels, level names and words are printed as
  // texts, never used as formats.
  for (int i = 0; i < hwscope::strings::kHwKeyCount; ++i)
    EXPECT_TRUE(testutil::Placeholders(Lib(i)).empty()) << hwscope::strings::kHwKeyNames[i];
}

// The first loop walks key values from the first report header to the last, so it covers every key
// whose value falls between those two.
TEST_F(ShippedFiles, LibraryTextsFitTheirFields) {
  using namespace hwscope::strings;
  // Report labels are padded to at most 61 columns at the deepest level.
  for (int i = SMART_RPTHDR_48BIT_ADDRESS_SUPPORTED; i <= SMART_RPTHDR_WRITE_READ_VERIFY_SUPPORTED; ++i)
    EXPECT_LE(Lib(i).size(), 61u) << kHwKeyNames[i];
  // This label is also checked on its own against the same 61-column limit.
  EXPECT_LE(Lib(SMART_RPTHDR_SATA_GEN3_SIGNALING_SUPPORTED).size(), 61u);
  // Yes and no are cut to 15 characters in the report.
  EXPECT_LE(Lib(HW_IDS_YES).size(), 15u);
  EXPECT_LE(Lib(HW_IDS_NO).size(), 15u);
  // Two attribute names must match these exact English texts.
  EXPECT_EQ(Lib(SMART_ATTR_TEMPERATURE), L"Temperature");
  EXPECT_EQ(Lib(SMART_ATTR_REALLOCATED_SECTOR_COUNT), L"Reallocated Sector Count");
}

}  // namespace
