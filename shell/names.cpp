// Entry names to output paths below TargetDirectory: the one name step of
// every format. The reader tags the name's bytes with what its header says
// (NameCharset); every component is then brought into the system code page
// (PlatNameToSystem: the ANSI code page on Windows 9x, UTF-8 on NT, whose
// layer speaks UTF-16 to the system, and on Linux), and only then checked by
// the rules of the system (PlatNameRules). Windows: bytes a file name cannot
// hold become "_", trailing blanks and dots go, a device name gets a leading
// "_", and a component left empty becomes "NONAME". Linux: a name holds any
// byte but "/" and NUL. The check runs on the converted bytes, so no
// conversion can bring in a separator or a device name. No component can
// hold a separator or be "." or "..", so the path cannot leave the target
// directory.
#include <cstring>

#include "shell/shell.h"
#include "shell/utf8.h"

namespace {

constexpr char kNoName[] = "NONAME";
constexpr int32_t kNoNameLength = 6;

// Names that Windows maps to devices whatever the directory and extension:
// an entry named CON or lpt1.txt would be "written" into the device and
// reported as extracted. Such a component gets a leading "_". COM and LPT
// take the digits 1 to 9 and the superscripts 1, 2 and 3 (reserved by
// Windows too), which are one byte in code page 1252 (B9, B2, B3) and two
// in UTF-8 (C2 B9, ...); CLOCK$ and CONFIG$ are devices of Windows 9x.
bool IsDeviceName(const char* c, int32_t k) {
  int32_t base = 0;
  while (base < k && c[base] != '.') base++;
  while (base > 0 && c[base - 1] == ' ') base--;
  auto upper = [](char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 32) : ch; };
  auto is = [&](const char* name) {
    int32_t n = static_cast<int32_t>(strlen(name));
    if (n != base) return false;
    for (int32_t i = 0; i < n; i++) {
      if (upper(c[i]) != name[i]) return false;
    }
    return true;
  };
  if (is("CON") || is("PRN") || is("AUX") || is("NUL") || is("CONIN$") || is("CONOUT$") ||
      is("CLOCK$") || is("CONFIG$")) {
    return true;
  }
  if (base < 4 || base > 5) return false;
  const char head[3] = {upper(c[0]), upper(c[1]), upper(c[2])};
  if (memcmp(head, "COM", 3) != 0 && memcmp(head, "LPT", 3) != 0) return false;
  const unsigned char last = static_cast<unsigned char>(c[base - 1]);
  const bool superscript = last == 0xB9 || last == 0xB2 || last == 0xB3;
  if (base == 5) return static_cast<unsigned char>(c[3]) == 0xC2 && superscript;
  return (last >= '1' && last <= '9') || superscript;
}

// The Linux rule: a name holds any byte but the separator and NUL.
bool IsValidPosixNameChar(unsigned char c) { return c != 0 && c != '/'; }

}  // namespace

bool IsValidNameChar(unsigned char c) {
  if (c < 0x20) return false;
  switch (c) {
    case '"':
    case '*':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '\\':
    case '|':
      return false;
    default:
      return true;
  }
}

NameCharset ResolveCharset(const char* name, int32_t length, NameCharset charset) {
  if (charset != NameCharset::UnixHost) return charset;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(name);
  bool multiByte = false;
  for (int32_t i = 0; i < length;) {
    uint32_t cp;
    int32_t n = DecodeUtf8(s + i, length - i, &cp);
    if (n == 0) return NameCharset::Oem;
    multiByte |= n > 1;
    i += n;
  }
  return multiByte ? NameCharset::Utf8 : NameCharset::Oem;
}

