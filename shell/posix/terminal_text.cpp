// The terminal front end's text conversions, over the shared code page
// tables (codepage.cpp) and the one UTF-8 decoder (shell/utf8.h).
#include "shell/posix/terminal_text.h"

#include <cstdint>
#include <cstring>

#include "shell/posix/posix_files.h"
#include "shell/utf8.h"

namespace {

bool IsControl(uint32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp < 0xA0); }

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

int ToDisplayUtf8(const char* text, int n, char* out) {
  int length = 0;
  for (int i = 0; i < n; i++) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    const uint32_t cp = Cp1252ToCodePoint(b);
    if (b == '\n') {
      out[length++] = '\n';
    } else if (IsControl(cp)) {  // the undefined bytes map to C1 controls
      out[length++] = '?';
    } else {
      length += EncodeUtf8(cp, out + length);
    }
  }
  return length;
}

int SanitiseUtf8(const char* text, char* out, int cap, bool slashes) {
  int length = 0;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  int32_t rest = static_cast<int32_t>(strlen(text));
  while (rest > 0 && length < cap - 1) {
    uint32_t cp;
    const int32_t n = DecodeUtf8(s, rest, &cp);
    if (n == 0 && slashes && *s == static_cast<unsigned char>(kPlatNameBackslash)) {
      out[length++] = '\\';  // a "\" of a name
      s++;
      rest--;
      continue;
    }
    if (n == 0 || IsControl(cp)) {
      out[length++] = '?';
      s += n == 0 ? 1 : n;
      rest -= n == 0 ? 1 : n;
      continue;
    }
    if (IsBidiControl(cp)) {
      // Shown, not obeyed: "<U+202E>".
      if (length + 8 > cap - 1) break;
      static const char kHex[] = "0123456789ABCDEF";
      const char escaped[8] = {
          '<',           'U', '+', kHex[cp >> 12], kHex[(cp >> 8) & 15], kHex[(cp >> 4) & 15],
          kHex[cp & 15], '>'};
      memcpy(out + length, escaped, 8);
      length += 8;
      s += n;
      rest -= n;
      continue;
    }
    if (length + n > cap - 1) break;
    for (int32_t i = 0; i < n; i++) out[length++] = static_cast<char>(s[i]);
    if (slashes && cp == '\\') out[length - 1] = '/';
    s += n;
    rest -= n;
  }
  if (cap > 0) out[length] = '\0';
  return length;
}

int ToHostDisplayPath(const char* logicPath, char* out, int cap) {
  return SanitiseUtf8(logicPath, out, cap, true);
}

bool ToLogicPath(const char* hostPath, char* out, int cap) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(hostPath);
  int32_t rest = static_cast<int32_t>(strlen(hostPath));
  int length = 0;
  while (rest > 0) {
    uint32_t cp;
    const int32_t n = DecodeUtf8(s, rest, &cp);
    if (n == 0 || length + n > cap - 1) return false;
    for (int32_t i = 0; i < n; i++) out[length++] = static_cast<char>(s[i]);
    if (cp == '/') out[length - 1] = '\\';
    if (cp == '\\') out[length - 1] = kPlatNameBackslash;  // a character of a folder's name
    s += n;
    rest -= n;
  }
  if (cap < 1) return false;
  out[length] = '\0';
  return true;
}

int CharacterCount(const char* text, int n) {
  int count = 0;
  for (int i = 0; i < n; i++) count += IsContinuation(text[i]) ? 0 : 1;
  return count;
}

int TailStart(const char* text, int n, int characters) {
  int start = n;
  while (start > 0 && characters > 0) {
    start--;
    if (!IsContinuation(text[start])) characters--;
  }
  while (start > 0 && IsContinuation(text[start])) start--;  // never inside a character
  return start;
}

int BreakBetweenWords(const char* text, int n, int columns, char* out) {
  memcpy(out, text, static_cast<size_t>(n));
  if (columns <= 0) return n;
  int lineStart = 0;   // where the current line begins in out
  int lastSpace = -1;  // the last space of it, -1: none yet
  int width = 0;       // its characters so far
  for (int i = 0; i < n; i++) {
    if (out[i] == '\n') {
      lineStart = i + 1;
      lastSpace = -1;
      width = 0;
      continue;
    }
    if (IsContinuation(out[i])) continue;
    width++;
    // A space never breaks by itself: a prompt keeps its last space, and
    // the cursor stays behind it.
    if (out[i] == ' ') {
      lastSpace = i;
      continue;
    }
    if (width > columns && lastSpace >= lineStart) {
      out[lastSpace] = '\n';
      lineStart = lastSpace + 1;
      width = CharacterCount(out + lineStart, i + 1 - lineStart);
      lastSpace = -1;
    }
  }
  return n;
}
