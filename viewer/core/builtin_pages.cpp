/*
 * Serves the viewer's built-in resources from memory: two fixed HTML pages prefixed with a UTF-8
 * byte-order mark, and a logo rendered sample by sample and encoded as a PNG file with zlib. Each
 * accessor builds its bytes once, in a function-local static on the first call, and then returns a
 * reference to that same buffer. ProduceBuiltin maps a colon-prefixed name to one of the accessors
 * and copies its bytes into the caller's buffer.
 */
#include "builtin_pages.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "text_util.h"

namespace bookloom {

namespace {

// Start page text without the byte-order mark, which DefaultHtml prepends; the image it references
// is the logo LogoPng produces.
const char kDefaultHtmlBody[] =
    "<!DOCTYPE html>\t<html>\t<head>\t<title>Pagemint Viewer</title>\t"
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\t"
    "<meta http-equiv=\"X-UA-Compatible\" content=\"IE=Edge\">\t"
    "<style>\tbody { margin: 3em; background: #FFFFFF; text-align: center; font-family: \"Segoe UI\"; }\t"
    "a { text-decoration: none; }\timg { max-width: 50%; }\t"
    "h1, h2, h3 { padding: 0; margin: 0; line-height: 1.2em; }\t</style>\t</head>\t"
    "<body>\t<h1>Pagemint Viewer</h1>\t"
    "<h3><a href=\":default.html\" target=\"_blank\">Bookloom book viewer</a></h3>\t"
    "<p><a href=\"cmd:openbook\"><img src=\":pagemint-logo.png\" alt=\"Pagemint\"></a></p>\t"
    "<p><a href=\"cmd:openbook\">Click on the logo to open an <b>.pagemint</b> book</a></p>\t"
    "</body>\t</html>";

// Shown in place of the start page when the manual appended to the viewer
// cannot be read.
const char kDamagedHtmlBody[] =
    "<!DOCTYPE html>\t<html>\t<head>\t<title>The manual is damaged</title>\t"
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\t"
    "<style>\tbody { margin: 3em; background: #FFFFFF; text-align: center; font-family: \"Segoe UI\"; }\t"
    "</style>\t</head>\t<body>\t<h1>The manual in the program is damaged</h1>\t"
    "<p>The manual stored in this program cannot be read whole, so it cannot be shown. "
    "Install the program again to get an intact copy.</p>\t"
    "<p><a href=\"cmd:openbook\">Open another <b>.pagemint</b> book</a></p>\t"
    "</body>\t</html>";

// Most significant byte first, the byte order PNG uses for lengths, sizes and CRCs; e.g. 114
// becomes 00 00 00 72.
void PutBe32(TBytes& out, std::uint32_t v) {
  out.push_back(std::uint8_t(v >> 24));
  out.push_back(std::uint8_t(v >> 16));
  out.push_back(std::uint8_t(v >> 8));
  out.push_back(std::uint8_t(v));
}

// The length counts the data only, and the CRC covers the type plus the data, which is why `start`
// is taken after the length is written.
void PutChunk(TBytes& out, const char* type, const TBytes& data) {
  PutBe32(out, static_cast<std::uint32_t>(data.size()));
  std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
  PutBe32(out, static_cast<std::uint32_t>(crc));
}

// Coverage of one sample of the logo: 0 background, 1 badge, 2 page, 3 ink.
int Sample(double x, double y) {
  const double W = 114, H = 60, r = 12;
  // dx and dy are how far the point lies outside the rectangle inset by r; at (0, 0) both are 12,
  // and 144 + 144 > 144 puts that corner in the background.
  const double dx = std::max({r - x, 0.0, x - (W - r)});
  const double dy = std::max({r - y, 0.0, y - (H - r)});
  if (dx * dx + dy * dy > r * r) return 0;
  // Two pages of an open book, slightly lifted at the outer edges.
  auto page = [&](double x0, double x1, bool left) {
    if (x < x0 || x > x1) return 0;
    // t runs from 0 at the page's left edge to 1 at its right, so the lift is 4 at the outer edge
    // and 0 at the spine: the left page spans y 10 to 44 outside and 14 to 46 at the spine.
    double t = (x - x0) / (x1 - x0);
    double lift = 4 * (left ? 1 - t : t);
    double top = 14 - lift, bottom = 46 - lift * 0.5;
    if (y < top || y > bottom) return 0;
    double rel = y - top;
    // Ink lines are the last 1.8 units of each 6-unit band below the page top, starting after 4
    // units, ending 3 units above the bottom, and kept off the outer 12 percent of each side.
    bool inkRow = std::fmod(rel, 6.0) > 4.2 && rel > 4 && y < bottom - 3 && t > 0.12 && t < 0.88;
    return inkRow ? 3 : 2;
  };
  if (int p = page(17, 55, true)) return p;
  if (int p = page(59, 97, false)) return p;
  if (x > 55 && x < 59 && y > 16 && y < 48) return 3;  // spine
  return 1;
}

TBytes DrawLogo() {
  const int W = 114, H = 60, S = 4;
  const std::uint8_t colours[4][4] = {
      {255, 255, 255, 0}, {255, 143, 64, 255}, {255, 255, 255, 255}, {210, 100, 30, 255}};
  TBytes raw;
  // Each row is one filter-type byte followed by four bytes per pixel, hence H * (W * 4 + 1).
  raw.reserve(std::size_t(H) * (W * 4 + 1));
  for (int y = 0; y < H; ++y) {
    raw.push_back(0);  // filter: none
    for (int x = 0; x < W; ++x) {
      double acc[4] = {0, 0, 0, 0};
      for (int sy = 0; sy < S; ++sy)
        for (int sx = 0; sx < S; ++sx) {
          const std::uint8_t* c = colours[Sample(x + (sx + 0.5) / S, y + (sy + 0.5) / S)];
          // Samples are summed weighted by alpha, so the transparent background adds to the sample
          // count but not to the colour.
          double a = c[3] / 255.0;
          for (int k = 0; k < 3; ++k) acc[k] += c[k] * a;
          acc[3] += a;
        }
      const double n = S * S;
      for (int k = 0; k < 3; ++k)
        raw.push_back(std::uint8_t(acc[3] > 0 ? std::lround(acc[k] / acc[3]) : 255));
      // Alpha is the share of opaque samples: 8 badge samples and 8 background ones give
      // lround(255 * 8 / 16) = 128.
      raw.push_back(std::uint8_t(std::lround(255 * acc[3] / n)));
    }
  }
  // compressBound sizes the buffer for any input of this length; compress2 at level 9 writes a
  // zlib stream, the form IDAT data needs, and sets packedSize to the bytes written.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  TBytes packed(packedSize);
  compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9);
  packed.resize(packedSize);

  TBytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  TBytes ihdr;
  PutBe32(ihdr, W);
  PutBe32(ihdr, H);
  // After width and height: bit depth 8, colour type 6, then the compression, filter and interlace
  // methods, all 0.
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA
  PutChunk(png, "IHDR", ihdr);
  PutChunk(png, "IDAT", packed);
  PutChunk(png, "IEND", {});
  return png;
}

}  // namespace

const TBytes& DefaultHtml() {
  // Function-local statics are initialised once even when callers race, so later calls share this
  // buffer.
  static const TBytes page = [] {
    const std::string text = std::string("\xEF\xBB\xBF") + kDefaultHtmlBody;
    return TBytes(text.begin(), text.end());
  }();
  return page;
}

const TBytes& DamagedHtml() {
  static const TBytes page = [] {
    const std::string text = std::string("\xEF\xBB\xBF") + kDamagedHtmlBody;
    return TBytes(text.begin(), text.end());
  }();
  return page;
}

const TBytes& LogoPng() {
  static const TBytes png = DrawLogo();
  return png;
}

bool ProduceBuiltin(std::u16string_view name, TBytes& out) {
  if (SameText(name, u":default.html")) {
    out = DefaultHtml();
    return true;
  }
  if (SameText(name, u":damaged.html")) {
    out = DamagedHtml();
    return true;
  }
  if (SameText(name, u":pagemint-logo.png")) {
    out = LogoPng();
    return true;
  }
  // An unknown name leaves `out` empty as well as returning false.
  out.clear();
  return false;
}

}  // namespace bookloom
