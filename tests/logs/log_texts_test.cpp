// The log texts: the English the tool and the report use is the English
// string file's, key for key, and every statistic, problem and result the
// panels name has a key.
#include <gtest/gtest.h>

#include "common/drive_log_texts.h"
#include "common/spindlewatch_localization.h"
#include "common/text.h"

namespace {

TEST(LogTexts, EnglishMatchesTheStringFile) {
  sw::SpindlewatchLocalization texts;
  ASSERT_EQ(texts.Load(std::string(SW_RESOURCES_DIR "/localization.txt")), -1);
  const std::vector<sw::AppKey> keys = sw::LogTextKeys();
  ASSERT_GT(keys.size(), 100u);
  for (sw::AppKey key : keys) {
    const wchar_t* text = texts.GetString(key);
    ASSERT_NE(text, nullptr) << sw::kAppKeyNames[key];
    EXPECT_EQ(common::ToUtf8(text), sw::EnglishLogText(key)) << sw::kAppKeyNames[key];
  }
}

TEST(LogTexts, EveryNamedPartHasAText) {
  for (int status : {0, 1, 2, 3, 4, 5, 6, 7, 8, 15})
    EXPECT_STRNE(sw::EnglishLogText(sw::SelfTestResultKey(status)), "") << status;
  for (int problem = 1; problem <= 9; ++problem)
    EXPECT_STRNE(sw::EnglishLogText(sw::LogProblemKey(problem)), "") << problem;
  for (int page = 1; page <= 7; ++page)
    for (int offset = 8; offset < 512; offset += 8) {
      if (auto name = sw::StatisticNameKey(page, offset)) {
        EXPECT_STRNE(sw::EnglishLogText(name->first), "") << page << "/" << offset;
      }
    }
  EXPECT_FALSE(sw::StatisticNameKey(5, 0x70));
  bool captive = false;
  EXPECT_EQ(sw::SelfTestTypeKey(0x82, false, &captive), sw::LOGS_TEST_EXTENDED);
  EXPECT_TRUE(captive);
  EXPECT_EQ(sw::SelfTestTypeKey(0x0E, true, &captive), sw::LOGS_TEST_VENDOR);
  EXPECT_EQ(sw::ErrorBitKeys(0x44), (std::vector<sw::AppKey>{sw::LOGS_ERROR_BIT_UNC, sw::LOGS_ERROR_BIT_ABRT}));
}

}  // namespace
