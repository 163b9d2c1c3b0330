// What every failure of an entry tells, through the whole program of this
// test's variant on the scripted front end: the catalogue's text as the
// first line, the entry's path below it (shortened in the middle when long),
// and the reason where there is one: the system's words for a failed file
// or directory service, "Pfad zu lang" where the length was it, the name of
// a method the program does not decode. Then the target check of the target
// dialog: a target that cannot be made is refused with its reason and the
// dialog stays; a second, good target extracts.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "shell/shell.h"
#include "tests/hostile/writers.h"
#include "tests/support/fixtures.h"
#include "tests/support/messages.h"
#include "tests/support/script.h"

namespace {

using hostile::Bytes;
using hostile::Entry;

// The first entry's method made one the program does not decode, with the
// name the box gives it; header checksums written again.
std::string RefuseFirstMethod(Bytes* a) {
  Bytes& b = *a;
  if (kFormat == Format::Lha) {
    b[5] = '7';  // "-lh0-" -> "-lh7-"; the level-0 header sum follows
    b[1] = static_cast<unsigned char>(b[1] + 7);
    return "lh7";
  }
  if (kFormat == Format::Zip) {
    b[8] = 14;  // LZMA, in the local header and in the central one
    for (size_t i = 0; i + 4 < b.size(); i++) {
      if (b[i] == 'P' && b[i + 1] == 'K' && b[i + 2] == 1 && b[i + 3] == 2) {
        b[i + 10] = 14;
        break;
      }
    }
    return "LZMA";
  }
  if (kFormat == Format::Rar) {
    // Marker 7 and main header 13 bytes; the file header's CRC, then from
    // its type on: the version at 22.
    const size_t header = 20;
    b[header + 2 + 22] = 29;
    const uint16_t size = static_cast<uint16_t>(b[header + 5] | b[header + 6] << 8);
    const uint32_t crc = hostile::Crc32(&b[header + 2], size - 2u);
    b[header] = static_cast<unsigned char>(crc);
    b[header + 1] = static_cast<unsigned char>(crc >> 8);
    return "Version 29";
  }
  // ARJ: the second header (the first is the archive's): id, size, the
  // basic header with its method at 5, its CRC-32 behind it.
  size_t at = 0;
  for (int seen = 0; at + 1 < b.size(); at++) {
    if (b[at] == 0x60 && b[at + 1] == 0xEA && ++seen == 2) break;
  }
  const size_t size = b[at + 2] | b[at + 3] << 8;
  b[at + 4 + 5] = 7;
  const uint32_t crc = hostile::Crc32(&b[at + 4], size);
  for (int k = 0; k < 4; k++) b[at + 4 + size + k] = static_cast<unsigned char>(crc >> (8 * k));
  return "Methode 7";
}

struct Case {
  const char* what;
  std::string name;                                 // the failing entry, first of the archive
  std::function<void(const std::string&)> prepare;  // target folder (host form, made)
  std::function<std::string(Bytes*)> change;        // the archive; returns the expected reason
  std::string text;
  std::string reason;  // "" for none
  bool later;          // the entry behind it extracts (the fault was this entry's only)
};

const std::string kLong(300, 'n');

std::vector<Case> Cases() {
  const std::string nothing;
  return {
      {"damaged data: no reason", "kaputt.txt", nullptr,
       [](Bytes* a) {
         // The content, changed behind its CRC.
         for (size_t i = 0; i + 4 < a->size(); i++) {
           if (std::memcmp(&(*a)[i], hostile::kData.data(), 4) == 0) {
             (*a)[i] ^= 1;
             break;
           }
         }
         return std::string();
       },
       messages::kDamaged, "", true},
      {"a folder in the file's place", "ordner.txt",
       [](const std::string& out) { mkdir((out + "ordner.txt").c_str(), 0755); }, nullptr,
       messages::kCannotCreate, strerror(EEXIST), true},
      {"a file in a folder's place", "datei/innen.txt",
       [](const std::string& out) { fixtures::WriteFile(out + "datei", {'x'}); }, nullptr,
       messages::kCannotMakeDir, strerror(EEXIST), true},
      {"a name longer than the system takes", kLong + ".txt", nullptr, nullptr,
       messages::kCannotCreate, messages::kPathTooLong, true},
      {"the disk fills up", "voll.txt", [](const std::string&) { script::FailWriteAfter(3); },
       nullptr, messages::kCannotWrite, strerror(ENOSPC), false},
      {"the drive takes no files", "nur-lesen.txt",
       [](const std::string&) { script::FailCreateOutput(); }, nullptr, messages::kCannotCreate,
       strerror(EACCES), false},
      {"a method not decoded", "methode.txt", nullptr, RefuseFirstMethod, messages::kUnsupported,
       "@", true},
  };
}

TEST(FailureLines, TextPathAndReason) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    // An LHA level-0 name has at most 255 bytes: no component too long.
    if (kFormat == Format::Lha && c.name.size() > 255) continue;
    script::Reset();
    script::UseLinuxCodePage();
    const std::string out = script::TempDir() + "out/";
    mkdir(out.c_str(), 0755);
    if (c.prepare) c.prepare(out);
    Bytes archive = hostile::WriteArchive({{c.name, false}, {"danach.txt", false}});
    std::string reason = c.reason;
    if (c.change) {
      const std::string given = c.change(&archive);
      if (reason == "@") reason = given;
    }
    script::QueueAnswer(kAnswerOk);
    script::QueueAnswer(kAnswerNo);  // go on after the failure
    const std::string sfx = fixtures::MakeSfx(archive, "prog.exe", hostile::kStubSize, 4);
    EXPECT_EQ(fixtures::RunProgramOn(sfx, out), 3);
    // One box for the failed entry, the question whether to stop, (the same
    // for the next entry where the fault stays,) the count.
    ASSERT_EQ(script::Boxes().size(), c.later ? 3u : 5u) << script::Boxes()[0].text;
    const std::string& box = script::Boxes()[0].text;
    const std::string path = script::ToLogicPath(out + c.name);
    std::string want = messages::Utf8(c.text) + "\n";
    if (path.size() <= 60) {
      want += path;
    } else {
      // The middle gave way: the root and the file name stay.
      const size_t end = box.find('\n', want.size());
      const std::string line = box.substr(want.size(), end - want.size());
      EXPECT_LE(line.size(), 60u) << line;
      EXPECT_EQ(line.rfind("\\...", 0), 0u) << line;
      EXPECT_EQ(line.substr(line.size() - 10), std::string(6, 'n') + ".txt") << line;
      want += line;
    }
    if (!reason.empty()) want += "\n" + messages::Utf8(reason);
    EXPECT_EQ(box, want);
    EXPECT_EQ(script::Boxes()[0].style, kBoxError);
    EXPECT_EQ(script::Boxes()[1].text, messages::kStopAll);
    EXPECT_EQ(fixtures::Exists(out + "danach.txt"), c.later) << "the run went on";
  }
}

