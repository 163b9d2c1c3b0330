// Links and special files that someone placed in the target folder before
// the run, through the whole program of this test's variant on the scripted
// front end. Pins, for every case: nothing outside the target changes, a
// directory link on an entry's way is refused with its name and the run goes
// on, and a link, FIFO or device node in a file's place is replaced after
// the overwrite question (never written through, never opened).
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "kit/variant.h"
#include "shell/shell.h"
#include "tests/hostile/writers.h"
#include "tests/support/fixtures.h"
#include "tests/support/messages.h"
#include "tests/support/script.h"

namespace {

using namespace hostile;

// Every entry below root as "path type": "d" folder, "f <size>" file,
// "l -> <target>" link, "p" FIFO. Never reads a FIFO or follows a link.
std::vector<std::string> Describe(const std::string& root, const std::string& rel = "") {
  std::vector<std::string> names;
  if (DIR* d = opendir((root + rel).c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  std::vector<std::string> out;
  for (const std::string& name : names) {
    const std::string path = rel + name;
    struct stat st;
    if (lstat((root + path).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      out.push_back(path + " d");
      for (const std::string& below : Describe(root, path + "/")) out.push_back(below);
    } else if (S_ISLNK(st.st_mode)) {
      char target[4096];
      const ssize_t n = readlink((root + path).c_str(), target, sizeof target);
      out.push_back(path + " l -> " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0));
    } else if (S_ISFIFO(st.st_mode)) {
      out.push_back(path + " p");
    } else {
      out.push_back(path + " f " + std::to_string(st.st_size));
    }
  }
  return out;
}

// What a case puts in place: links (name -> target, the target "@" standing
// for the scene's folder) and FIFOs below out/, folders made first.
struct Prepared {
  std::vector<std::string> folders;
  std::vector<std::pair<std::string, std::string>> links;
  std::vector<std::string> fifos;
};

// One case: what lies in the target, the archive's entries, the answers to
// the questions, and what the run must show and leave.
struct Case {
  const char* label;
  Prepared prepared;
  std::vector<Entry> entries;
  std::vector<int> answers;
  // The boxes: "link:<level>" is the refusal naming out/<level>,
  // "overwrite:<name>" the overwrite question for out/<name>, "stop" the stop
  // question.
  std::vector<std::string> boxes;
  std::vector<std::string> after;  // Describe(out) after the run
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

std::string DirName(const std::string& name) { return kFormat == Format::Zip ? name + "/" : name; }

const std::string kFile = "f " + std::to_string(kData.size());

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"relative_folder_link",
       {{}, {{"d", "../outside"}}, {}},
       {{"d/x", false}, {"d/new/x", false}, {"after", false}},
       {kAnswerNo, kAnswerNo},
       {"link:d", "stop", "link:d", "stop"},
       {"after " + kFile, "d l -> ../outside"}},
      {"absolute_folder_link",
       {{}, {{"d", "@outside"}}, {}},
       {{"d/x", false}, {"after", false}},
       {kAnswerNo},
       {"link:d", "stop"},
       {"after " + kFile, "d l -> @outside"}},
      {"chain_of_links",
       {{}, {{"d", "e"}, {"e", "../outside"}}, {}},
       {{"d/x", false}, {"e/y", false}, {"after", false}},
       {kAnswerNo, kAnswerNo},
       {"link:d", "stop", "link:e", "stop"},
       {"after " + kFile, "d l -> e", "e l -> ../outside"}},
      {"link_deeper_down",
       {{"a"}, {{"a/b", "../../outside"}}, {}},
       {{"a/b/c/x", false}, {"a/y", false}},
       {kAnswerNo},
       {"link:a/b", "stop"},
       {"a d", "a/b l -> ../../outside", "a/y " + kFile}},
      {"folder_entry_on_a_link",
       {{}, {{"d", "../outside"}}, {}},
       {{DirName("d"), true}, {"after", false}},
       {kAnswerNo},
       {"link:d", "stop"},
       {"after " + kFile, "d l -> ../outside"}},
      {"file_link_replaced",
       {{}, {{"x", "../outside/victim"}}, {}},
       {{"x", false}},
       {kAnswerYes},
       {"overwrite:x"},
       {"x " + kFile}},
      {"file_link_kept",
       {{}, {{"x", "../outside/victim"}}, {}},
       {{"x", false}},
       {kAnswerNo},
       {"overwrite:x"},
       {"x l -> ../outside/victim"}},
      {"dangling_link_replaced",
       {{}, {{"x", "../outside/new"}}, {}},
       {{"x", false}},
       {kAnswerYes},
       {"overwrite:x"},
       {"x " + kFile}},
      {"link_to_a_folder_in_a_file_place",
       {{}, {{"x", "../outside"}}, {}},
       {{"x", false}},
       {kAnswerYes},
       {"overwrite:x"},
       {"x " + kFile}},
      {"fifo_replaced",
       {{}, {}, {"x"}},
       {{"x", false}},
       {kAnswerYes},
       {"overwrite:x"},
       {"x " + kFile}},
      {"fifo_kept", {{}, {}, {"x"}}, {{"x", false}}, {kAnswerNo}, {"overwrite:x"}, {"x p"}},
  };
  return cases;
}

std::string Substitute(const std::string& s, const std::string& scene) {
  std::string out = s;
  const size_t at = out.find('@');
  if (at != std::string::npos) out.replace(at, 1, scene);
  return out;
}

class Links : public ::testing::TestWithParam<Case> {};

TEST_P(Links, NothingOutsideTheTargetIsReachedThroughThem) {
  const Case& c = GetParam();
  script::Reset();
  const std::string scene = script::TempDir();
  const std::string out = scene + "out/";
  mkdir((scene + "outside").c_str(), 0755);
  fixtures::WriteFile(scene + "outside/victim", {'k', 'e', 'e', 'p'});
  mkdir(out.c_str(), 0755);
  for (const std::string& f : c.prepared.folders) mkdir((out + f).c_str(), 0755);
  for (const auto& [name, target] : c.prepared.links) {
    ASSERT_EQ(symlink(Substitute(target, scene).c_str(), (out + name).c_str()), 0);
  }
  for (const std::string& f : c.prepared.fifos) ASSERT_EQ(mkfifo((out + f).c_str(), 0644), 0);
  const std::vector<std::string> outsideBefore = Describe(scene + "outside/");

  const std::string sfx = fixtures::MakeSfx(WriteArchive(c.entries), "prog.exe", kStubSize, 4);
  for (int a : c.answers) script::QueueAnswer(a);
  const int exitCode = fixtures::RunProgramOn(sfx, out);

  EXPECT_EQ(Describe(scene + "outside/"), outsideBefore) << "something outside the target changed";
  std::vector<std::string> expectedBoxes;
  for (const std::string& b : c.boxes) {
    if (b == "stop") {
      expectedBoxes.push_back(messages::kStopAll);
    } else if (b.rfind("link:", 0) == 0) {
      expectedBoxes.push_back(messages::kLinkRefused);
      // Below the text: the entry, then the link it met.
      if (script::Boxes().size() >= expectedBoxes.size()) {
        const std::string& full = script::Boxes()[expectedBoxes.size() - 1].text;
        EXPECT_EQ(full.substr(full.rfind('\n') + 1), script::ToLogicPath(out + b.substr(5)));
      }
    } else {
      expectedBoxes.push_back(messages::OverwriteText(script::ToLogicPath(out + b.substr(10))));
    }
  }
  // Each refused entry is answered No at the stop question; the run then
  // closes with their count and exit code 3.
  const int refused = static_cast<int>(std::count(c.boxes.begin(), c.boxes.end(), "stop"));
  if (refused > 0) expectedBoxes.push_back(messages::NotExtracted(refused));
  EXPECT_EQ(script::BoxTexts(), expectedBoxes);
  std::vector<std::string> after;
  for (const std::string& a : c.after) after.push_back(Substitute(a, scene));
  EXPECT_EQ(Describe(out), after);
  EXPECT_EQ(exitCode, refused > 0 ? 3 : 0);
}

INSTANTIATE_TEST_SUITE_P(Table, Links, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& testInfo) {
                           return testInfo.param.label;
                         });

