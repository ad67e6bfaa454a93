// The drive logs as English text, one section per log: the tool's text
// output and the drive report write the same lines.
#include "common/drive_log_report.h"
#include "common/text.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "common/drive_log_texts.h"

namespace sw {
namespace {

using common::Format;


// A string-file text with its %s placeholders filled in order.
std::string Fill(const LogTextLookup& text_of, AppKey key, std::initializer_list<std::string> values) {
  // Replaces each "%s" with the next value in order and copies every other character unchanged. A
  // "%s" left over once the values run out stays as literal text, and surplus values are ignored.
  // For example, "A %s B %s" with {"1"} gives "A 1 B %s".
  std::string text = text_of(key), out;
  auto it = values.begin();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's' && it != values.end()) {
      out += *it++;
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::string SelfTestTypeText(const HwscopeSelfTestEntry& e, bool nvme, const LogTextLookup& text_of) {
  bool captive = false;
  const AppKey key = SelfTestTypeKey(e.code, nvme, &captive);
  const std::string name =
      key == LOGS_TEST_OTHER ? Fill(text_of, key, {Format("%02Xh", e.code)}) : text_of(key);
  // For a captive test, the name becomes the value of the LOGS_TEST_CAPTIVE text.
  return captive ? Fill(text_of, LOGS_TEST_CAPTIVE, {name}) : name;
}

namespace {
// Adapts EnglishLogText to the lookup signature, so the report goes through the same functions the
// window calls with its string file.
const LogTextLookup kEnglish = [](AppKey key) { return std::string(EnglishLogText(key)); };

std::string En(AppKey key) { return EnglishLogText(key); }
std::string Fill(AppKey key, std::initializer_list<std::string> values) { return Fill(kEnglish, key, values); }
std::string TestType(const HwscopeSelfTestEntry& e, bool nvme) { return SelfTestTypeText(e, nvme, kEnglish); }

std::string Temperature(int t) {
  // The no-temperature sentinel reads as the no-value text; any other value prints as, for
  // example, "45 C".
  return t == HWSCOPE_LOG_NO_TEMPERATURE ? En(LOGS_NO_VALUE) : Format("%d C", t);
}

// The log address is shown only for a log that was read, for example " (log 06h)". An absent or
// unreadable log ends its heading with the reason on the same line; any other state ends with a
// colon so the entry lines follow.
std::string Heading(const char* name, const HwscopeLogState& s) {
  std::string h = Format("  %s", name);
  if (s.state == HWSCOPE_LOG_READ) h += Format(" (log %02Xh)", s.address);
  if (s.state == HWSCOPE_LOG_ABSENT) return h + ": " + En(LOGS_ABSENT) + "\n";
  if (s.state == HWSCOPE_LOG_UNREADABLE) return h + ": " + Fill(LOGS_UNREADABLE, {LogProblemText(s)}) + "\n";
  return h + ":\n";
}

}  // namespace

std::string ErrorEntryText(const HwscopeErrorEntry& e, bool nvme, const LogTextLookup& text_of) {
  if (nvme)
    return Fill(text_of, LOGS_NVME_ERROR_ENTRY,
                {Format("%llu", e.errorCount), Format("%04Xh", e.cid), Format("%d", e.sqid),
                 Format("%04Xh", e.statusField), Format("%llu", e.lba), Format("%u", e.nsid)});
  std::string bits;
  // The error register bits are joined with ", "; a register with no bits set leaves this part
  // empty.
  for (AppKey k : ErrorBitKeys(e.error)) bits += (bits.empty() ? "" : ", ") + text_of(k);
  std::string command = "-";
  // Names only the last recorded command: "NAME (C8h)" when its mnemonic is known, "C8h" when not,
  // and "-" when no commands were recorded.
  if (e.commandCount > 0) {
    const int op = e.commands[e.commandCount - 1].command;
    const char* name = AtaCommandName(op);
    command = name ? Format("%s (%02Xh)", name, op) : Format("%02Xh", op);
  }
  return Fill(text_of, LOGS_ERROR_ENTRY,
              {Format("%llu", e.lifetimeHours), command, bits, Format("%llu", e.lba),
               Format("%02Xh", e.status), Format("%02Xh", e.error), text_of(DeviceStateKey(e.state))});
}

std::string StatisticNameText(const HwscopeStatistic& s, const LogTextLookup& text_of,
                              std::string* unit) {
  if (auto name = StatisticNameKey(s.page, s.offset)) {
    if (auto u = LogUnitKey(name->second)) *unit = text_of(*u);
    return text_of(name->first);
  }
  // An unknown statistic is named by its page in decimal and its offset as three hex digits; page
  // 4, offset 0x10 gives "4" and "010h".
  return Fill(text_of, LOGS_STAT_UNKNOWN, {Format("%d", s.page), Format("%03Xh", s.offset)});
}


std::string LogProblemText(const HwscopeLogState& s) {
  // Always English, whatever lookup the caller uses elsewhere; the location detail depends on the
  // problem kind, and a garbage entry index below 0 is left out.
  std::string text = En(LogProblemKey(s.problem));
  switch (s.problem) {
    case HWSCOPE_LOG_PROBLEM_CHECKSUM: return text + Format(" (sector %lld)", s.problemWhere);
    case HWSCOPE_LOG_PROBLEM_REVISION: return text + Format(" (%lld)", s.problemWhere);
    case HWSCOPE_LOG_PROBLEM_INDEX: return text + Format(" (index %lld)", s.problemWhere);
    case HWSCOPE_LOG_PROBLEM_SIZE: return text + Format(" (%lld bytes)", s.problemWhere);
    case HWSCOPE_LOG_PROBLEM_GARBAGE:
      return s.problemWhere >= 0 ? text + Format(" (entry %lld)", s.problemWhere) : text;
    case HWSCOPE_LOG_PROBLEM_PAGE: return text + Format(" (page %lld)", s.problemWhere);
    default: return text;
  }
}

std::string DriveLogsText(const HwscopeDriveLogs& logs) {
  std::string out;
  const HwscopeSelfTestLog& t = logs.selfTest;
  out += Heading(En(LOGS_SELF_TEST_TITLE).c_str(), t.log);
  if (t.log.state == HWSCOPE_LOG_READ) {
    // A log that was read but holds no entries prints the empty text instead of the column header.
    if (t.count == 0) out += "    " + En(LOGS_EMPTY) + "\n";
    else
      out += Format("    %2s  %-22s %-34s %9s %11s  %s\n", "#", En(LOGS_COLUMN_TYPE).c_str(),
                    En(LOGS_COLUMN_RESULT).c_str(), En(LOGS_COLUMN_REMAINING).c_str(),
                    En(LOGS_COLUMN_HOURS).c_str(), En(LOGS_COLUMN_FIRST_LBA).c_str());
    for (int i = 0; i < t.count; ++i) {
      const HwscopeSelfTestEntry& e = t.entries[i];
      out += Format("    %2d  %-22s %-34s %8d%% %11llu  %s\n", i + 1, TestType(e, t.log.nvme).c_str(),
                    En(SelfTestResultKey(e.ataStatus)).c_str(), e.remainingPercent,
                    e.lifetimeHours,
                    e.hasFailingLba ? Format("%llu", e.failingLba).c_str() : "-");
    }
  }
  const HwscopeErrorLog& r = logs.errors;
  out += Heading(En(LOGS_ERROR_TITLE).c_str(), r.log);
  if (r.log.state == HWSCOPE_LOG_READ) {
    // The empty text appears only when both the total error count and the stored entry count are
    // zero; otherwise the total comes first, followed by each stored entry.
    out += "    " +
           (r.count == 0 && r.entryCount == 0 ? En(LOGS_EMPTY) : Fill(LOGS_ERROR_COUNT, {Format("%llu", r.count)})) +
           "\n";
    for (int i = 0; i < r.entryCount; ++i)
      out += Format("    %2d  ", i + 1) +
             ErrorEntryText(r.entries[i], r.log.nvme, kEnglish) + "\n";
  }
  const HwscopeDeviceStatistics& s = logs.statistics;
  {
    out += Heading(En(LOGS_STATISTICS_TITLE).c_str(), s.log);
    // Every one of count statistics is listed, whatever the log state shown in the heading.
    for (int i = 0; i < s.count; ++i) {
      const HwscopeStatistic& st = s.statistics[i];
      std::string unit;
      const std::string name = StatisticNameText(st, kEnglish, &unit);
      // An invalid value prints the no-value text without a unit, and the separating blank appears
      // only when a valid value has a unit.
      out += Format("    %d/%03Xh  %-48s %s%s%s\n", st.page, st.offset, name.c_str(),
                    st.valid ? Format("%lld", st.value).c_str() : En(LOGS_NO_VALUE).c_str(),
                    st.valid && !unit.empty() ? " " : "", st.valid ? unit.c_str() : "");
    }
    const HwscopeSctStatus& c = logs.sct;
    out += Heading(En(LOGS_SCT_TITLE).c_str(), c.log);
    if (c.log.state == HWSCOPE_LOG_READ) {
      out += "    " + En(LOGS_SCT_CURRENT) + ": " + Temperature(c.temperature) + "\n";
      // Each pair is printed as minimum / maximum, and either side may be the no-value text.
      out += "    " + En(LOGS_SCT_POWER_CYCLE) + ": " + Temperature(c.powerCycleMin) + " / " +
             Temperature(c.powerCycleMax) + "\n";
      out += "    " + En(LOGS_SCT_LIFETIME) + ": " + Temperature(c.lifetimeMin) + " / " +
             Temperature(c.lifetimeMax) + "\n";
      out += Format("    %s: %u, %s: %u\n", En(LOGS_SCT_OVER).c_str(), c.overLimitCount,
                    En(LOGS_SCT_UNDER).c_str(), c.underLimitCount);
    }
  }
  return out;
}

}  // namespace sw
