// Conversions between the logic's CP1252 backslash paths and the host's UTF-8
// slash paths, and the sanitising of everything shown on the terminal.
#include "shell/posix/terminal_text.h"

#include <cstdint>

namespace {

// Code points of CP1252 0x80 to 0x9F; 0 marks the five undefined bytes.
constexpr uint16_t kHigh1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// The code point of one CP1252 byte; 0 when undefined.
uint32_t CodePointOf(unsigned char b) {
  if (b >= 0x80 && b < 0xA0) return kHigh1252[b - 0x80];
  return b;
}

int PutUtf8(uint32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | (cp >> 12));
  out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (cp & 0x3F));
  return 3;
}

bool IsControl(uint32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp < 0xA0); }

// Decodes one UTF-8 sequence at s; returns its length (0 when malformed or
// cut off) and the code point in *cp. Overlong forms and surrogates count as
// malformed.
int DecodeUtf8(const unsigned char* s, uint32_t* cp) {
  unsigned char b = s[0];
  if (b < 0x80) {
    *cp = b;
    return 1;
  }
  int length;
  uint32_t value;
  uint32_t minimum;
  if ((b & 0xE0) == 0xC0) {
    length = 2, value = b & 0x1F, minimum = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    length = 3, value = b & 0x0F, minimum = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    length = 4, value = b & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  for (int i = 1; i < length; i++) {
    if ((s[i] & 0xC0) != 0x80) return 0;  // also stops at the terminator
    value = (value << 6) | (s[i] & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value < 0xE000)) return 0;
  *cp = value;
  return length;
}

}  // namespace

int ToDisplayUtf8(const char* text, int n, char* out) {
  int length = 0;
  for (int i = 0; i < n; i++) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    uint32_t cp = CodePointOf(b);
    if (b == '\n') {
      out[length++] = '\n';
    } else if (cp == 0 || IsControl(cp)) {
      out[length++] = '?';
    } else {
      length += PutUtf8(cp, out + length);
    }
  }
  return length;
}

int SanitiseUtf8(const char* text, char* out, int cap) {
  int length = 0;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  while (*s && length < cap - 1) {
    uint32_t cp;
    int n = DecodeUtf8(s, &cp);
    if (n == 0 || IsControl(cp)) {
      out[length++] = '?';
      s += n == 0 ? 1 : n;
      continue;
    }
    if (length + n > cap - 1) break;
    for (int i = 0; i < n; i++) out[length++] = static_cast<char>(s[i]);
    s += n;
  }
  out[length] = '\0';
  return length;
}

int ToHostDisplayPath(const char* logicPath, char* out, int cap) {
  int length = 0;
  char piece[3];
  for (const char* p = logicPath; *p; p++) {
    int n;
    if (*p == '\\') {
      piece[0] = '/';
      n = 1;
    } else {
      n = ToDisplayUtf8(p, 1, piece);
    }
    if (length + n > cap - 1) break;
    for (int i = 0; i < n; i++) out[length++] = piece[i];
  }
  out[length] = '\0';
  return length;
}

bool ToLogicPath(const char* hostPath, char* out, int cap) {
  int length = 0;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(hostPath);
  while (*s) {
    uint32_t cp;
    int n = DecodeUtf8(s, &cp);
    if (n == 0) return false;
    s += n;
    int byte = -1;
    if (cp == '/') {
      byte = '\\';
    } else if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      byte = static_cast<int>(cp);
    } else {
      for (int i = 0; i < 32; i++) {
        uint32_t mapped = kHigh1252[i] ? kHigh1252[i] : 0x80u + i;
        if (mapped == cp) byte = 0x80 + i;
      }
    }
    if (byte < 0) return false;
    if (length + 1 > cap - 1) return false;
    out[length++] = static_cast<char>(byte);
  }
  if (cap < 1) return false;
  out[length] = '\0';
  return true;
}
