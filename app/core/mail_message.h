// The alert and test messages as they go on the wire (RFC 5322, MIME):
// Date, From, To, Subject, Message-ID, MIME 1.0 text/plain in UTF-8, every
// line at most 998 bytes, CR LF line ends throughout.
#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace appcore {

// Standard Base64 with "=" padding.
std::string Base64Encode(const std::string& bytes);

// A header text: as it is when it is printable ASCII, else RFC 2047
// encoded words ("=?UTF-8?B?...?=", each at most 75 characters, folded
// onto continuation lines, never splitting a character). Control
// characters (a line break in a drive name) become blanks.
std::string EncodeHeaderText(const std::string& utf8);

// RFC 5322 date in local time: "Sun, 13 Dec 2026 09:10:11 +0100".
std::string MailDate(std::time_t when);

// "<random.time@domain>": the domain of the sender address, or this
// computer's name when there is none.
std::string MakeMessageId(const std::string& fromAddress, std::time_t when);

struct EncodedBody {
  std::string transferEncoding;    // "7bit" or "quoted-printable"
  std::vector<std::string> lines;  // each ends in CR LF
};

// Line breaks of any kind (CR LF, LF, CR) become CR LF. An ASCII body goes
// as it is, lines cut into pieces of 998 characters; any other body is
// UTF-8 in quoted-printable (lines of at most 76 characters).
EncodedBody EncodeMailBody(const std::wstring& body);

struct MailMessage {
  std::string addressLines;  // Date, From, To
  std::string subjectLines;  // Subject, Message-ID, MIME headers, empty line
  EncodedBody body;
};

// subject8: the subject as UTF-8. Recipients go in the To header separated
// by "," (folded before one that would make the line too long).
MailMessage BuildMailMessage(const std::string& fromAddress,
                             const std::vector<std::string>& recipients,
                             const std::string& subject8, const std::wstring& body,
                             std::time_t when);

// SMTP transparency (RFC 5321 4.5.2): a line that begins with "." gets a
// second one. text is whole lines ending in CR LF.
std::string DotStuff(const std::string& text);

}  // namespace appcore
