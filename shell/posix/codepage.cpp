// The code pages of the POSIX layers, in one place: code page 1252 (the
// message catalogue, RAR names from a Win32 host, the logic's strings in the
// scripted front end's Windows emulation) and code page 850 (MS-DOS names),
// each to Unicode, and the name step into the logic's code page.
//
// Code page 850 goes through code page 1252 on purpose: the Windows stubs
// convert it with OemToCharBuffA into ANSI, and the Linux stubs give the
// same characters, as UTF-8. A character that 1252 lacks (box drawing, some
// symbols) maps to the base letter of its decomposition or to "_".
#include "shell/posix/posix_files.h"
#include "shell/utf8.h"

namespace {

// Code page 850 to code page 1252, 0x80 to 0xFF. Written by a script from the
// two code pages' tables: do not edit by hand.
const unsigned char kOem850ToAnsi[128] = {
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7,  // 0x80
    0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xC4, 0xC5,  // 0x88
    0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9,  // 0x90
    0xFF, 0xD6, 0xDC, 0xF8, 0xA3, 0xD8, 0xD7, 0x83,  // 0x98
    0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0xAA, 0xBA,  // 0xA0
    0xBF, 0xAE, 0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB,  // 0xA8
    0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0xC1, 0xC2, 0xC0,  // 0xB0
    0xA9, 0x5F, 0x5F, 0x5F, 0x5F, 0xA2, 0xA5, 0x5F,  // 0xB8
    0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0xE3, 0xC3,  // 0xC0
    0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0xA4,  // 0xC8
    0xF0, 0xD0, 0xCA, 0xCB, 0xC8, 0x5F, 0xCD, 0xCE,  // 0xD0
    0xCF, 0x5F, 0x5F, 0x5F, 0x5F, 0xA6, 0xCC, 0x5F,  // 0xD8
    0xD3, 0xDF, 0xD4, 0xD2, 0xF5, 0xD5, 0xB5, 0xFE,  // 0xE0
    0xDE, 0xDA, 0xDB, 0xD9, 0xFD, 0xDD, 0xAF, 0xB4,  // 0xE8
    0xAD, 0xB1, 0x20, 0xBE, 0xB6, 0xA7, 0xF7, 0xB8,  // 0xF0
    0xB0, 0xA8, 0xB7, 0xB9, 0xB3, 0xB2, 0x5F, 0xA0,  // 0xF8
};

// Code page 850 to Unicode, 0x80 to 0xFF, as Windows NT converts an OEM name
// (MultiByteToWideChar with the OEM code page): used by the scripted front
// end's NT emulation. Written by a script from the code page's table: do not
// edit by hand.
const uint16_t kOem850ToUnicode[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 0x80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 0x88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 0x90
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,  // 0x98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 0xA0
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // 0xA8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,  // 0xB0
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,  // 0xB8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,  // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,  // 0xC8
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,  // 0xD0
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,  // 0xD8
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,  // 0xE0
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,  // 0xE8
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,  // 0xF0
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,  // 0xF8
};

// Code points of code page 1252 0x80 to 0x9F; 0 marks the five bytes the
// code page leaves undefined.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

PosixLogicCodePage g_logicCodePage = PosixLogicCodePage::Utf8;

}  // namespace

uint32_t Cp1252ToCodePoint(unsigned char b) {
  if (b >= 0x80 && b < 0xA0 && kCp1252High[b - 0x80] != 0) return kCp1252High[b - 0x80];
  return b;  // the undefined bytes as the C1 controls of their value
}

int CodePointToCp1252(uint32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp < 0x100)) return static_cast<int>(cp);
  for (int i = 0; i < 32; i++) {
    if (kCp1252High[i] == cp) return 0x80 + i;
  }
  if (cp >= 0x80 && cp < 0xA0 && kCp1252High[cp - 0x80] == 0) return static_cast<int>(cp);
  return -1;
}

unsigned char Oem850ToCp1252(unsigned char b) { return b < 0x80 ? b : kOem850ToAnsi[b - 0x80]; }

void PosixSetLogicCodePage(PosixLogicCodePage codePage) { g_logicCodePage = codePage; }
PosixLogicCodePage PosixGetLogicCodePage() { return g_logicCodePage; }

NameRules PosixNameRules() {
  return g_logicCodePage == PosixLogicCodePage::Utf8 ? NameRules::Posix : NameRules::Windows;
}

int32_t PosixNameToSystem(const char* src, int32_t n, NameCharset charset, char* dst) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(src);
  const bool nt = g_logicCodePage == PosixLogicCodePage::NtUtf8;
  const bool utf8 = g_logicCodePage != PosixLogicCodePage::Cp1252;
  int32_t out = 0;
  for (int32_t i = 0; i < n;) {
    uint32_t cp;
    if (s[i] < 0x80) {  // ASCII, the common case: the same in every code page
      dst[out++] = static_cast<char>(s[i++]);
      continue;
    }
    if (charset == NameCharset::Utf8) {
      const int32_t k = DecodeUtf8(s + i, n - i, &cp);
      i += k == 0 ? 1 : k;
      if (k == 0) {
        dst[out++] = '_';
        continue;
      }
    } else if (nt) {
      // NT: from the archive's character straight to Unicode, exactly.
      cp = charset == NameCharset::Ansi ? Cp1252ToCodePoint(s[i]) : kOem850ToUnicode[s[i] - 0x80];
      i++;
    } else {
      const unsigned char b = charset == NameCharset::Ansi ? s[i] : Oem850ToCp1252(s[i]);
      i++;
      if (!utf8) {
        dst[out++] = static_cast<char>(b);
        continue;
      }
      cp = Cp1252ToCodePoint(b);
    }
    if (utf8) {
      // A bidirectional control in a name is not obeyed but replaced.
      if (IsBidiControl(cp)) {
        dst[out++] = '_';
      } else {
        out += EncodeUtf8(cp, dst + out);
      }
    } else {
      // The Windows conversion emulated: a character code page 1252 lacks
      // becomes "_".
      const int b = CodePointToCp1252(cp);
      dst[out++] = static_cast<char>(b < 0 ? '_' : b);
    }
  }
  return out;
}

const char* PosixCatalogueText(const char* catalogue, char* buf, int cap) {
  if (g_logicCodePage == PosixLogicCodePage::Cp1252) return catalogue;
  int length = 0;
  for (const char* p = catalogue; *p; p++) {
    char piece[4];
    const int k = EncodeUtf8(Cp1252ToCodePoint(static_cast<unsigned char>(*p)), piece);
    if (length + k > cap - 1) break;
    for (int j = 0; j < k; j++) buf[length++] = piece[j];
  }
  if (cap > 0) buf[length] = '\0';
  return buf;
}