// The target is made when it is accepted. A target that cannot be made is
// refused with the folder's message (its path, the system's reason), nothing
// of the attempt stays, the dialog stays open and a second, good target
// extracts; the last row cancels after the refusal.
TEST(FailureLines, TargetCheckedWhenAccepted) {
  struct Row {
    const char* what;
    std::string bad;  // below the scene; "" for none
    std::function<void(const std::string&)> prepare;
    std::string reason;
    bool cancelAfter;
  } rows[] = {
      {"a good target at once", "", nullptr, "", false},
      {"a file where a folder of the target must go", "datei/ziel",
       [](const std::string& scene) { fixtures::WriteFile(scene + "datei", {'x'}); },
       strerror(EEXIST), false},
      {"a target name longer than the system takes", "neu/" + std::string(300, 'z'), nullptr,
       messages::kPathTooLong, false},
      {"refused, then cancelled", "datei/ziel",
       [](const std::string& scene) { fixtures::WriteFile(scene + "datei", {'x'}); },
       strerror(EEXIST), true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    script::Reset();
    script::UseLinuxCodePage();
    const std::string scene = script::TempDir();
    if (r.prepare) r.prepare(scene);
    const std::string sfx = fixtures::MakeSfx(hostile::WriteArchive({{"a.txt", false}}), "prog.exe",
                                              hostile::kStubSize, 4);
    script::SetOwnFile(sfx);
    std::vector<script::TargetStep> steps;
    if (!r.bad.empty()) steps.push_back({script::TargetStep::Type, scene + r.bad});
    steps.push_back({script::TargetStep::Accept, ""});
    if (r.cancelAfter) {
      steps.push_back({script::TargetStep::Cancel, ""});
    } else {
      steps.push_back({script::TargetStep::Type, scene + "gut"});
      steps.push_back({script::TargetStep::Accept, ""});
    }
    script::ScriptTarget(steps);
    const int code = RunProgram();
    std::vector<std::string> texts = script::BoxTexts();
    if (r.bad.empty()) {
      EXPECT_EQ(texts, std::vector<std::string>{});
    } else {
      ASSERT_FALSE(texts.empty());
      // The folder's message: its text, the target (shortened when long),
      // the reason.
      const std::string& box = script::Boxes()[0].text;
      const size_t first = box.find('\n');
      const size_t last = box.rfind('\n');
      EXPECT_EQ(box.substr(0, first), messages::kCannotMakeDir) << box;
      EXPECT_EQ(box.substr(last + 1), r.reason) << box;
      EXPECT_EQ(box[first + 1], '\\') << box;
      EXPECT_FALSE(fixtures::Exists(scene + "neu")) << "nothing of the attempt stays";
    }
    if (r.cancelAfter) {
      EXPECT_EQ(code, 1);
      EXPECT_EQ(texts.size(), 1u) << "no count: nothing was begun";
      EXPECT_FALSE(fixtures::Exists(scene + "gut"));
    } else {
      EXPECT_EQ(code, 0);
      EXPECT_TRUE(fixtures::Exists(scene + (r.bad.empty() ? "prog/a.txt" : "gut/a.txt")));
    }
  }
}

// A run that stops removes the folders it made that stayed empty: the
// parents of the entry that failed, an empty folder of the archive's. A
// folder that holds a file stays, and so does everything that was there.
TEST(FailureLines, AStoppedRunLeavesNoEmptyFolderOfItsMaking) {
  script::Reset();
  script::UseLinuxCodePage();
  const std::string out = script::TempDir() + "out/";
  mkdir(out.c_str(), 0755);
  mkdir((out + "alt").c_str(), 0755);
  Entry bad{"neu/tief/kaputt.txt", false};
  bad.data = "zerbrochen";
  // A ZIP folder entry is known by the "/" that ends its name.
  const std::string folder = kFormat == Format::Zip ? "leer/" : "leer";
  Bytes archive = hostile::WriteArchive({{"voll/a.txt", false}, {folder, true}, bad});
  const auto at = std::search(archive.begin(), archive.end(), bad.data.begin(), bad.data.end());
  ASSERT_NE(at, archive.end());
  *at ^= 1;  // the content changed behind its CRC
  script::QueueAnswer(kAnswerOk);
  script::QueueAnswer(kAnswerYes);  // stop after the failure
  const std::string sfx = fixtures::MakeSfx(archive, "prog.exe", hostile::kStubSize, 4);
  EXPECT_EQ(fixtures::RunProgramOn(sfx, out), 1);
  ASSERT_FALSE(script::Boxes().empty());
  EXPECT_EQ(script::Boxes()[0].text.rfind(messages::Utf8(messages::kDamaged), 0), 0u);
  EXPECT_TRUE(fixtures::Exists(out + "voll/a.txt"));
  EXPECT_FALSE(fixtures::Exists(out + "neu/tief/kaputt.txt"));
  EXPECT_FALSE(fixtures::Exists(out + "neu")) << "the failed entry's folders";
  EXPECT_FALSE(fixtures::Exists(out + "leer")) << "the archive's empty folder";
  EXPECT_TRUE(fixtures::Exists(out + "alt")) << "a folder that was there";
}

// "Ja, alle" and "Nein, alle" at the overwrite question: asked once, the
// answer holds for every later existing file of the run, in the run-wide
// field where the command line's answer lives.
TEST(FailureLines, AnAnswerForAllIsAskedOnce) {
  for (const int answer : {kAnswerYesAll, kAnswerNoAll}) {
    SCOPED_TRACE(answer == kAnswerYesAll ? "Ja, alle" : "Nein, alle");
    script::Reset();
    const std::string out = script::TempDir() + "out/";
    mkdir(out.c_str(), 0755);
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) fixtures::WriteFile(out + name, {'o'});
    script::QueueAnswer(answer);
    const std::string sfx = fixtures::MakeSfx(
        hostile::WriteArchive({{"a.txt", false}, {"b.txt", false}, {"c.txt", false}}), "prog.exe",
        hostile::kStubSize, 4);
    EXPECT_EQ(fixtures::RunProgramOn(sfx, out), 0);
    ASSERT_EQ(script::Boxes().size(), 1u);
    EXPECT_EQ(script::Boxes()[0].style, kBoxOverwrite);
    EXPECT_EQ(g_runOptions.existingFiles,
              answer == kAnswerYesAll ? ExistingFiles::Replace : ExistingFiles::Keep);
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
      const Bytes data = fixtures::ReadFile(out + name);
      EXPECT_EQ(std::string(data.begin(), data.end()),
                answer == kAnswerYesAll ? hostile::kData : "o")
          << name;
    }
  }
}

}  // namespace
