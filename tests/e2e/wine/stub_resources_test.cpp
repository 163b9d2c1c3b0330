// The dialog templates as the four Windows stubs carry them: read from each
// sealed stub's resource section (no Wine needed), then checked for what a
// user would see at once: every static's text fits its box (8 dialog units
// of height per line, about 4 units of width per character), no two
// controls overlap, every control lies inside its dialog, and the target
// dialog's controls stand in their tab order with the about line in the band
// above the label. Then the manifest, the version resource and the icon
// sizes. Skips when the cross-built stubs are missing.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

std::string StubDir() {
  const char* dir = std::getenv("SFX_WIN32_STUBS");
  return dir != nullptr && *dir != 0 ? dir : SFX_WIN32_STUB_DIR;
}

Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Control {
  uint32_t style = 0;
  int x = 0, y = 0, cx = 0, cy = 0;
  int id = 0;             // -1 for 0xFFFF
  int classAtom = 0;      // 0x80 button, 0x81 edit, 0x82 static; 0 when named
  std::string className;  // when named
  std::string text;       // ASCII/Latin-1 of the title; empty for an ordinal
  bool textIsOrdinal = false;
};

struct Dialog {
  uint32_t style = 0;
  int cx = 0, cy = 0;
  std::string caption, font;
  int pointSize = 0;
  std::vector<Control> controls;
};

// A bounds-checked reader over the stub's bytes; any read outside makes
// ok false and yields 0.
struct Reader {
  const Bytes& b;
  bool ok = true;
  uint32_t U(size_t at, int n) {
    if (at + n > b.size()) {
      ok = false;
      return 0;
    }
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
    return v;
  }
  // A UTF-16 string or an ordinal (0xFFFF, value); returns the position after it.
  size_t SzOrOrd(size_t at, std::string* text, int* ordinal) {
    uint32_t first = U(at, 2);
    if (first == 0xFFFF) {
      if (ordinal) *ordinal = static_cast<int>(U(at + 2, 2));
      return at + 4;
    }
    for (; ok; at += 2) {
      uint32_t c = U(at, 2);
      if (c == 0) return at + 2;
      if (text) *text += c < 0x100 ? static_cast<char>(c) : '?';
    }
    return at;
  }
};

// The resource data of type/id (first language) as a file offset and size.
bool FindResource(const Bytes& pe, int type, int id, size_t* offset, size_t* size) {
  Reader r{pe};
  const size_t nt = r.U(0x3C, 4);
  if (r.U(nt, 4) != 0x4550) return false;
  const size_t sections = r.U(nt + 6, 2);
  const size_t optional = nt + 24;
  const size_t sectionTable = optional + r.U(nt + 20, 2);
  const uint32_t rsrcRva = r.U(optional + 96 + 2 * 8, 4);
  auto toOffset = [&](uint32_t rva, size_t* out) {
    for (size_t i = 0; i < sections; ++i) {
      const size_t s = sectionTable + 40 * i;
      const uint32_t va = r.U(s + 12, 4), raw = r.U(s + 16, 4), ptr = r.U(s + 20, 4);
      if (rva >= va && rva < va + raw) {
        *out = ptr + (rva - va);
        return true;
      }
    }
    return false;
  };
  size_t base;
  if (rsrcRva == 0 || !toOffset(rsrcRva, &base)) return false;
  // Three levels: type, name, language; an id of -1 takes the first entry.
  size_t dir = base;
  const int wanted[3] = {type, id, -1};
  for (int level = 0; level < 3; ++level) {
    const size_t count = r.U(dir + 12, 2) + r.U(dir + 14, 2);
    bool found = false;
    for (size_t i = 0; i < count && r.ok; ++i) {
      const size_t e = dir + 16 + 8 * i;
      const uint32_t name = r.U(e, 4), target = r.U(e + 4, 4);
      if (wanted[level] != -1 && name != static_cast<uint32_t>(wanted[level])) continue;
      if (level < 2) {
        if ((target & 0x80000000u) == 0) return false;
        dir = base + (target & 0x7FFFFFFFu);
      } else {
        const size_t data = base + (target & 0x7FFFFFFFu);
        *size = r.U(data + 4, 4);
        if (!toOffset(r.U(data, 4), offset)) return false;
      }
      found = true;
      break;
    }
    if (!found) return false;
  }
  return r.ok && *offset + *size <= pe.size();
}

