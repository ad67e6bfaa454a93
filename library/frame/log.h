// The library debug log. Every part of the library writes through these;
// nothing is formatted while logging is off.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace hwscope {

bool LoggingOn();
// Writes one finished message through the single writer (prefix, time, date).
void LogMessage(const std::string& messageUtf8);
// printf-style: formats (narrow format, UTF-8 strings for %s) and writes the
// line when logging is on.
void Logf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// As Logf, with `.  GetLastError() = %d, "%s"` appended for `error`.
void LogfError(std::uint32_t error, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The system's message for an error code, or "Error: could not format descripton (%d)".
std::string SystemErrorText(std::uint32_t code);

// The lines of one stretch of work (one device's acquisition, one volume's
// mapping), kept together. While it is a thread's sink (ScopedLogSink), the
// lines that thread logs are finished (time prefix and all) into the buffer
// instead of the file; Flush writes them through the writer in one go, so
// that workers running side by side still leave each device's lines in one
// block. A worker may log into its buffer while another thread flushes it.
class LogBuffer {
 public:
  LogBuffer() = default;
  LogBuffer(const LogBuffer&) = delete;
  LogBuffer& operator=(const LogBuffer&) = delete;

  // Writes the lines held so far. With `detach`, lines that arrive later
  // (from a worker left behind) go straight to the writer.
  void Flush(bool detach);
  // Takes one finished line (used by the writer).
  void Add(std::string line);

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
  bool detached_ = false;
};

// Makes `buffer` the sink of the calling thread's lines while it lives
// (nullptr: the file again).
class ScopedLogSink {
 public:
  explicit ScopedLogSink(LogBuffer* buffer);
  ~ScopedLogSink();
  ScopedLogSink(const ScopedLogSink&) = delete;
  ScopedLogSink& operator=(const ScopedLogSink&) = delete;

 private:
  LogBuffer* previous_;
};

// Wide <-> UTF-8 helpers for log arguments.
std::string Utf8(const std::wstring& text);
std::string Utf8(const wchar_t* text);

}  // namespace hwscope
