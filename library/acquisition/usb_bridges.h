// Which bridge a USB enclosure has, by its USB IDs: the table shipped as
// usb_bridges.conf beside the library (libhwscope.so), and the override files
// /etc/spindlewatch/usb_bridges.conf and
// $XDG_CONFIG_HOME/spindlewatch/usb_bridges.conf (default ~/.config), read in
// that order.
//
// A line is `VVVV:PPPP[-PPPP] NAME [# note]`: a vendor ID and a product ID
// or range, four hexadecimal digits each, and a bridge name of the machine
// files (sat, cypress, jmicron, sunplus, jms583, rtl9210, asm2362) or
// `unsupported`. `#` starts a comment; blank lines count for nothing. Of the
// lines that match an enclosure, the last one read decides: an override line
// adds an enclosure or replaces what an earlier line says of it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "transport/bridges.h"

namespace hwscope {

struct UsbBridgeLine {
  std::uint16_t vendor = 0;
  std::uint16_t productFirst = 0;
  std::uint16_t productLast = 0;
  int bridgeType = kBridgeNone;  // kBridgeNone: `unsupported`
  std::string note;              // the comment after the name, trimmed
  std::string file;              // where the line was read
  int line = 0;                  // its line number, from 1
  bool override = false;         // read from an override file

  bool Unsupported() const { return bridgeType == kBridgeNone; }
  bool Matches(const platform::UsbDeviceId& id) const {
    return id.vendor == vendor && id.product >= productFirst && id.product <= productLast;
  }
};

// A line that was not understood; the other lines still count. Line 0: the
// whole file was refused (not a regular file, too large), and the message
// names it.
struct UsbBridgeProblem {
  std::string file;
  int line = 0;
  std::string message;
};

enum class UsbLineKind { kBlank, kEntry, kBad };

// One line of text (without its end of line). kEntry fills *entry's IDs,
// bridge and note; kBad gives the reason in *error.
UsbLineKind ParseUsbBridgeLine(std::string_view text, UsbBridgeLine* entry, std::string* error);

struct UsbBridgeTable {
  std::vector<UsbBridgeLine> lines;        // in the order read
  std::vector<UsbBridgeProblem> problems;  // in the order found

  // Adds the lines of one file's text; its bad lines become problems.
  void AddText(const std::string& text, const std::string& file, bool override);
  // The line that decides for an enclosure: the last matching one read.
  // nullptr when no line names it.
  const UsbBridgeLine* Find(const platform::UsbDeviceId& id) const;
};

struct UsbBridgeFile {
  std::string path;
  bool override = false;
};

// The files in the order they count. libraryDirectory (libhwscope.so's
// folder) holds the shipped table; a relative or empty XDG_CONFIG_HOME is
// ignored, as the XDG base directory rules ask, in favour of $HOME/.config.
std::vector<UsbBridgeFile> UsbBridgeFiles(const std::string& libraryDirectory,
                                          const char* xdgConfigHome, const char* home);
// The same for this process (the library's folder and the environment).
std::vector<UsbBridgeFile> UsbBridgeFilesOfProcess();

// Reads the files; one that does not exist counts as empty.
std::shared_ptr<const UsbBridgeTable> LoadUsbBridgeTable(const std::vector<UsbBridgeFile>& files);

namespace drivedb {
class Database;
}

// The bridge of a drive database USB device type (its `-d` argument):
// sat, usbcypress, usbjmicron[,PORT], usbsunplus, sntjmicron, sntasmedia,
// sntrealtek; kBridgeNone for a type we do not speak.
int BridgeOfDeviceType(const std::string& deviceType);

// How a drive's bridge was chosen: the enclosure's USB IDs (when it has
// any) and the line that named its bridge, or the probe.
struct BridgeChoice {
  enum class Source { kProbe, kTable, kOverride, kDriveDb };
  bool usbIdKnown = false;
  platform::UsbDeviceId usbId;
  Source source = Source::kProbe;
  bool unsupported = false;   // the line says `unsupported`: no vendor command was sent
  int lineBridge = kBridgeNone;  // the bridge the line names
  std::string origin;         // "FILE:LINE" of the deciding line; empty for the probe
  std::string note;           // its note

  // The choice for an enclosure with these IDs: our table and overrides
  // first, then the drive database's USB entries (either may be null).
  static BridgeChoice For(const UsbBridgeTable* table, const platform::UsbDeviceId& id,
                          const drivedb::Database* driveDb = nullptr);

  // "152d:0583 (bcdDevice 0214)".
  std::string UsbIdText() const;
  // "table", "override", "drive database" or "probe".
  const char* SourceName() const;
  // Why no vendor command is sent to an `unsupported` enclosure, with the
  // deciding line and its note.
  std::string Reason() const;
  // One line for people: the USB ID, the bridge (bridgeType: the one the
  // drive was reached by) and why it was chosen. Empty without a USB ID.
  std::string Describe(int bridgeType) const;
};

}  // namespace hwscope
