// Entry names to output paths below TargetDirectory. Every component is
// converted on its own: MS-DOS to ANSI characters, bytes a Windows file name
// cannot hold become "_", trailing blanks and dots go, and a component left
// empty becomes "NONAME". No component can hold a separator or be "." or
// "..", so the path cannot leave the target directory.
#include <cstring>

#include "shell/shell.h"

namespace {

constexpr char kNoName[] = "NONAME";
constexpr int32_t kNoNameLength = 6;

// Names that Windows maps to devices whatever the directory and extension:
// an entry named CON or lpt1.txt would be "written" into the device and
// reported as extracted. Such a component gets a leading "_".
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
  if (is("CON") || is("PRN") || is("AUX") || is("NUL") || is("CONIN$") || is("CONOUT$")) {
    return true;
  }
  if (base == 4 && c[3] >= '1' && c[3] <= '9') {
    const char head[3] = {upper(c[0]), upper(c[1]), upper(c[2])};
    return memcmp(head, "COM", 3) == 0 || memcmp(head, "LPT", 3) == 0;
  }
  return false;
}

}  // namespace

bool IsValidNameChar(unsigned char c) {
  if (c < 0x20) return false;
  switch (c) {
    case '"': case '*': case '/': case ':': case '<':
    case '>': case '?': case '\\': case '|':
      return false;
    default:
      return true;
  }
}

int32_t MakeNameComponent(const char* src, int32_t k, char* dst, bool convertOem) {
  if (k > 0) memcpy(dst, src, k);
  if (convertOem && k > 0) PlatOemToAnsi(dst, k);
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

char* BuildTargetPath(const char* name, int32_t length, bool convertOem) {
  if (length < 0) length = 0;
  if (length > 0 && name[length - 1] == '/') length--;

  // Size in advance: the target, then per component max(6, length + 1) + 1
  // (one more than the bare name for the "_" of a device name).
  int64_t size = g_targetDirectoryLength;
  int32_t start = 0;
  for (int32_t i = 0; i <= length; i++) {
    if (i == length || name[i] == '/') {
      size += MaxOf(kNoNameLength, i - start + 1) + 1;
      start = i + 1;
    }
  }
  if (size > INT32_MAX) return nullptr;
  char* path = static_cast<char*>(PlatAlloc(static_cast<int32_t>(size)));
  if (path == nullptr) return nullptr;

  memcpy(path, g_targetDirectory, g_targetDirectoryLength);
  int32_t out = g_targetDirectoryLength;
  start = 0;
  for (int32_t i = 0; i <= length; i++) {
    if (i == length || name[i] == '/') {
      out += MakeNameComponent(name + start, i - start, path + out, convertOem);
      path[out++] = i == length ? '\0' : '\\';
      start = i + 1;
    }
  }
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
