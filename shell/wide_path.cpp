// The UTF-16 form of the logic's paths (wide_path.h). UTF-8 here is the
// generalised form that also carries unpaired surrogates, since NTFS names
// are any sequence of 16-bit units.
#include "shell/wide_path.h"

#include "shell/utf8.h"

int32_t Utf8ToUtf16(const char* text, int32_t n, uint16_t* out, int32_t cap) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* const end = s + n;
  int32_t units = 0;
  while (s < end) {
    const unsigned char b = *s;
    uint32_t cp = 0xFFFD;
    int32_t length = 1;
    int32_t extra = 0;
    uint32_t value = 0;
    uint32_t minimum = 0;
    if (b < 0x80) {
      cp = b;
    } else if (b >= 0xC2 && b < 0xE0) {
      extra = 1, value = b & 0x1F, minimum = 0x80;
    } else if (b >= 0xE0 && b < 0xF0) {
      extra = 2, value = b & 0x0F, minimum = 0x800;
    } else if (b >= 0xF0 && b < 0xF5) {
      extra = 3, value = b & 0x07, minimum = 0x10000;
    }
    if (extra > 0 && end - s > extra) {
      int32_t i = 1;
      for (; i <= extra && (s[i] & 0xC0) == 0x80; i++) value = value << 6 | (s[i] & 0x3F);
      if (i > extra && value >= minimum && value <= 0x10FFFF) cp = value, length = extra + 1;
    }
    const int32_t k = cp >= 0x10000 ? 2 : 1;
    if (units + k >= cap) return -1;
    if (k == 2) {
      out[units++] = static_cast<uint16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out[units++] = static_cast<uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out[units++] = static_cast<uint16_t>(cp);
    }
    s += length;
  }
  if (units >= cap) return -1;
  out[units] = 0;
  return units;
}

int32_t Utf16ToUtf8(const uint16_t* units, int32_t n, char* out, int32_t cap) {
  int32_t length = 0;
  for (int32_t i = 0; i < n;) {
    uint32_t cp = units[i++];
    if (cp >= 0xD800 && cp < 0xDC00 && i < n && units[i] >= 0xDC00 && units[i] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i++] - 0xDC00);
    }
    char piece[4];
    const int32_t k = EncodeUtf8(cp, piece);
    if (length + k >= cap) return -1;
    for (int32_t j = 0; j < k; j++) out[length++] = piece[j];
  }
  if (length >= cap) return -1;
  out[length] = '\0';
  return length;
}

int32_t LongPathForm(const uint16_t* path, int32_t n, uint16_t* out, int32_t cap) {
  // "\\?\" before a drive path; "\\?\UNC" in place of the first "\" of a
  // share's "\\server\share" (a path of that length has its first units).
  const char* prefix = "";
  int32_t skip = 0;
  if (n >= kWideShortPathLimit) {
    const uint16_t letter = path[0] | 0x20;
    const bool prefixed = (path[2] == '?' || path[2] == '.') && path[3] == '\\';
    if (letter >= 'a' && letter <= 'z' && path[1] == ':' && path[2] == '\\') {
      prefix = "\\\\?\\";
    } else if (path[0] == '\\' && path[1] == '\\' && !prefixed) {
      prefix = "\\\\?\\UNC";
      skip = 1;
    }
  }
  int32_t p = 0;
  while (prefix[p] != 0) p++;
  const int32_t length = p + n - skip;
  if (length >= cap) return -1;
  // From the end, so that out may be path itself: every unit moves up.
  for (int32_t i = n - 1; i >= skip; i--) out[p + i - skip] = path[i];
  for (int32_t i = 0; i < p; i++) out[i] = static_cast<uint16_t>(prefix[i]);
  out[length] = 0;
  return length;
}