int32_t MakeNameComponent(const char* src, int32_t k, char* dst, NameCharset charset) {
  if (k > 0) k = PlatNameToSystem(src, k, charset, dst);
  if (PlatNameRules() == NameRules::Posix) {
    for (int32_t i = 0; i < k; i++) {
      if (dst[i] == '\\') dst[i] = kPlatNameBackslash;  // a character here, not the separator
      if (!IsValidPosixNameChar(static_cast<unsigned char>(dst[i]))) dst[i] = '_';
    }
    // "." and ".." name directories that exist already; the caller drops
    // an empty and a "." component before, so only what the conversion
    // made of a name remains.
    const bool dots = (k == 1 && dst[0] == '.') || (k == 2 && dst[0] == '.' && dst[1] == '.');
    if (k == 0 || dots) {
      memcpy(dst, kNoName, kNoNameLength);
      return kNoNameLength;
    }
    return k;
  }
  for (int32_t i = 0; i < k; i++) {
    if (!IsValidNameChar(static_cast<unsigned char>(dst[i]))) dst[i] = '_';
  }
  while (k > 0 && (dst[k - 1] == ' ' || dst[k - 1] == '.')) k--;
  if (k == 0) {
    memcpy(dst, kNoName, kNoNameLength);
    return kNoNameLength;
  }
  if (IsDeviceName(dst, k)) {
    memmove(dst + 1, dst, k);
    dst[0] = '_';
    k++;
  }
  return k;
}

namespace {

// Where the name's own components start: behind a drive prefix ("C:",
// under the Windows rules; on Linux "a:b" is a name) and leading
// separators, which would make it absolute on the writer's system.
int32_t RelativeStart(const char* name, int32_t length) {
  int32_t start = 0;
  if (length >= 2 && name[1] == ':' && PlatNameRules() == NameRules::Windows &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    start = 2;
  }
  while (start < length && name[start] == '/') start++;
  return start;
}

// A "." component names the directory it is in, and an empty one (from
// "a//b") names nothing: neither adds a level.
bool IsDroppedComponent(const char* c, int32_t k) { return k == 0 || (k == 1 && c[0] == '.'); }

}  // namespace

char* BuildTargetPath(const char* name, int32_t length, NameCharset charset) {
  if (length < 0) length = 0;
  if (length > 0 && name[length - 1] == '/') length--;
  charset = ResolveCharset(name, length, charset);
  const int32_t first = length > 0 ? RelativeStart(name, length) : 0;

  // Size in advance: the target, then per component max(6, 3 * length + 1)
  // + 1 (three bytes per byte at most in the system code page, one more for
  // the "_" of a device name).
  int64_t size = g_targetDirectoryLength + 1;
  int32_t start = first;
  for (int32_t i = first; i <= length; i++) {
    if (i == length || name[i] == '/') {
      size += MaxOf(kNoNameLength, 3 * (i - start) + 1) + 1;
      start = i + 1;
    }
  }
  if (size > INT32_MAX) return nullptr;
  char* path = static_cast<char*>(PlatAlloc(static_cast<int32_t>(size)));
  if (path == nullptr) return nullptr;

  memcpy(path, g_targetDirectory, g_targetDirectoryLength);
  int32_t out = g_targetDirectoryLength;
  start = first;
  for (int32_t i = first; i <= length; i++) {
    if (i == length || name[i] == '/') {
      // An empty name (nothing at all was stored) is one NONAME component;
      // a name of nothing but "." and empty components, leading separators
      // and a drive is the target directory itself.
      const bool dropped = IsDroppedComponent(name + start, i - start) && length > 0;
      if (!dropped) {
        out += MakeNameComponent(name + start, i - start, path + out, charset);
        path[out++] = '\\';
      }
      start = i + 1;
    }
  }
  // Drop the separator behind the last component (or the target's own one
  // when nothing remains of the name).
  if (out > 0) out--;
  path[out] = '\0';
  return path;
}

char* JoinNameParts(const char* dir, int32_t dirLength, const char* name, int32_t nameLength,
                    int32_t* length) {
  if (dirLength < 0) dirLength = 0;
  if (nameLength < 0) nameLength = 0;
  *length = dirLength + nameLength;
  if (*length == 0) return nullptr;
  char* joined = static_cast<char*>(PlatAlloc(*length));
  if (joined == nullptr) return nullptr;
  if (dirLength > 0) memcpy(joined, dir, dirLength);
  if (nameLength > 0) memcpy(joined + dirLength, name, nameLength);
  return joined;
}
