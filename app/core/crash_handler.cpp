/*
 * Writes a post-mortem dump when the process dies of one of five fatal signals, tells the user,
 * then ends the process with the signal's default action. InstallCrashHandler converts every text
 * the handler needs into fixed char arrays in g_setup and records the UTC offset, so OnCrash needs
 * no allocation, locale or stdio. OnCrash builds the dump name and time with the bounded Text
 * builder and writes the header, backtrace and /proc/self/maps through WriteDump. It then fills a
 * notice template, and ShowNotice sends it to standard error, the debug log and, with a display, a
 * separate notice program.
 */
#include "core/crash_handler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/text.h"
#include "core/app_state.h"
#include "core/debug_log.h"
#include "core/texts.h"

extern char** environ;

namespace appcore {
namespace {

constexpr size_t kPathSize = 1024;
constexpr size_t kTextSize = 3072;
// The signals InstallCrashHandler hooks; SignalName has a name for each of these and "?" for
// anything else.
constexpr int kSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

// Everything the handler needs, prepared at install time.
struct CrashSetup {
  char directory[kPathSize];
  char logPath[kPathSize];
  // Localized templates that FillTemplate fills with the dump path for %s and the errno for a
  // numeric conversion.
  char noticeTemplate[kTextSize];
  char failedTemplate[kTextSize];
  char title[512];
  // Program ShowNotice starts to show the notice; an empty path means no program is started.
  char noticeProgram[kPathSize];
  bool debugMode;
  // True when DISPLAY or WAYLAND_DISPLAY was set and non-empty at install time.
  bool display;
  long utcOffset;  // seconds east of UTC
};
CrashSetup g_setup;
// Set on entry to OnCrash; a second crash while it is set goes straight to EndWithSignal instead
// of running the handler again.
volatile sig_atomic_t g_inHandler = 0;
// Alternate stack for the handler, so a SIGSEGV caused by stack exhaustion still has room to run
// OnCrash.
char g_altStack[64 * 1024];

// Small bounded text builder for the handler (no allocation, no stdio).
struct Text {
  char* buf;
  size_t size;
  size_t len = 0;
  // Output is cut at size-1 characters and stays NUL-terminated after every call, so size must be
  // at least 1.
  Text(char* b, size_t s) : buf(b), size(s) { buf[0] = '\0'; }
  void Add(const char* s) {
    while (s && *s && len + 1 < size) buf[len++] = *s++;
    buf[len] = '\0';
  }
  void AddChar(char c) {
    if (len + 1 < size) buf[len++] = c;
    buf[len] = '\0';
  }
  // Digits are produced least significant first, padded with zeros up to width, then emitted in
  // reverse: 7 with width 2 gives "07", and 255 in base 16 gives "ff".
  void AddUnsigned(unsigned long long v, int base = 10, int width = 0) {
    char digits[32];
    int n = 0;
    do {
      int d = static_cast<int>(v % static_cast<unsigned>(base));
      digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
      v /= static_cast<unsigned>(base);
    } while (v != 0 && n < 32);
    while (n < width && n < 32) digits[n++] = '0';
    while (n > 0) AddChar(digits[--n]);
  }
  void AddSigned(long long v) {
    if (v < 0) {
      AddChar('-');
      // Computing -(v+1)+1 avoids negating the most negative value, which would overflow: -5
      // becomes 4, then 5.
      AddUnsigned(static_cast<unsigned long long>(-(v + 1)) + 1);
    } else {
      AddUnsigned(static_cast<unsigned long long>(v));
    }
  }
};

// Fills a template: each %s takes the next text, each numeric conversion
// the number; %% is a percent sign.
void FillTemplate(Text& out, const char* format, const char* text, long long number) {
  // Only the first %s receives text and later ones add nothing. Flags, width, precision and length
  // letters are skipped, so "Cannot write %s (%d)" gives the path followed by the number in
  // decimal.
  bool textUsed = false;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      out.AddChar(*p);
      continue;
    }
    const char* q = p + 1;
    if (*q == '%') {
      out.AddChar('%');
      p = q;
      continue;
    }
    while (*q && std::strchr("-+ #0123456789.hlLqjzt", *q)) ++q;
    if (*q == 's' || *q == 'S') {
      out.Add(textUsed ? "" : text);
      textUsed = true;
    } else if (*q && std::strchr("diuxXo", *q)) {
      out.AddSigned(number);
    } else {
      // For an unknown conversion the % is copied and p stays put, so the characters after it are
      // copied as plain text.
      out.AddChar('%');
      continue;
    }
    p = q;
  }
}

