// The string-file grammar and load results of the Localization class.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/localization.h"
#include "common/text.h"
#include "odd_files.h"

namespace {

// Maps each key name that may appear in a file to its string index; a Localization built on this
// table accepts only these three names.
const common::KeyEntry kKeys[] = {{"KEY_A", 0}, {"KEY_B", 1}, {"KEY_C", 2}};

// The process id in the name keeps concurrent test runs from overwriting each other's files.
std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + "loc_" + std::to_string(getpid()) + "_" + name;
}

// Binary mode writes the bytes unchanged, so line ends, marks and NULs reach the loader exactly as
// given.
std::string WriteBytes(const std::string& name, const std::string& bytes) {
  std::string path = TempPath(name);
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// Prefixes the UTF-8 byte-order mark, which makes Load decode the file as UTF-8.
std::string Utf8Bom(const std::string& text) { return "\xEF\xBB\xBF" + text; }

// Little-endian UTF-16 text preceded by its FF FE byte-order mark.
std::string Utf16Bom(const std::wstring& text) { return "\xFF\xFE" + common::ToUtf16Le(text); }

// Turns a missing string into the marker <null>, so each case can compare set and unset entries
// with a single EXPECT_EQ.
std::wstring Text(common::Localization& loc, int index) {
  const wchar_t* t = loc.GetString(index);
  return t ? t : L"<null>";
}

// All three keys in index order, each line ending in a comma and a line feed.
const char kComplete[] = "KEY_A,\"alpha\",\nKEY_B,\"beta\",\nKEY_C,\"gamma\",\n";

// result is -1 for a complete load and otherwise the number of the line where loading stopped, or
// 0 when the file gives nothing to read.
struct GrammarCase {
  const char* name;
  std::string body;  // UTF-8, written with a UTF-8 byte-order mark
  int result;
  const wchar_t* a;
  const wchar_t* b;
  const wchar_t* c;
};

class Grammar : public ::testing::TestWithParam<GrammarCase> {};

TEST_P(Grammar, LoadsAsSpecified) {
  const GrammarCase& gc = GetParam();
  // The last argument 0 leaves texts unmarked and shows no messages;
  // ShowMessagesMarksTextsAndReportsFailures covers 1.
  common::Localization loc(3, kKeys, 0);
  std::string path = WriteBytes(gc.name, Utf8Bom(gc.body));
  EXPECT_EQ(loc.Load(path), gc.result) << loc.GetLastErrorText();
  EXPECT_EQ(Text(loc, 0), gc.a);
  EXPECT_EQ(Text(loc, 1), gc.b);
  EXPECT_EQ(Text(loc, 2), gc.c);
  std::remove(path.c_str());
}

// A line is a key, a comma and a quoted text. Commas inside the text come back with runs collapsed
// to one, the closing quote is the one that ends a comma-separated piece, and anything after it is
// ignored. A backslash before an unknown character becomes two slashes. A missing key is found
// only after the last line, so the result is the count of lines read, as with 4 in
// missing_key_counts_lines.
INSTANTIATE_TEST_SUITE_P(
    Localization, Grammar,
    ::testing::Values(
        GrammarCase{"in_order", kComplete, -1, L"alpha", L"beta", L"gamma"},
        GrammarCase{"shuffled", "KEY_C,\"gamma\",\nKEY_A,\"alpha\",\nKEY_B,\"beta\",\n", -1, L"alpha", L"beta",
                    L"gamma"},
        GrammarCase{"comments_and_empty_lines",
                    "# head\n\nKEY_A,\"alpha\",\n#KEY_B,\"no\",\n\nKEY_B,\"beta\",\n# mid\nKEY_C,\"gamma\",\n", -1,
                    L"alpha", L"beta", L"gamma"},
        GrammarCase{"crlf", "KEY_A,\"alpha\",\r\n\r\nKEY_B,\"beta\",\r\nKEY_C,\"gamma\",\r\n", -1, L"alpha",
                    L"beta", L"gamma"},
        GrammarCase{"comma_in_text", "KEY_A,\"one, two\",\nKEY_B,\"a,,b\",\nKEY_C,\"x,,,y, z\",\n", -1,
                    L"one, two", L"a,b", L"x,y, z"},
        GrammarCase{"escapes",
                    "KEY_A,\"say \\\"hi\\\" it\\'s\",\nKEY_B,\"l1\\nl2\\tt\\rr\\\\\",\nKEY_C,\"C:\\dir\\x\\\",\n", -1,
                    L"say \"hi\" it's", L"l1\nl2\tt\rr\\", L"C://dir//x//"},
        GrammarCase{"blanks_before_quote_and_trailing_junk",
                    "KEY_A,   \"alpha\", ignored\nKEY_B,\t\"beta\",,\"x\",\nKEY_C,\"gamma\",\n", -1, L"alpha",
                    L"beta", L"gamma"},
        GrammarCase{"leading_commas", ",,KEY_A,\"alpha\",\nKEY_B,\"beta\",\nKEY_C,\"gamma\",\n", -1, L"alpha",
                    L"beta", L"gamma"},
        GrammarCase{"duplicate_last_wins", "KEY_A,\"first\",\nKEY_B,\"beta\",\nKEY_A,\"second\",\nKEY_C,\"gamma\",\n",
                    -1, L"second", L"beta", L"gamma"},
        GrammarCase{"last_line_without_comma_or_newline", "KEY_A,\"alpha\",\nKEY_B,\"beta\",\nKEY_C,\"gamma\"", -1,
                    L"alpha", L"beta", L"gamma"},
        GrammarCase{"empty_text", "KEY_A,\"\",\nKEY_B,\"beta\",\nKEY_C,\"gamma\",\n", -1, L"", L"beta", L"gamma"},
        GrammarCase{"utf8_text", "KEY_A,\"45 \xC2\xB0" "C\",\nKEY_B,\"\xE2\x82\xAC\",\nKEY_C,\"\xF0\x9F\x92\xBE\",\n",
                    -1, L"45 \u00B0C", L"\u20AC", L"\U0001F4BE"},
        // Failures: the line number of the bad line; texts read before it stay.
        GrammarCase{"no_comma_after_quote_mid_file", "KEY_A,\"alpha\",\nKEY_B,\"beta\"\nKEY_C,\"gamma\",\n", 2,
                    L"alpha", L"<null>", L"<null>"},
        GrammarCase{"unknown_key", "KEY_A,\"alpha\",\nKEY_X,\"x\",\nKEY_C,\"gamma\",\n", 2, L"alpha", L"<null>",
                    L"<null>"},
        GrammarCase{"key_case_matters", "key_a,\"alpha\",\n", 1, L"<null>", L"<null>", L"<null>"},
        GrammarCase{"line_of_blanks", "KEY_A,\"alpha\",\n   \nKEY_B,\"beta\",\n", 2, L"alpha", L"<null>", L"<null>"},
        GrammarCase{"key_without_text", "KEY_A,\"alpha\",\nKEY_B,\nKEY_C,\"gamma\",\n", 2, L"alpha", L"<null>",
                    L"<null>"},
        GrammarCase{"text_without_quotes", "KEY_A,alpha,\n", 1, L"<null>", L"<null>", L"<null>"},
        GrammarCase{"unterminated_quote", "KEY_A,\"alpha,\nKEY_B,\"beta\",\n", 1, L"<null>", L"<null>", L"<null>"},
        GrammarCase{"quote_at_piece_end_closes", "KEY_A,\"a \\\"b\\\", c\",\nKEY_B,\"beta\",\nKEY_C,\"gamma\",\n", -1,
                    L"a \"b//", L"beta", L"gamma"},
        GrammarCase{"only_commas", "KEY_A,\"alpha\",\n,,,", 2, L"alpha", L"<null>", L"<null>"},
        GrammarCase{"missing_key_counts_lines", "# c\nKEY_A,\"alpha\",\n\nKEY_C,\"gamma\",\n", 4, L"alpha",
                    L"<null>", L"gamma"},
        GrammarCase{"empty_file", "", 0, L"<null>", L"<null>", L"<null>"}),
    [](const ::testing::TestParamInfo<GrammarCase>& info) { return std::string(info.param.name); });

// When every line parses but a key has no text, the result is the number of lines read (2 here),
// and the message names the absent key.
TEST(Localization, MissingKeyErrorNamesTheKey) {
  common::Localization loc(3, kKeys, 0);
  std::string path = WriteBytes("missing", Utf8Bom("KEY_A,\"alpha\",\nKEY_C,\"gamma\",\n"));
  EXPECT_EQ(loc.Load(path), 2);
  EXPECT_STREQ(loc.GetLastErrorText(), L"String Name KEY_B has not been defined.");
  std::remove(path.c_str());
}

// An unknown name stops loading on its own line, here 2, and the message quotes the name.
TEST(Localization, UnknownKeyErrorNamesTheKey) {
  common::Localization loc(3, kKeys, 0);
  std::string path = WriteBytes("unknown", Utf8Bom("KEY_A,\"alpha\",\nKEY_Q,\"x\",\n"));
  EXPECT_EQ(loc.Load(path), 2);
  EXPECT_STREQ(loc.GetLastErrorText(), L"Unable to locate String Index for KEY_Q.");
  std::remove(path.c_str());
}

TEST(Localization, MissingFileGivesZeroAndNamesThePath) {
  common::Localization loc(3, kKeys, 0);
  std::string path = TempPath("does_not_exist.txt");
  // A path that cannot be opened gives 0, not a line number, and leaves every string unset.
  EXPECT_EQ(loc.Load(path), 0);
  std::wstring expected = L"Failed to open " + common::FromUtf8(path) +
                          L" file at the specified path.\nPlease check the file exists or reinstall the software.";
  EXPECT_EQ(loc.GetLastErrorText(), expected);
  EXPECT_EQ(loc.GetString(0), nullptr);
}

// Something else in the string file's place is refused at once, with a
// message that says what it is.
TEST(Localization, NoRegularFileGivesZeroAtOnce) {
  const std::string folder = TempPath("odd");
  std::filesystem::create_directories(folder);
  // The expected message for the big file names the bound, so it matches only if Load reads the
  // string file with a limit of 4u << 20, which is 4194304 bytes.
  for (const auto& k : testutil::MakeOddFiles(folder, 4u << 20)) {
    common::Localization loc(3, kKeys, 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(loc.Load(k.path), 0) << k.path;
    // A FIFO without a writer or /dev/zero would hang a reader, so finishing within a second shows
    // Load refuses each one before reading.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << k.path;
    const std::wstring text = loc.GetLastErrorText();
    // The message must begin with this text; rfind at position 0 is a starts-with check.
    EXPECT_EQ(text.rfind(common::FromUtf8("Failed to read " + k.path + ": the file " + k.says), 0), 0u)
        << common::ToUtf8(text);
    EXPECT_EQ(loc.GetString(0), nullptr);
  }
  std::filesystem::remove_all(folder);
}

TEST(Localization, NoKeyTableGivesZero) {
  // A null key table is refused before parsing, with 0 and its own message.
  common::Localization loc(3, nullptr, 0);
  std::string path = WriteBytes("nomap", Utf8Bom(kComplete));
  EXPECT_EQ(loc.Load(path), 0);
  EXPECT_STREQ(loc.GetLastErrorText(), L"String Map Not Assigned");
  EXPECT_EQ(loc.GetString(0), nullptr);
  std::remove(path.c_str());
}

// The same three texts must load from UTF-16 with or without its mark, and from UTF-8 with its
// mark. The last text lies outside the Basic Multilingual Plane, so the UTF-16 files hold it as a
// surrogate pair.
TEST(Localization, EncodingsByByteOrderMark) {
  std::wstring body = L"KEY_A,\"\u00E4lpha\",\r\nKEY_B,\"b\u00EAta\",\r\nKEY_C,\"\U0001F4BE\",\r\n";
  struct {
    const char* name;
    std::string bytes;
  } files[] = {{"utf16_bom", Utf16Bom(body)},
               {"utf16_no_bom", common::ToUtf16Le(body)},
               {"utf8_bom", Utf8Bom(common::ToUtf8(body))}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    common::Localization loc(3, kKeys, 0);
    std::string path = WriteBytes(f.name, f.bytes);
    EXPECT_EQ(loc.Load(path), -1) << loc.GetLastErrorText();
    EXPECT_EQ(Text(loc, 0), L"\u00E4lpha");
    EXPECT_EQ(Text(loc, 1), L"b\u00EAta");
    EXPECT_EQ(Text(loc, 2), L"\U0001F4BE");
    std::remove(path.c_str());
  }
}

// Without a mark the bytes are decoded as UTF-16, so pairs of ASCII bytes turn into unrelated
// characters, some line fails, and no text is set.
TEST(Localization, Utf8WithoutMarkIsReadAsUtf16AndFails) {
  common::Localization loc(3, kKeys, 0);
  std::string path = WriteBytes("utf8_no_bom", kComplete);
  int result = loc.Load(path);
  EXPECT_GT(result, 0);
  EXPECT_EQ(loc.GetString(0), nullptr);
  std::remove(path.c_str());
}

TEST(Localization, LongLinesAreCutInto1023CharacterPieces) {
  // An entry of exactly 1023 characters before its line feed loads; the
  // line feed then forms an empty piece of its own.
  std::string fill(1023 - std::string("KEY_A,\"\",").size(), 'x');
  // "KEY_A,\"\"," is 9 characters, so fill is 1014 x characters and the line is 7 + 1014 + 2 =
  // 1023 characters before its line feed.
  std::string exact = "KEY_A,\"" + fill + "\",\n";
  std::string body = exact + "KEY_B,\"beta\",\nKEY_C,\"gamma\",\n";
  {
    common::Localization loc(3, kKeys, 0);
    std::string path = WriteBytes("exact", Utf8Bom(body));
    EXPECT_EQ(loc.Load(path), -1) << loc.GetLastErrorText();
    EXPECT_EQ(Text(loc, 0), common::FromUtf8(fill));
    std::remove(path.c_str());
  }
  // Two characters more: the first piece ends inside the text and fails.
  {
    common::Localization loc(3, kKeys, 0);
    std::string path = WriteBytes("over", Utf8Bom("KEY_A,\"" + fill + "yz\",\n" + "KEY_B,\"beta\",\n"));
    EXPECT_EQ(loc.Load(path), 1);
    EXPECT_EQ(loc.GetString(0), nullptr);
    std::remove(path.c_str());
  }
  // A 5000-character comment is five pieces; only the first starts with '#'.
  {
    common::Localization loc(3, kKeys, 0);
    std::string path = WriteBytes("long_comment", Utf8Bom("#" + std::string(4999, 'c') + "\n" + kComplete));
    EXPECT_EQ(loc.Load(path), 2);
    std::remove(path.c_str());
  }
}

TEST(Localization, GarbageNeverCrashes) {
  // A fixed seed makes the 200 random files the same on every run, so a failure can be repeated.
  std::mt19937 rng(1234);
  for (int round = 0; round < 200; ++round) {
    std::string bytes(rng() % 4096, '\0');
    for (char& ch : bytes) ch = static_cast<char>(rng());
    // Rounds cycle through no mark, the UTF-8 mark and the UTF-16 mark, so every decoder sees
    // random input.
    if (round % 3 == 1) bytes = Utf8Bom(bytes);
    if (round % 3 == 2) bytes = "\xFF\xFE" + bytes;
    common::Localization loc(3, kKeys, 0);
    std::string path = WriteBytes("garbage", bytes);
    int result = loc.Load(path);
    // Any result from -1 upward is accepted; the test only requires that Load and the lookups
    // below return without crashing.
    EXPECT_GE(result, -1);
    // Indices -1 and 3 are out of range for three keys and must be refused rather than read.
    for (int i = -1; i <= 3; ++i) loc.GetString(i);
    std::remove(path.c_str());
  }
}

TEST(Localization, NulInsideALineEndsIt) {
  common::Localization loc(3, kKeys, 0);
  std::string body = std::string("KEY_A,\"al\"") + '\0' + "junk\",\nKEY_B,\"beta\",\nKEY_C,\"gamma\",\n";
  std::string path = WriteBytes("nul", Utf8Bom(body));
  // The line is a C string: it ends at the NUL, right after the quote.
  EXPECT_EQ(loc.Load(path), -1) << loc.GetLastErrorText();
  EXPECT_EQ(Text(loc, 0), L"al");
  std::remove(path.c_str());
}

TEST(Localization, LookupErrors) {
  common::Localization loc(3, kKeys, 0);
  // Before any load, an in-range lookup reports its index and key name as not initialized.
  EXPECT_EQ(loc.GetString(0), nullptr);
  EXPECT_STREQ(loc.GetLastErrorText(), L"Error: String 0 [KEY_A] not initialized.");
  EXPECT_EQ(loc.GetString(3), nullptr);
  EXPECT_STREQ(loc.GetLastErrorText(), L"Error: Array index out of bounds: 3");
  EXPECT_EQ(loc.GetString(-1), nullptr);
  EXPECT_STREQ(loc.GetLastErrorText(), L"Error: Array index out of bounds: -1");

  std::string path = WriteBytes("lookup", Utf8Bom(kComplete));
  ASSERT_EQ(loc.Load(path), -1);
  ASSERT_NE(loc.GetString(1), nullptr);
  EXPECT_STREQ(loc.GetLastErrorText(), L"");  // a good lookup clears it
  std::remove(path.c_str());
}

TEST(Localization, CopyStringCutsAndTerminates) {
  common::Localization loc(3, kKeys, 0);
  std::string path = WriteBytes("copy", Utf8Bom("KEY_A,\"0123456789abcdefghij\",\nKEY_B,\"b\",\nKEY_C,\"c\",\n"));
  ASSERT_EQ(loc.Load(path), -1);
  wchar_t buf[16];
  // A 16-slot buffer receives 15 characters, and the last slot holds the terminator.
  EXPECT_EQ(loc.CopyString(0, buf, 16), buf);
  EXPECT_STREQ(buf, L"0123456789abcde");
  wchar_t one[1] = {L'x'};
  // A one-slot buffer receives only the terminator.
  EXPECT_EQ(loc.CopyString(0, one, 1), one);
  EXPECT_EQ(one[0], L'\0');
  wchar_t bad[8] = L"stale";
  // An out-of-range index returns null and still empties the buffer.
  EXPECT_EQ(loc.CopyString(7, bad, 8), nullptr);
  EXPECT_STREQ(bad, L"");
  std::remove(path.c_str());
}

TEST(Localization, ReloadReplacesAllTexts) {
  common::Localization loc(3, kKeys, 0);
  std::string first = WriteBytes("first", Utf8Bom(kComplete));
  std::string second = WriteBytes("second", Utf8Bom("KEY_B,\"new beta\",\n"));
  ASSERT_EQ(loc.Load(first), -1);
  // The second file has only KEY_B, so its result is its one line read. KEY_A is unset afterwards,
  // which shows that a load first drops every earlier text.
  EXPECT_EQ(loc.Load(second), 1);
  EXPECT_EQ(loc.GetString(0), nullptr);
  EXPECT_EQ(Text(loc, 1), L"new beta");
  std::remove(first.c_str());
  std::remove(second.c_str());
}

// Records each message passed to the sink, in order, as a text and title pair.
std::vector<std::pair<std::wstring, std::wstring>> g_shown;
void RecordMessage(const wchar_t* text, const wchar_t* title) { g_shown.emplace_back(text, title); }

TEST(Localization, ShowMessagesMarksTextsAndReportsFailures) {
  g_shown.clear();
  common::SetMessageSink(RecordMessage);
  // With 1, each loaded text gets a trailing # and a failed load passes its message to the sink.
  common::Localization loc(3, kKeys, 1);
  std::string path = WriteBytes("marked", Utf8Bom("KEY_A,\"alpha\",\nKEY_C,\"gamma\",\n"));
  EXPECT_EQ(loc.Load(path), 2);
  EXPECT_EQ(Text(loc, 0), L"alpha#");
  ASSERT_EQ(g_shown.size(), 1u);
  EXPECT_EQ(g_shown[0].first, L"String Name KEY_B has not been defined.");
  EXPECT_EQ(g_shown[0].second, L"Error: String localization file parsing error.");

  // The shipped users pass 0: nothing is shown and nothing is appended.
  g_shown.clear();
  common::Localization quiet(3, kKeys, 0);
  EXPECT_EQ(quiet.Load(path), 2);
  EXPECT_EQ(Text(quiet, 0), L"alpha");
  EXPECT_TRUE(g_shown.empty());
  // Resetting the sink keeps later tests from writing into g_shown.
  common::SetMessageSink(nullptr);
  std::remove(path.c_str());
}

TEST(Localization, SeveralMissingKeysReportTheFirstOnce) {
  g_shown.clear();
  common::SetMessageSink(RecordMessage);
  common::Localization loc(3, kKeys, 1);
  // KEY_A and KEY_B are both missing, yet only the first by index is named and only one message is
  // shown.
  std::string path = WriteBytes("two_missing", Utf8Bom("# only one\nKEY_C,\"gamma\",\n"));
  EXPECT_EQ(loc.Load(path), 2);
  EXPECT_STREQ(loc.GetLastErrorText(), L"String Name KEY_A has not been defined.");
  EXPECT_EQ(g_shown.size(), 1u);
  common::SetMessageSink(nullptr);
  std::remove(path.c_str());
}

TEST(Localization, UnescapeText) {
  // A backslash before a character that is not an escape becomes two slashes, and the character is
  // kept.
  EXPECT_EQ(common::UnescapeText(L"a\\qb"), L"a//qb");
  // A backslash at the very end also becomes two slashes.
  EXPECT_EQ(common::UnescapeText(L"end\\"), L"end//");
  // An escaped backslash followed by an escaped quote gives one backslash and one quote.
  EXPECT_EQ(common::UnescapeText(L"\\\\\\\""), L"\\\"");
}

}  // namespace
