// The name step on its own: any bytes under every character-set tag, in both
// code pages the logic runs in (UTF-8 as in the Linux stubs; code page 1252
// converted as the Windows stubs convert). The first byte picks the tag (bits
// 0-1) and the code page (bit 2); the rest is the name. Every output path
// must stay below the target with safe components (CheckBuiltPath), and in
// the UTF-8 code page the whole path must be valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fuzz/harness.h"
#include "shell/posix/posix_files.h"
#include "shell/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  static const NameCharset kTags[] = {NameCharset::Oem, NameCharset::Ansi, NameCharset::Utf8,
                                      NameCharset::UnixHost};
  const bool utf8 = (data[0] & 4) == 0;
  PosixSetLogicCodePage(utf8 ? PosixLogicCodePage::Utf8 : PosixLogicCodePage::Cp1252);
  const char* name = reinterpret_cast<const char*>(data + 1);
  const int32_t length = static_cast<int32_t>(size - 1);
  const NameCharset tag = kTags[data[0] & 3];
  harness::CheckBuiltPath(name, length, tag);
  if (utf8) {
    char* path = BuildTargetPath(name, length, tag);
    if (path == nullptr) return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(path);
    const int32_t n = static_cast<int32_t>(strlen(path));
    for (int32_t i = 0; i < n;) {
      uint32_t cp;
      const int32_t k = DecodeUtf8(p + i, n - i, &cp);
      if (k == 0) {
        fprintf(stderr, "fuzz: malformed UTF-8 in '%s'\n", path);
        __builtin_trap();
      }
      i += k;
    }
    PlatFree(path);
  }
  return 0;
}