// Writes until everything is out and retries calls interrupted by a signal; a zero or failing
// write drops the rest, since the handler has nowhere to report it.
void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}
void WriteText(int fd, const Text& t) { WriteAll(fd, t.buf, t.len); }

// UTF-8 text as UTF-16LE, as the debug log holds it (a bad byte becomes
// U+FFFD); no allocation, for the signal handler.
void WriteUtf16(int fd, const char* text, size_t size) {
  unsigned char out[256];
  size_t used = 0;
  // Each UTF-16 unit goes out as two bytes, low byte first; the 256-byte buffer is flushed when
  // the next unit would not fit.
  auto put = [&](unsigned unit) {
    if (used + 2 > sizeof out) {
      WriteAll(fd, reinterpret_cast<const char*>(out), used);
      used = 0;
    }
    out[used++] = static_cast<unsigned char>(unit);
    out[used++] = static_cast<unsigned char>(unit >> 8);
  };
  for (size_t i = 0; i < size;) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    // Sequence length from the lead byte: 0xxxxxxx gives 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4; a
    // continuation byte or any other lead gives 0.
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    unsigned c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    bool good = length != 0 && i + length <= size;
    for (size_t k = 1; good && k < length; ++k) {
      const unsigned char b = static_cast<unsigned char>(text[i + k]);
      good = (b & 0xC0) == 0x80;
      c = (c << 6) | (b & 0x3F);
    }
    // A bad lead, a truncated sequence or a missing continuation byte becomes one U+FFFD and only
    // the lead byte is consumed, so decoding picks up again at the next byte.
    if (!good) {
      put(0xFFFD);
      ++i;
      continue;
    }
    // Code points above U+FFFF are split into a surrogate pair: U+1F600 leaves 0xF600 after the
    // subtraction, which gives 0xD83D and 0xDE00.
    if (c >= 0x10000) {
      put(0xD800 + ((c - 0x10000) >> 10));
      put(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      put(c);
    }
    i += length;
  }
  WriteAll(fd, reinterpret_cast<const char*>(out), used);
}

// Civil date of a day count since 1970-01-01.
void CivilFromDays(long long z, int* y, int* m, int* d) {
  // Shifts the count so years start on March 1, which puts February and its leap day at the end of
  // each year; 146097 is the number of days in a 400-year cycle. For z = 0 the steps give era 4,
  // doe 135080, yoe 369, doy 306 and mp 10, so day 1, month 1 and year 1969 + 1 = 1970.
  z += 719468;
  // Floor division for negative counts, so a day before a cycle's start falls into the previous
  // cycle.
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long yy = yoe + era * 400;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int>(yy + (*m <= 2 ? 1 : 0));
}

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    default: return "?";
  }
}

void CopyText(char* dest, size_t size, const std::string& text) {
  // Copies at most size-1 bytes and always terminates the copy.
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(dest, text.data(), n);
  dest[n] = '\0';
}

// Produces <directory>/Spindlewatch-V3.5.1004-YYYYMMDD-HHMMSS-<pid>-<tid>.dmp. OnCrash and
// CrashDumpName both call it, so their names match.
void BuildName(Text& name, const char* directory, int year, int month, int day, int hour,
               int minute, int second, long pid, long tid) {
  name.Add(directory);
  name.Add("/Spindlewatch-V3.5.1004-");
  name.AddUnsigned(static_cast<unsigned>(year), 10, 4);
  name.AddUnsigned(static_cast<unsigned>(month), 10, 2);
  name.AddUnsigned(static_cast<unsigned>(day), 10, 2);
  name.AddChar('-');
  name.AddUnsigned(static_cast<unsigned>(hour), 10, 2);
  name.AddUnsigned(static_cast<unsigned>(minute), 10, 2);
  name.AddUnsigned(static_cast<unsigned>(second), 10, 2);
  name.AddChar('-');
  name.AddSigned(pid);
  name.AddChar('-');
  name.AddSigned(tid);
  name.Add(".dmp");
}

