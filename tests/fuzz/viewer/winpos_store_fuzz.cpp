// The window-position store's file as arbitrary bytes: reading never fails
// hard, and a value written is read back as written, with every other
// value of the key kept.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "scratch_folder.h"
#include "winpos_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = (fuzz::ScratchFolder("fuzz-winpos") / "Bookloom.reg").string();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  bookloom::TWinPosStore store(path);
  const bool had = store.KeyExists();
  std::u16string before;
  const bool hadOther = store.Read(u"Other", before);
  std::u16string value;
  store.Read(u"Main", value);
  // A value with every character the file format escapes.
  const std::u16string written = u"1,2,\"3\"\\4\n\r=[x]";
  if (!store.Write(u"Main", written)) std::abort();
  std::u16string back;
  if (!store.Read(u"Main", back) || back != written || !store.KeyExists()) std::abort();
  std::u16string after;
  if (hadOther && (!store.Read(u"Other", after) || after != before)) std::abort();
  (void)had;
  return 0;
}
