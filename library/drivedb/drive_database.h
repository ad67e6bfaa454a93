// The drive database: the entries of its files in the order they count,
// their regular expressions compiled, and what they say of a drive (family,
// warning, raw formats, firmware bugs) or of a USB enclosure (device type).
//
// Files: /etc/spindlewatch/drivedb-add.h (an administrator's own entries,
// matched first), then the first of /var/lib/smartmontools/drivedb/drivedb.h
// and /usr/share/smartmontools/drivedb.h that exists.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "drivedb/drivedb_file.h"
#include "drivedb/presets.h"

namespace hwscope::drivedb {

// Largest database file read; the Debian file is about 230 KB. Only regular
// files are read (no FIFO or device, which could block or never end).
inline constexpr std::size_t kMaxFileBytes = 8u << 20;

struct DatabaseFiles {
  std::string addFile;                  // read first; may be missing
  std::vector<std::string> mainFiles;   // the first that exists is read
};
// The standard files; SPINDLEWATCH_DRIVEDB (a main file) and
// SPINDLEWATCH_DRIVEDB_ADD replace them, for tests and for trying a file.
DatabaseFiles StandardFiles();

// What the database says of one drive.
struct DriveKnowledge {
  std::string family;   // of the matching entry; empty without one
  std::string warning;  // of the matching entry
  std::string origin;   // "FILE:LINE" of the matching entry
  unsigned firmwareBugs = 0;
  std::array<AttributeFormat, 256> formats{};  // by attribute ID; raw48 without a preset
  std::array<std::string, 256> names{};        // the database's names, where it gives one
};

// A USB enclosure's entry.
struct UsbKnowledge {
  std::string deviceType;  // the `-d` argument
  std::string family;      // "USB: DEVICE; BRIDGE"
  std::string origin;      // "FILE:LINE"
};

class Database {
 public:
  ~Database();
  Database() = default;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Reads the add file, then the first main file that exists. A main file
  // that exists but cannot be read is a problem and ends the search.
  static std::shared_ptr<const Database> Load(const DatabaseFiles& files);
  // The same from texts (name, text) in the order they count.
  static std::shared_ptr<const Database> FromTexts(
      const std::vector<std::pair<std::string, std::string>>& texts);

  bool Found() const { return found_; }             // a main file was read
  const std::vector<std::string>& Files() const { return files_; }  // read, in order
  const std::vector<Problem>& Problems() const { return problems_; }
  std::size_t EntryCount() const { return entries_.size() + (default_ ? 1 : 0); }  // usable entries
  std::size_t UsbEntryCount() const;
  const std::string& Version() const { return version_; }

  // The default entry's presets, then the first matching entry's.
  // solidState: nullopt when not known (presets for HDD or SSD both apply).
  DriveKnowledge Match(const std::string& model, const std::string& firmware,
                       std::optional<bool> solidState) const;
  // The same, remembered per model, firmware and media for the process.
  std::shared_ptr<const DriveKnowledge> MatchCached(const std::string& model,
                                                    const std::string& firmware,
                                                    std::optional<bool> solidState) const;
  // The entry of a USB ID (matched as "0xvvvv:0xpppp"); bcdDevice
  // ("0xbbbb") decides among entries of the same ID, first match wins.
  std::optional<UsbKnowledge> FindUsb(std::uint16_t vendor, std::uint16_t product,
                                      std::uint16_t bcdDevice) const;

  // Human line: where the database was read and how many entries it has,
  // or that it was not found; and each file there that was refused.
  std::string StatusText() const;
  // Empty with a database; otherwise why there is none (not found, or a
  // file there that could not be read).
  std::string MissingText() const;

 private:
  struct Entry;
  void Add(const std::vector<EntryText>& texts);
  void Apply(const Presets& presets, std::optional<bool> solidState, DriveKnowledge* out) const;

  std::vector<std::unique_ptr<Entry>> entries_;  // drive and USB entries, in order
  std::unique_ptr<Entry> default_;
  std::vector<Problem> problems_;
  std::vector<std::string> files_;
  bool found_ = false;
  std::string version_;
  mutable std::mutex cacheLock_;
  mutable std::map<std::string, std::shared_ptr<const DriveKnowledge>> cache_;
};

// The database of this process, read on first use from StandardFiles().
std::shared_ptr<const Database> ProcessDatabase();
// Puts another in its place (tests); nullptr reads the files again on next use.
void ReplaceProcessDatabase(std::shared_ptr<const Database> db);

// The text said when no database was found.
const char* NotFoundText();

}  // namespace hwscope::drivedb