// The header goes through a 512-byte Text and is cut short if it is longer. Next comes the
// backtrace, which backtrace_symbols_fd writes straight to fd without malloc, then a copy of
// /proc/self/maps so the frame addresses can be matched to the loaded objects.
bool WriteDump(int fd, int sig, siginfo_t* info, long pid, long tid, const Text& when) {
  char buffer[512];
  Text t(buffer, sizeof buffer);
  t.Add("SPINDLEWATCH POST-MORTEM DUMP 1\nprogram: Spindlewatch V3.5 build 1004\ntime: ");
  t.Add(when.buf);
  t.Add("\npid: ");
  t.AddSigned(pid);
  t.Add("\ntid: ");
  t.AddSigned(tid);
  t.Add("\nsignal: ");
  t.AddSigned(sig);
  t.AddChar(' ');
  t.Add(SignalName(sig));
  t.Add("\ncode: ");
  t.AddSigned(info ? info->si_code : 0);
  t.Add("\naddress: 0x");
  t.AddUnsigned(reinterpret_cast<unsigned long long>(info ? info->si_addr : nullptr), 16);
  t.Add("\nbacktrace:\n");
  WriteText(fd, t);
  void* frames[64];
  int count = backtrace(frames, 64);
  backtrace_symbols_fd(frames, count, fd);
  WriteAll(fd, "maps:\n", 6);
  int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (maps >= 0) {
    char chunk[4096];
    ssize_t n;
    while ((n = read(maps, chunk, sizeof chunk)) > 0) WriteAll(fd, chunk, static_cast<size_t>(n));
    close(maps);
  }
  WriteAll(fd, "end\n", 4);
  // The dump counts as written when fsync succeeds, or when fsync fails with EINVAL because the
  // file cannot be synced. On any other failure errno is left for OnCrash to report.
  return fsync(fd) == 0 || errno == EINVAL;
}