// A DLGTEMPLATE (not the extended form) with its DLGITEMTEMPLATEs.
bool ParseDialog(const Bytes& pe, size_t at, Dialog* d) {
  Reader r{pe};
  if (r.U(at, 4) == 0xFFFF0001u) return false;  // extended template: not what we build
  d->style = r.U(at, 4);
  const size_t count = r.U(at + 8, 2);
  d->cx = static_cast<int16_t>(r.U(at + 14, 2));
  d->cy = static_cast<int16_t>(r.U(at + 16, 2));
  size_t p = at + 18;
  p = r.SzOrOrd(p, nullptr, nullptr);  // menu
  p = r.SzOrOrd(p, nullptr, nullptr);  // class
  p = r.SzOrOrd(p, &d->caption, nullptr);
  if (d->style & 0x40) {  // DS_SETFONT
    d->pointSize = static_cast<int>(r.U(p, 2));
    p = r.SzOrOrd(p + 2, &d->font, nullptr);
  }
  for (size_t i = 0; i < count && r.ok; ++i) {
    p = (p + 3) & ~static_cast<size_t>(3);
    Control c;
    c.style = r.U(p, 4);
    c.x = static_cast<int16_t>(r.U(p + 8, 2));
    c.y = static_cast<int16_t>(r.U(p + 10, 2));
    c.cx = static_cast<int16_t>(r.U(p + 12, 2));
    c.cy = static_cast<int16_t>(r.U(p + 14, 2));
    c.id = static_cast<int16_t>(r.U(p + 16, 2));
    p = r.SzOrOrd(p + 18, &c.className, &c.classAtom);
    int ordinal = -1;
    p = r.SzOrOrd(p, &c.text, &ordinal);
    c.textIsOrdinal = ordinal != -1;
    p += 2 + r.U(p, 2);  // creation data
    d->controls.push_back(c);
  }
  return r.ok;
}

bool IsStatic(const Control& c) {
  if (c.classAtom == 0x82) return true;
  std::string name = c.className;
  for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return name == "static";
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines(1);
  for (char ch : text) {
    if (ch == '\n')
      lines.emplace_back();
    else if (ch != '\r')
      lines.back() += ch;
  }
  return lines;
}

constexpr int kLineHeight = 8;    // dialog units of one line of the 8 point font
constexpr int kAverageWidth = 4;  // dialog units of an average character
constexpr uint32_t kSsTypeMask = 0x1F, kSsIcon = 0x03, kSsNoPrefix = 0x80;
constexpr uint32_t kWsTabStop = 0x00010000;

void CheckLayout(const Dialog& d) {
  for (size_t i = 0; i < d.controls.size(); ++i) {
    const Control& c = d.controls[i];
    SCOPED_TRACE("control " + std::to_string(i) + " \"" + c.text + "\"");
    EXPECT_GE(c.x, 0);
    EXPECT_GE(c.y, 0);
    EXPECT_LE(c.x + c.cx, d.cx) << "beyond the dialog's right edge";
    EXPECT_LE(c.y + c.cy, d.cy) << "beyond the dialog's bottom";
    if (IsStatic(c) && !c.textIsOrdinal && (c.style & kSsTypeMask) != kSsIcon) {
      const std::vector<std::string> lines = Lines(c.text);
      EXPECT_GE(c.cy, kLineHeight * static_cast<int>(lines.size()))
          << lines.size() << " lines need " << kLineHeight * lines.size() << " units";
      for (const std::string& line : lines) {
        size_t shown = line.size();
        if ((c.style & kSsNoPrefix) == 0) {
          for (char ch : line) shown -= ch == '&';
        }
        EXPECT_LE(static_cast<int>(shown) * kAverageWidth, c.cx) << "too wide: " << line;
      }
    }
    for (size_t j = i + 1; j < d.controls.size(); ++j) {
      const Control& o = d.controls[j];
      const bool apart = c.x + c.cx <= o.x || o.x + o.cx <= c.x || c.y + c.cy <= o.y ||
                         o.y + o.cy <= c.y;
      EXPECT_TRUE(apart) << "overlaps control " << j << " \"" << o.text << "\"";
    }
  }
}