// Symbolic links as entries (ZIP from a Unix host, mode 0120777, the data
// the link's target). Linux: made after every other entry where the target,
// read from the link's own folder, stays inside the target folder; refused
// with the link's name otherwise. Windows: a file holding the target, as
// before.
TEST(LinkEntries, MadeWhenTheyStayInsideRefusedOtherwise) {
  if (kFormat != Format::Zip) GTEST_SKIP() << "the tiny writers record Unix modes only in ZIP";
  struct Item {
    std::string name;
    uint32_t mode;
    std::string data;
  };
  const std::vector<Item> items = {
      {"lib.so.1", 0100644, "ELF"},       {"lib.so", 0120777, "lib.so.1"},
      {"sub/up", 0120777, "../lib.so.1"}, {"out", 0120777, "../x"},
      {"abs", 0120777, "/etc/passwd"},    {"dot", 0120777, "."},
      {"esc", 0120777, "dot/../x"},       {"deep/er/in", 0120777, "../../lib.so"},
  };
  std::vector<Entry> entries;
  for (const Item& i : items) entries.push_back({i.name, false, -1, i.data});
  Bytes zip = WriteZip(entries);
  // Made by host 3 (Unix) with the mode in the upper half of the external
  // attributes, entry by entry in the central directory.
  size_t k = 0;
  for (size_t i = 0; i + 46 < zip.size() && k < items.size(); i++) {
    if (zip[i] == 'P' && zip[i + 1] == 'K' && zip[i + 2] == 1 && zip[i + 3] == 2) {
      zip[i + 5] = 3;
      zip[i + 40] = static_cast<unsigned char>(items[k].mode);
      zip[i + 41] = static_cast<unsigned char>(items[k].mode >> 8);
      k++;
    }
  }
  {
    SCOPED_TRACE("Linux");
    // Run by hand: the tree of a run with links cannot be read as files.
    script::Reset();
    script::UseLinuxCodePage();
    for (int i = 0; i < 3; i++) script::QueueAnswer(kAnswerNo);
    fixtures::Outcome o;
    o.outDir = script::TempDir() + "out/";
    o.exitCode = fixtures::RunProgramOn(fixtures::MakeSfx(zip, "prog.exe", kStubSize, 4), o.outDir);
    o.boxes = script::BoxTexts();
    EXPECT_EQ(Describe(o.outDir),
              (std::vector<std::string>{"deep d", "deep/er d", "deep/er/in l -> ../../lib.so",
                                        "dot l -> .", "lib.so l -> lib.so.1", "lib.so.1 f 3",
                                        "sub d", "sub/up l -> ../lib.so.1"}));
    std::vector<std::string> expected;
    for (const char* refused : {"out", "abs", "esc"}) {
      expected.push_back(messages::Utf8(messages::kLinkRefused));
      expected.push_back(messages::Utf8(messages::kStopAll));
      // The refused link is the box's last line.
      const size_t box = expected.size() - 2;
      if (box < script::Boxes().size()) {
        const std::string& full = script::Boxes()[box].text;
        EXPECT_EQ(full.substr(full.rfind('\n') + 1), script::ToLogicPath(o.outDir + refused));
      }
    }
    expected.push_back(messages::NotExtracted(3));  // the three refused links
    EXPECT_EQ(o.boxes, expected);
    EXPECT_EQ(o.exitCode, 3);
  }
  {
    SCOPED_TRACE("Windows");
    const fixtures::Outcome o =
        fixtures::RunArchive(zip, "prog.exe", {}, 4, script::System::Windows9x);
    EXPECT_EQ(o.boxes, std::vector<std::string>{});
    EXPECT_EQ(Describe(o.outDir).size(), 11u);  // 8 files, 3 folders
    EXPECT_TRUE(fixtures::ReadFile(o.outDir + "lib.so") ==
                std::vector<unsigned char>({'l', 'i', 'b', '.', 's', 'o', '.', '1'}));
  }
}

}  // namespace