void ShowNotice(const Text& notice) {
  WriteText(2, notice);
  WriteAll(2, "\n", 1);
  if (g_setup.debugMode) {
    int log = open(g_setup.logPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (log >= 0) {
      // An empty log (end offset 0) first gets the UTF-16LE byte-order mark, the same as
      // WriteDebugLog, which writes to the same file.
      if (lseek(log, 0, SEEK_END) == 0) WriteAll(log, "\xFF\xFE", 2);
      WriteUtf16(log, "Spindlewatch: crash - ", 22);
      WriteUtf16(log, notice.buf, notice.len);
      WriteUtf16(log, "\n", 1);
      close(log);
    }
  }
  if (!g_setup.display || g_setup.noticeProgram[0] == '\0') return;
  // Environment of the notice program: ours plus the two texts.
  char noticeVar[kTextSize + 32];
  Text nv(noticeVar, sizeof noticeVar);
  nv.Add("SPINDLEWATCH_CRASH_NOTICE=");
  nv.Add(notice.buf);
  char titleVar[600];
  Text tv(titleVar, sizeof titleVar);
  tv.Add("SPINDLEWATCH_CRASH_TITLE=");
  tv.Add(g_setup.title);
  char* env[256];
  int n = 0;
  // Keeps at most 250 inherited entries, which leaves room in env[256] for the two added variables
  // and the closing null. Inherited SPINDLEWATCH_CRASH_ entries are dropped so only the new ones
  // reach the child.
  for (char** e = environ; e && *e && n < 250; ++e)
    if (std::strncmp(*e, "SPINDLEWATCH_CRASH_", 19) != 0) env[n++] = *e;
  env[n++] = noticeVar;
  env[n++] = titleVar;
  env[n] = nullptr;
  char* argv[] = {g_setup.noticeProgram, nullptr};
  // The child receives the notice and title through its environment and exits with 127 if execve
  // fails. The parent waits, retrying on EINTR, so the process stays alive until the notice
  // program ends.
  pid_t child = fork();
  if (child == 0) {
    execve(g_setup.noticeProgram, argv, env);
    _exit(127);
  }
  if (child > 0) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

// Ends the process with the default action of the signal (the signal is
// blocked while its handler runs, so it is let through first).
[[noreturn]] void EndWithSignal(int sig) {
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  // Fallback if raise returns: the process exits with status 128 plus the signal number.
  _exit(128 + sig);
}

void OnCrash(int sig, siginfo_t* info, void*) {
  if (g_inHandler) EndWithSignal(sig);  // a crash inside the handler
  g_inHandler = 1;

  // Local time comes from the offset captured at install, because localtime is not
  // async-signal-safe.
  long long now = static_cast<long long>(time(nullptr)) + g_setup.utcOffset;
  // Floor division keeps secs within 0..86399 for times before the epoch: now = -1 gives days -1
  // and secs 86399, which is 23:59:59.
  long long days = now >= 0 ? now / 86400 : (now - 86399) / 86400;
  long long secs = now - days * 86400;
  int year, month, day;
  CivilFromDays(days, &year, &month, &day);
  int hour = static_cast<int>(secs / 3600), minute = static_cast<int>(secs / 60 % 60),
      second = static_cast<int>(secs % 60);
  long pid = static_cast<long>(getpid());
  // The kernel id of the crashing thread, which differs from pid in any thread but the main one.
  long tid = static_cast<long>(syscall(SYS_gettid));

  char nameBuffer[kPathSize + 128];
  Text name(nameBuffer, sizeof nameBuffer);
  BuildName(name, g_setup.directory, year, month, day, hour, minute, second, pid, tid);
  char whenBuffer[64];
  Text when(whenBuffer, sizeof whenBuffer);
  when.AddUnsigned(static_cast<unsigned>(year), 10, 4);
  when.AddChar('-');
  when.AddUnsigned(static_cast<unsigned>(month), 10, 2);
  when.AddChar('-');
  when.AddUnsigned(static_cast<unsigned>(day), 10, 2);
  when.AddChar(' ');
  when.AddUnsigned(static_cast<unsigned>(hour), 10, 2);
  when.AddChar(':');
  when.AddUnsigned(static_cast<unsigned>(minute), 10, 2);
  when.AddChar(':');
  when.AddUnsigned(static_cast<unsigned>(second), 10, 2);

  int error = 0;
  // O_TRUNC means a dump with the same name, from the same second, process and thread, is
  // overwritten.
  int fd = open(name.buf, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool written = false;
  if (fd < 0) {
    error = errno;
  } else {
    written = WriteDump(fd, sig, info, pid, tid, when);
    if (!written) error = errno;
  }

  char noticeBuffer[kTextSize];
  Text notice(noticeBuffer, sizeof noticeBuffer);
  // The success template gets the dump path; the failure template gets the same path plus the
  // errno from open or WriteDump.
  FillTemplate(notice, written ? g_setup.noticeTemplate : g_setup.failedTemplate, name.buf,
               error);
  ShowNotice(notice);
  EndWithSignal(sig);
}

}  // namespace

// Builds the name OnCrash would use, for callers outside the signal handler.
std::string CrashDumpName(const std::string& directory, int year, int month, int day, int hour,
                          int minute, int second, long pid, long tid) {
  char buffer[kPathSize + 128];
  Text name(buffer, sizeof buffer);
  BuildName(name, directory.c_str(), year, month, day, hour, minute, second, pid, tid);
  return name.buf;
}

void InstallCrashHandler(const std::string& noticeProgram) {
  // Every text is converted to UTF-8 and copied now, because the handler only reads these fixed
  // arrays.
  CopyText(g_setup.directory, kPathSize, common::ToUtf8(UserFolderPath(UserFolder::kState)));
  CopyText(g_setup.logPath, kPathSize, common::ToUtf8(DebugLogPath()));
  CopyText(g_setup.noticeTemplate, kTextSize,
           common::ToUtf8(LocText(sw::MISC_DEBUG_REPORT_NOTICE_TEXT)));
  CopyText(g_setup.failedTemplate, kTextSize,
           common::ToUtf8(LocText(sw::MISC_DEBUG_REPORT_FAILED)));
  CopyText(g_setup.title, sizeof g_setup.title, common::ToUtf8(LocText(sw::ERROR_REPORTED_ERROR)));
  CopyText(g_setup.noticeProgram, kPathSize, noticeProgram);
  g_setup.debugMode = State().debugMode;
  // The notice program is started only if a graphical session was visible at install time.
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  g_setup.display = (x && *x) || (wayland && *wayland);
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  g_setup.utcOffset = local.tm_gmtoff;

  // Load the unwinder now; it may allocate on first use.
  void* frames[4];
  backtrace(frames, 4);

  stack_t stack{};
  stack.ss_sp = g_altStack;
  stack.ss_size = sizeof g_altStack;
  // This alternate stack, together with SA_ONSTACK below, lets the handler run even after the main
  // stack has overflowed.
  sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_sigaction = OnCrash;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  // With an empty mask and no SA_NODEFER, only the signal being handled is blocked during OnCrash,
  // which is why EndWithSignal unblocks it.
  sigemptyset(&action.sa_mask);
  for (int sig : kSignals) sigaction(sig, &action, nullptr);
}

}  // namespace appcore
