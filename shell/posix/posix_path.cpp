// The path conversion of the POSIX file services (posix_files.h): it runs
// over every byte of every path the stubs hand to the system, so it has a
// file of its own, built for speed, while the rest of the file services is
// built for size.
#include "shell/posix/posix_files.h"

#include "shell/utf8.h"

#include <string.h>

// Linux: the logic's "\" is the separator "/", kPlatNameBackslash a "\" of
// a name; a host path holding that byte itself cannot be told from one and
// is refused (the emulations of Windows keep "\" as their only separator).
int PosixLogicToHost(const char* logicPath, char* host, int cap) {
  const bool utf8 = PosixGetLogicCodePage() != PosixLogicCodePage::Cp1252;
  const bool onLinux = PosixGetLogicCodePage() == PosixLogicCodePage::Utf8;
  int n = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(logicPath); *p; p++) {
    // ASCII, nearly every byte, takes two compares; the rest is rare.
    unsigned char c = *p;
    if (c == '\\') {
      c = '/';
    } else if (c >= 0x80) {
      if (onLinux && c == static_cast<unsigned char>(kPlatNameBackslash)) {
        c = '\\';
      } else if (!utf8) {
        char piece[4];
        const int k = EncodeUtf8(Cp1252ToCodePoint(c), piece);
        if (n + k >= cap) return -1;
        memcpy(host + n, piece, k);
        n += k;
        continue;
      }
    }
    if (n + 1 >= cap) return -1;
    host[n++] = static_cast<char>(c);
  }
  if (n >= cap) return -1;
  host[n] = '\0';
  return n;
}

int PosixHostToLogic(const char* hostPath, char* logic, int cap) {
  const bool utf8 = PosixGetLogicCodePage() != PosixLogicCodePage::Cp1252;
  const bool onLinux = PosixGetLogicCodePage() == PosixLogicCodePage::Utf8;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(hostPath);
  const int32_t length = static_cast<int32_t>(strlen(hostPath));
  int n = 0;
  for (int32_t i = 0; i < length;) {
    int c = p[i];
    if (utf8 || c < 0x80) {
      i++;
    } else {
      uint32_t cp;
      const int32_t k = DecodeUtf8(p + i, length - i, &cp);
      i += k == 0 ? 1 : k;
      c = k == 0 ? -1 : CodePointToCp1252(cp);
      if (c < 0) c = '_';  // no code page 1252 form
    }
    if (onLinux && c == static_cast<unsigned char>(kPlatNameBackslash)) return -1;
    if (onLinux && c == '\\') c = static_cast<unsigned char>(kPlatNameBackslash);
    if (n + 1 >= cap) return -1;
    logic[n++] = static_cast<char>(c == '/' ? '\\' : c);
  }
  if (n >= cap) return -1;
  logic[n] = '\0';
  return n;
}