// Runs check on each of the four cross-built stubs found (its path, its
// bytes, its format in capitals); skips when none is there and fails when
// only some are.
template <class Check>
void ForEachStub(Check check) {
  int checked = 0;
  for (const char* fmt : {"lha", "arj", "zip", "rar"}) {
    const std::string path = StubDir() + "/sfx-" + fmt + ".exe";
    if (access(path.c_str(), R_OK) != 0) continue;
    SCOPED_TRACE(path);
    std::string upper = fmt;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    check(path, ReadAll(path), upper);
    ++checked;
  }
  if (checked == 0) GTEST_SKIP() << "no cross-built stubs in " << StubDir();
  EXPECT_EQ(checked, 4);
}

TEST(StubResources, DialogsShowEveryTextWholeInAllFourStubs) {
  ForEachStub([](const std::string&, const Bytes& pe, const std::string& upper) {
    for (int id : {102, 103}) {
      SCOPED_TRACE("dialog " + std::to_string(id));
      size_t offset = 0, size = 0;
      ASSERT_TRUE(FindResource(pe, 5, id, &offset, &size));  // RT_DIALOG
      Dialog d;
      ASSERT_TRUE(ParseDialog(pe, offset, &d));
      EXPECT_EQ(d.caption, "Halvesund - Selbstentpackendes " + upper + "-Archiv");
      EXPECT_EQ(d.font, "MS Sans Serif");
      EXPECT_EQ(d.pointSize, 8);
      EXPECT_EQ(d.cx, 260);
      EXPECT_EQ(d.cy, 95);
      CheckLayout(d);
      if (id != 102) continue;
      // Tab order: edit, the three buttons; then the label and the about line.
      ASSERT_EQ(d.controls.size(), 6u);
      const int ids[] = {1001, 1002, 1003, 1004, -1, -1};
      for (size_t i = 0; i < 6; ++i) EXPECT_EQ(d.controls[i].id, ids[i]) << i;
      for (size_t i = 0; i < 4; ++i) EXPECT_NE(d.controls[i].style & kWsTabStop, 0u) << i;
      const Control& label = d.controls[4];
      EXPECT_EQ(label.text, "Zielverzeichnis zum Entpacken des Archivs:");
      EXPECT_EQ(std::vector<int>({label.x, label.y, label.cx, label.cy}),
                std::vector<int>({8, 32, 208, 10}));
      const Control& about = d.controls[5];
      EXPECT_TRUE(IsStatic(about));
      EXPECT_EQ(about.text.rfind("Halvesund", 0), 0u) << about.text;
      EXPECT_LE(about.y + about.cy, 32) << "the about line belongs in the band above the label";
    }
  });
}

// One node of a version resource: length, value length, type (1: text),
// a UTF-16 key, then the value and the children, each 32-bit aligned.
struct VersionNode {
  std::string key;
  std::string text;             // a text value, Latin-1 as bytes
  std::vector<uint8_t> binary;  // a binary value
  std::vector<VersionNode> children;
};

bool ParseVersionNode(const Bytes& pe, size_t at, size_t end, VersionNode* node) {
  Reader r{pe};
  const size_t length = r.U(at, 2), valueLength = r.U(at + 2, 2), type = r.U(at + 4, 2);
  if (length < 6 || at + length > end) return false;
  size_t p = r.SzOrOrd(at + 6, &node->key, nullptr);
  p = (p + 3) & ~static_cast<size_t>(3);
  if (type == 1) {
    std::string text;
    if (valueLength > 0) r.SzOrOrd(p, &text, nullptr);
    node->text = text;
    p += 2 * valueLength;
  } else {
    for (size_t i = 0; i < valueLength; ++i)
      node->binary.push_back(static_cast<uint8_t>(r.U(p + i, 1)));
    p += valueLength;
  }
  for (p = (p + 3) & ~static_cast<size_t>(3); p < at + length && r.ok;) {
    VersionNode child;
    if (!ParseVersionNode(pe, p, at + length, &child)) return false;
    p = (p + r.U(p, 2) + 3) & ~static_cast<size_t>(3);
    node->children.push_back(child);
  }
  return r.ok;
}

