// The name step on its own: any bytes under every character-set tag, in the
// three forms the logic runs in (UTF-8 with the Linux rules as in the Linux
// stubs; code page 1252 converted as the Windows 9x stubs convert; UTF-8
// converted as the NT layer converts, then taken to UTF-16 as it speaks to
// the system). The first byte picks the tag (bits 0-1) and the form (bits
// 2-3: 0 Linux, 1 Windows 9x, 2 and 3 NT); the rest is the name. Every
// output path must stay below the target with safe components
// (CheckBuiltPath); in UTF-8 the whole path must be valid UTF-8 (but for
// the Linux form's stand-in for a "\" of a name); on the NT
// path its UTF-16 form must hold every Windows rule unit by unit, come back
// to the same bytes, and take the long-path form exactly when it is long.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fuzz/harness.h"
#include "shell/posix/posix_files.h"
#include "shell/utf8.h"
#include "shell/wide_path.h"

namespace {

[[noreturn]] void Fail(const char* what, const char* path) {
  fprintf(stderr, "fuzz: %s in '%s'\n", what, path);
  __builtin_trap();
}

bool IsWideDevice(const uint16_t* c, int32_t k) {
  int32_t base = 0;
  while (base < k && c[base] != '.') base++;
  while (base > 0 && c[base - 1] == ' ') base--;
  if (base > 7) return false;
  char upper[8];
  for (int32_t i = 0; i < base; i++) {
    const uint16_t u = c[i];
    // The superscript digits as the digit they stand for.
    upper[i] = u == 0xB9              ? '1'
               : u == 0xB2            ? '2'
               : u == 0xB3            ? '3'
               : u >= 'a' && u <= 'z' ? static_cast<char>(u - 32)
               : u < 0x80             ? static_cast<char>(u)
                                      : '#';
  }
  return harness::IsReservedDeviceName(upper, static_cast<size_t>(base));
}

// The Windows rules on the UTF-16 units of every component below the
// target, and the long-path form of the whole path under a drive.
void CheckWidePath(const char* path, int32_t targetLength) {
  static uint16_t wide[kWidePathCap];
  static char back[4 * kWidePathCap];
  const int32_t n = Utf8ToUtf16(path, static_cast<int32_t>(strlen(path)), wide, kWidePathCap);
  if (n < 0) return;  // longer than any path the system takes
  if (Utf16ToUtf8(wide, n, back, sizeof back) < 0 || strcmp(back, path) != 0) {
    Fail("UTF-16 round trip differs", path);
  }
  // The target is ASCII: its units are its bytes. A path of nothing but
  // the target (a name of "." components) has no component to check.
  int32_t start = targetLength;
  for (int32_t i = targetLength; i <= n; i++) {
    if (i < n && wide[i] != '\\') {
      const uint16_t u = wide[i];
      if (u < 0x20 || u == '"' || u == '*' || u == '/' || u == ':' || u == '<' || u == '>' ||
          u == '?' || u == '|') {
        Fail("a unit Windows names cannot hold", path);
      }
      continue;
    }
    const int32_t k = i - start;
    if (k == 0 || wide[i - 1] == '.' || wide[i - 1] == ' ' || IsWideDevice(wide + start, k)) {
      Fail("a component Windows does not create as named", path);
    }
    start = i + 1;
  }
  // Under a drive, as the NT layer gives it to the wide calls.
  static uint16_t full[kWidePathCap + 8];
  static uint16_t form[kWidePathCap + 16];
  full[0] = 'C';
  full[1] = ':';
  memcpy(full + 2, wide, sizeof(uint16_t) * (static_cast<size_t>(n) + 1));
  const int32_t m = LongPathForm(full, n + 2, form, kWidePathCap + 16);
  const bool prefixed = m == n + 6 && form[0] == '\\' && form[1] == '\\' && form[2] == '?' &&
                        form[3] == '\\' && memcmp(form + 4, full, sizeof(uint16_t) * (n + 2)) == 0;
  const bool same = m == n + 2 && memcmp(form, full, sizeof(uint16_t) * (n + 2)) == 0;
  if (!(n + 2 >= kWideShortPathLimit ? prefixed : same)) Fail("wrong long-path form", path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  static const NameCharset kTags[] = {NameCharset::Oem, NameCharset::Ansi, NameCharset::Utf8,
                                      NameCharset::UnixHost};
  static const PosixLogicCodePage kForms[] = {PosixLogicCodePage::Utf8, PosixLogicCodePage::Cp1252,
                                              PosixLogicCodePage::NtUtf8,
                                              PosixLogicCodePage::NtUtf8};
  const PosixLogicCodePage form = kForms[(data[0] >> 2) & 3];
  PosixSetLogicCodePage(form);
  const char* name = reinterpret_cast<const char*>(data + 1);
  const int32_t length = static_cast<int32_t>(size - 1);
  const NameCharset tag = kTags[data[0] & 3];
  harness::CheckBuiltPath(name, length, tag);
  if (form == PosixLogicCodePage::Cp1252) return 0;
  char* path = BuildTargetPath(name, length, tag);
  if (path == nullptr) return 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(path);
  const int32_t n = static_cast<int32_t>(strlen(path));
  for (int32_t i = 0; i < n;) {
    uint32_t cp;
    // The Linux form's stand-in for a "\" of a name is the one byte no
    // UTF-8 holds.
    const bool standIn = form == PosixLogicCodePage::Utf8 && path[i] == kPlatNameBackslash;
    const int32_t k = standIn ? 1 : DecodeUtf8(p + i, n - i, &cp);
    if (k == 0) Fail("malformed UTF-8", path);
    i += k;
  }
  if (form == PosixLogicCodePage::NtUtf8) CheckWidePath(path, g_targetDirectoryLength);
  PlatFree(path);
  return 0;
}
