// The library debug log: one writer for every line, UTF-16LE file opened per
// line (or a caller's stream), elapsed-seconds prefix, busy flag for
// concurrent writers, and the last-error text it sets on open failures.
#include "frame/log.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <filesystem>
#include <mutex>
#include <thread>

#include "common/text.h"
#include "frame/log_control.h"
#include "frame/version.h"
#include "platform/platform.h"
#include "strings/string_table.h"

namespace hwscope {
namespace {

// Path capacity including the terminator: Bounded keeps at most 259 characters.
constexpr std::size_t kLogPathChars = 260;
// The same kind of bound for the last-error text; CopyLastErrorText also compares caller buffers
// against it.
constexpr std::size_t kLastErrorChars = 1024;
constexpr const char* kLogFileName = "HwscopeLog.txt";

struct LogSettings {
  std::atomic<bool> on{false};
  std::atomic<std::FILE*> external{nullptr};
  std::atomic<std::uint32_t> startTick{0};
  std::atomic<bool> busy{false};
  std::mutex textMutex;  // guards path and lastError
  // Used until SetLogFilePath or StartLogging stores another path; StartLogging stores the file it
  // finally tried.
  std::wstring path = L"HwscopeSmartDebug.log";
  std::wstring lastError;
};

LogSettings& Settings() {
  static LogSettings settings;
  return settings;
}

std::wstring Bounded(const std::wstring& text, std::size_t chars) {
  // Keeps texts shorter than chars whole and cuts longer ones to chars - 1; with chars 260, both a
  // 260- and a 300-character path become 259 characters.
  return text.size() < chars ? text : text.substr(0, chars - 1);
}

void SetLastErrorText(const std::wstring& text) {
  std::lock_guard<std::mutex> lock(Settings().textMutex);
  Settings().lastError = Bounded(text, kLastErrorChars);
}

void StorePath(const std::wstring& path) {
  std::lock_guard<std::mutex> lock(Settings().textMutex);
  Settings().path = Bounded(path, kLogPathChars);
}

std::string NarrowPath(const std::wstring& path) { return common::ToUtf8(path); }

// Opens the file the way the log does; a file that is empty after opening is
// new and gets the UTF-16LE byte-order mark first.
std::FILE* OpenUtf16(const std::wstring& path, bool truncate) {
  std::FILE* f = std::fopen(NarrowPath(path).c_str(), truncate ? "wb" : "ab");
  if (f == nullptr) return nullptr;
  // Append mode starts at the end, so an existing file keeps its content and gets no second
  // byte-order mark; with "wb" the file is always empty and always gets one.
  if (std::fseek(f, 0, SEEK_END) == 0 && std::ftell(f) == 0) {
    static const unsigned char kBom[2] = {0xFF, 0xFE};
    std::fwrite(kBom, 1, sizeof kBom, f);
  }
  return f;
}

bool IsExistingFile(const std::wstring& path) {
  std::error_code ec;
  const std::filesystem::path p(NarrowPath(path));
  // A directory is not an existing file, so StartLogging treats such a path as a folder and adds
  // the log file name.
  if (std::filesystem::is_directory(p, ec)) return false;
  std::FILE* f = std::fopen(p.c_str(), "rb");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

std::wstring JoinLogFileName(const std::wstring& folder) {
  return folder + L"/" + common::FromUtf8(kLogFileName);
}

// The folder used when the requested one cannot take the log file: the
// temporary folder ($TMPDIR, else /tmp).
std::wstring FallbackFolder() {
  const char* tmp = std::getenv("TMPDIR");
  // Trailing slashes are removed below so the joined path has a single '/'; a bare "/" is kept as
  // it is.
  std::string text = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return common::FromUtf8(text);
}

std::string TimeAndDate() {
  const std::time_t now = platform::Current().Now();
  std::tm local{};
  localtime_r(&now, &local);
  char time[16] = {};
  char date[32] = {};
  std::strftime(time, sizeof time, "%H:%M:%S", &local);
  std::strftime(date, sizeof date, "%d-%b-%Y", &local);
  return std::string(time) + " " + date;
}

// The calling thread's line buffer, installed and restored by ScopedLogSink; null means lines go
// straight to the writer.
thread_local LogBuffer* t_sink = nullptr;

// The line as the log shows it: elapsed seconds, the library's tag, the
// message and a line end. Finished when the event happens, so that buffered
// lines keep their own time.
std::string FinishLine(const std::string& message) {
  // Unsigned subtraction gives the right difference even if the tick count wrapped since
  // StartLogging. Example: 1234 ms elapsed gives the prefix "1.234s - Hwscope: ".
  const std::uint32_t elapsed = platform::Current().TickCount() - Settings().startTick.load();
  char prefix[64];
  std::snprintf(prefix, sizeof prefix, "%0.3fs - Hwscope: ", elapsed / 1000.0);
  std::string line = prefix + message;
  if (line.empty() || line.back() != '\n') line += '\n';
  return line;
}

// Writes finished lines through the single writer, in one turn of the busy
// flag and one opening of the file.
void WriteLines(const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  // Each write starts by clearing the last error, so the text only describes the latest failed
  // open.
  ClearLastErrorText();
  LogSettings& s = Settings();
  // Checked again because a buffered line can be flushed after StopLogging; such lines are
  // dropped.
  if (!s.on.load()) return;
  while (s.busy.exchange(true)) std::this_thread::sleep_for(std::chrono::milliseconds(100));

  // The busy flag, spun on above with 100 ms sleeps, keeps writers from interleaving their lines
  // in the file or stream.
  if (std::FILE* external = s.external.load()) {
    // A caller's stream is 8-bit text: the lines go in as UTF-8.
    for (const std::string& line : lines) std::fwrite(line.data(), 1, line.size(), external);
    std::fflush(external);
    s.busy.store(false);
    return;
  }
  const std::wstring path = LogFilePath();
  std::FILE* f = OpenUtf16(path, false);
  if (f == nullptr) {
    // The busy flag is released before the error text is stored, so other writers do not wait
    // while it takes its mutex.
    s.busy.store(false);
    SetLastErrorText(strings::TextCopy(strings::HW_IDS_OPEN_FAIL) + L": " + path);
    return;
  }
  for (const std::string& line : lines) {
    // Lines stay UTF-8 up to here and are converted to UTF-16LE only for the file.
    const std::string bytes = common::ToUtf16Le(common::FromUtf8(line));
    std::fwrite(bytes.data(), 1, bytes.size(), f);
  }
  // Flushed and synced so that each batch reaches the disk before the file is closed.
  std::fflush(f);
  ::fsync(fileno(f));
  std::fclose(f);
  s.busy.store(false);
}

// Writes one message through the single writer, or into the thread's sink.
void WriteLine(const std::string& message) {
  if (!Settings().on.load()) {
    ClearLastErrorText();
    return;
  }
  std::string line = FinishLine(message);
  // A thread with a sink collects lines for a later Flush instead of writing them now; their time
  // is already fixed by FinishLine.
  if (t_sink != nullptr) {
    t_sink->Add(std::move(line));
    return;
  }
  WriteLines({std::move(line)});
}

std::string VFormat(const char* format, std::va_list args) {
  std::va_list copy;
  // vsnprintf consumes a va_list, so the first pass uses a copy and the second pass can still use
  // args.
  va_copy(copy, args);
  char small[512];
  const int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return std::string();
  // Messages under 512 bytes come from the stack buffer; longer ones are formatted again into a
  // string of exactly n characters plus the terminator, which is then cut off.
  if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, n);
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace

bool LoggingOn() { return Settings().on.load(); }

void LogMessage(const std::string& messageUtf8) {
  if (!LoggingOn()) {
    ClearLastErrorText();
    return;
  }
  WriteLine("HwscopeDll: " + TimeAndDate() + " - " + messageUtf8);
}

void Logf(const char* format, ...) {
  // Returns before formatting when logging is off, so the arguments are never read.
  if (!LoggingOn()) return;
  std::va_list args;
  va_start(args, format);
  std::string message = VFormat(format, args);
  va_end(args);
  LogMessage(message);
}

void LogfError(std::uint32_t error, const char* format, ...) {
  if (!LoggingOn()) return;
  std::va_list args;
  va_start(args, format);
  std::string message = VFormat(format, args);
  va_end(args);
  char tail[64];
  // The error number and its system text, in quotes, follow the formatted message.
  std::snprintf(tail, sizeof tail, ".  GetLastError() = %d, \"", static_cast<int>(error));
  LogMessage(message + tail + SystemErrorText(error) + "\"");
}

std::string SystemErrorText(std::uint32_t code) {
  std::wstring text = platform::Current().ErrorText(code);
  // When the platform has no text for the code, a fixed message carrying the number is used
  // instead.
  if (!text.empty()) return Utf8(Bounded(text, kLastErrorChars));
  char fallback[80];
  std::snprintf(fallback, sizeof fallback, "Error: could not format descripton (%d)",
                static_cast<int>(code));
  return fallback;
}

std::string Utf8(const std::wstring& text) { return common::ToUtf8(text); }
std::string Utf8(const wchar_t* text) { return text ? common::ToUtf8(text) : std::string(); }

void LogBuffer::Add(std::string line) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Before detaching, lines wait in the buffer; after Flush(true) each one is written at once,
  // outside the lock.
  if (!detached_) {
    lines_.push_back(std::move(line));
    return;
  }
  lock.unlock();
  WriteLines({std::move(line)});
}

void LogBuffer::Flush(bool detach) {
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Lines are taken under the lock but written after it is released, so Add on other threads is
    // not held during file I/O; detaching in the same step means no later line can be left behind
    // in the buffer.
    lines.swap(lines_);
    if (detach) detached_ = true;
  }
  WriteLines(lines);
}

// Saves the thread's earlier sink so that nested scopes restore it in order.
ScopedLogSink::ScopedLogSink(LogBuffer* buffer) : previous_(t_sink) { t_sink = buffer; }
ScopedLogSink::~ScopedLogSink() { t_sink = previous_; }

// ---- control --------------------------------------------------------------

void ClearLastErrorText() {
  std::lock_guard<std::mutex> lock(Settings().textMutex);
  Settings().lastError.clear();
}

std::wstring LastErrorText() {
  std::lock_guard<std::mutex> lock(Settings().textMutex);
  return Settings().lastError;
}

int CopyLastErrorText(wchar_t* buf, unsigned bufLen) {
  // Returns 1 in every case. Buffers shorter than kLastErrorChars get at most bufLen - 1
  // characters; larger ones take the whole stored text, which Bounded keeps under that size.
  if (buf == nullptr || bufLen < 1) return 1;
  buf[0] = L'\0';
  const std::wstring text = LastErrorText();
  if (bufLen < kLastErrorChars) {
    std::wcsncpy(buf, text.c_str(), bufLen - 1);
    buf[bufLen - 1] = L'\0';
  } else {
    std::wcscpy(buf, text.c_str());
  }
  return 1;
}

void SetLogFilePath(const wchar_t* path) {
  // A null or empty path leaves the stored one unchanged.
  if (path != nullptr && *path != L'\0') StorePath(path);
}

std::wstring LogFilePath() {
  std::lock_guard<std::mutex> lock(Settings().textMutex);
  return Settings().path;
}

int StartLogging(const wchar_t* path) {
  LogSettings& s = Settings();
  ClearLastErrorText();
  s.startTick.store(platform::Current().TickCount());
  if (path != nullptr) StorePath(path);

  std::wstring target = LogFilePath();
  bool truncate = false;
  // A path that is not an existing file is taken as a folder: "/var/log/hw" becomes
  // "/var/log/hw/HwscopeLog.txt", opened fresh, while an existing file is appended to.
  if (!IsExistingFile(target)) {
    target = JoinLogFileName(target);
    truncate = true;
  }
  std::FILE* f = OpenUtf16(target, truncate);
  if (f == nullptr) {
    // If that cannot be opened, the same file name is tried in the temporary folder, with the same
    // truncation choice.
    target = JoinLogFileName(FallbackFolder());
    f = OpenUtf16(target, truncate);
  }
  // Stored even when both opens failed, so LogFilePath reports the last target tried.
  StorePath(target);
  if (f == nullptr) {
    SetLastErrorText(strings::TextCopy(strings::HW_IDS_CREATE_FAIL) + L": " + target);
    return 0;
  }
  // The file is closed at once; every later write opens and closes it again.
  std::fclose(f);
  s.on.store(true);
  // The first line of each logging session is the version text.
  LogMessage(VersionText());
  return 1;
}

int StartLoggingExisting(std::FILE* stream) {
  LogSettings& s = Settings();
  ClearLastErrorText();
  // In WriteLines a caller's stream takes precedence over the file path until StopLogging clears
  // it, which it does without closing it.
  s.external.store(stream);
  s.startTick.store(platform::Current().TickCount());
  s.on.store(true);
  LogMessage(VersionText());
  return 1;
}

int StopLogging() {
  ClearLastErrorText();
  // Lines still held in sinks are dropped if they are flushed after this, since WriteLines checks
  // the flag.
  Settings().on.store(false);
  Settings().external.store(nullptr);
  return 1;
}

}  // namespace hwscope