// What today's Windows reads before it runs a stub: the manifest (execution
// level, the supported systems, DPI awareness, common controls 6, long
// paths), the version resource of Explorer's details, and the icon sizes.
TEST(StubResources, ManifestVersionResourceAndIconSizes) {
  ForEachStub([](const std::string&, const Bytes& pe, const std::string& upper) {
    size_t offset = 0, size = 0;
    ASSERT_TRUE(FindResource(pe, 24, 1, &offset, &size));  // RT_MANIFEST
    const std::string manifest(pe.begin() + offset, pe.begin() + offset + size);
    for (
        const char* element :
        {"<requestedExecutionLevel level=\"asInvoker\"/>",
         "<supportedOS Id=\"{e2011457-1546-43c5-a5fe-008deee3d3f0}\"/>",  // Vista
         "<supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>",  // 7
         "<supportedOS Id=\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\"/>",  // 8
         "<supportedOS Id=\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\"/>",  // 8.1
         "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>",  // 10 and 11
         "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true</dpiAware>",
         "<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true</longPathAware>",
         "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\" processorArchitecture=\"x86\" "
         "publicKeyToken=\"6595b64144ccf1df\"",
         "version=\"" SFX_VERSION ".0\""}) {
      EXPECT_NE(manifest.find(element), std::string::npos) << element;
    }

    ASSERT_TRUE(FindResource(pe, 16, 1, &offset, &size));  // RT_VERSION
    VersionNode root;
    ASSERT_TRUE(ParseVersionNode(pe, offset, offset + size, &root));
    EXPECT_EQ(root.key, "VS_VERSION_INFO");
    ASSERT_EQ(root.binary.size(), 52u);  // VS_FIXEDFILEINFO
    Reader fixed{root.binary};
    EXPECT_EQ(fixed.U(0, 4), 0xFEEF04BDu);
    int major = 0, minor = 0, patch = 0;
    ASSERT_EQ(std::sscanf(SFX_VERSION, "%d.%d.%d", &major, &minor, &patch), 3);
    const uint32_t high = static_cast<uint32_t>(major) << 16 | static_cast<uint32_t>(minor);
    const uint32_t low = static_cast<uint32_t>(patch) << 16;
    EXPECT_EQ(std::vector<uint32_t>({fixed.U(8, 4), fixed.U(12, 4), fixed.U(16, 4),
                                     fixed.U(20, 4)}),
              std::vector<uint32_t>({high, low, high, low}))
        << "file and product version";
    std::map<std::string, std::string> strings;
    std::string table, translation;
    for (const VersionNode& block : root.children) {
      for (const VersionNode& child : block.children) {
        if (block.key == "StringFileInfo") {
          table = child.key;
          for (const VersionNode& value : child.children) strings[value.key] = value.text;
        } else if (block.key == "VarFileInfo" && child.key == "Translation") {
          translation.assign(child.binary.begin(), child.binary.end());
        }
      }
    }
    EXPECT_EQ(table, "040704E4") << "German, code page 1252";
    EXPECT_EQ(translation, std::string("\x07\x04\xE4\x04", 4));
    EXPECT_EQ(strings["CompanyName"], "Halvesund");
    // The texts as UTF-16 code units below 0x100: "\xFC" is the "ü".
    EXPECT_EQ(strings["FileDescription"], "Halvesund Selbstentpacker f\xFCr " + upper + "-Archive");
    EXPECT_EQ(strings["ProductName"], "Halvesund Selbstentpacker");
    EXPECT_EQ(strings["FileVersion"], SFX_VERSION);
    EXPECT_EQ(strings["ProductVersion"], SFX_VERSION);
    EXPECT_NE(strings["LegalCopyright"].find("Halvesund"), std::string::npos);

    // Icon group 101: one image per size, so that none is stretched.
    ASSERT_TRUE(FindResource(pe, 14, 101, &offset, &size));  // RT_GROUP_ICON
    Reader group{pe};
    std::vector<int> sizes;
    for (size_t i = 0; i < group.U(offset + 4, 2); ++i)
      sizes.push_back(static_cast<int>(group.U(offset + 6 + 14 * i, 1)));
    EXPECT_EQ(sizes, std::vector<int>({16, 32, 48}));
  });
}

// The budget of a Windows stub: 48 KiB, manifest, version resource and
// icons included, so that a new feature that does not fit shows here and not
// on a user's machine.
TEST(StubResources, EveryWindowsStubFitsIntoItsBudget) {
  constexpr size_t kWindowsStubBudget = 48 * 1024;
  ForEachStub([&](const std::string&, const Bytes& pe, const std::string&) {
    EXPECT_LE(pe.size(), kWindowsStubBudget);
  });
}

}  // namespace
