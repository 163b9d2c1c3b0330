// Everything the programs write: directory chains (MakePath), the output file
// of one entry with the overwrite question (ExtractToFile), and the single
// place where decoded bytes reach the file (WriteOutput), behind the kit's
// delivery step (DeliverOutput). A partly written file never remains: every
// failure after the creation deletes it.
#include <cstring>

#include "kit/checksum.h"
#include "shell/shell.h"

PlatFile g_outputHandle;  // kPlatNoFile from RunProgram on, but while an entry is written

namespace {

int32_t LastBackslash(const char* p, int32_t end) {
  for (int32_t i = end - 1; i >= 0; i--) {
    if (p[i] == '\\') return i;
  }
  return -1;
}

int32_t NextBackslash(const char* p, int32_t from, int32_t length) {
  for (int32_t i = from; i < length; i++) {
    if (p[i] == '\\') return i;
  }
  return length;
}


// A failed directory or file service on path: the link it refused, named
// where the reason goes, or else text with the system's reason. Sets
// FailFlag.
void ReportOutputFailure(const char* path, const char* text) {
  const int32_t link = PlatRefusedLink(path);
  if (link > 0) {
    char* named = static_cast<char*>(PlatAlloc(link + 1));
    if (named != nullptr) {
      memcpy(named, path, static_cast<size_t>(link));
      named[link] = '\0';
    }
    ShowErrorDetail(kMsgLinkRefused, named);
    PlatFree(named);
  } else {
    ShowSystemError(text);
  }
  g_failFlag = 1;
}

// The folders this run created, the newest first, each in a block of its
// own: what a run that does not finish removes again where it stayed empty.
struct CreatedFolder {
  CreatedFolder* next;
  char path[1];  // NUL-terminated, as long as the block
};
CreatedFolder* g_createdFolders = nullptr;

// path[0, n) is the folder, path[n] its NUL. Without memory for the record
// the folder is not recorded: it stays.
__attribute__((noinline)) void RememberFolder(const char* path, int32_t n) {
  CreatedFolder* f = static_cast<CreatedFolder*>(PlatAlloc(static_cast<int32_t>(sizeof *f) + n));
  if (f == nullptr) return;
  memcpy(f->path, path, static_cast<size_t>(n) + 1);
  f->next = g_createdFolders;
  g_createdFolders = f;
}

// The files this run created: the hash of each path (case-blind under the
// Windows rules, where "A.TXT" and "a.txt" are one file) with the hash of
// the entry name it came from, in a table with open addressing, grown by
// doubling. Two different names that meet in one output name (two Greek
// names in the ANSI code page, "ab:c" and "ab?c" both "ab_c", "x." and "x")
// find the earlier file here.
struct CreatedFile {
  uint32_t path;  // 0: a free slot
  uint32_t name;
};
struct CreatedFiles {
  CreatedFile* slots;
  int32_t capacity;  // a power of two
  int32_t count;
};
CreatedFiles g_created = {nullptr, 0, 0};

uint32_t Fnv1a(uint32_t h, unsigned c) { return (h ^ c) * 16777619u; }

uint32_t PathHash(const char* path) {
  const bool fold = PlatNameRules() == NameRules::Windows;
  uint32_t h = 2166136261u;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(path); *p != 0; p++) {
    h = Fnv1a(h, fold && *p >= 'a' && *p <= 'z' ? *p - 32u : *p);
  }
  return h == 0 ? 1 : h;
}

// The slot of the path's hash, or the free slot where it would go.
CreatedFile* FindCreated(CreatedFile* slots, int32_t capacity, uint32_t path) {
  const int32_t mask = capacity - 1;
  int32_t i = static_cast<int32_t>(path) & mask;
  while (slots[i].path != 0 && slots[i].path != path) i = (i + 1) & mask;
  return &slots[i];
}

// The file this run created at the path, or nullptr.
const CreatedFile* CreatedAt(const char* path) {
  if (g_created.capacity == 0) return nullptr;
  const CreatedFile* f = FindCreated(g_created.slots, g_created.capacity, PathHash(path));
  return f->path != 0 ? f : nullptr;
}

// Records a file this run created. Without memory for a larger table the
// file is not recorded: a later name that meets it is asked about, as ever.
void RememberCreated(const char* path, uint32_t name) {
  if (2 * (g_created.count + 1) > g_created.capacity) {
    const int32_t capacity = g_created.capacity == 0 ? 256 : 2 * g_created.capacity;
    if (capacity > (1 << 24)) return;
    const size_t bytes = sizeof(CreatedFile) * static_cast<size_t>(capacity);
    CreatedFile* slots = static_cast<CreatedFile*>(PlatAlloc(static_cast<int32_t>(bytes)));
    if (slots == nullptr) return;
    memset(slots, 0, bytes);
    for (int32_t i = 0; i < g_created.capacity; i++) {
      if (g_created.slots[i].path != 0) {
        *FindCreated(slots, capacity, g_created.slots[i].path) = g_created.slots[i];
      }
    }
    PlatFree(g_created.slots);
    g_created.slots = slots;
    g_created.capacity = capacity;
  }
  const uint32_t h = PathHash(path);
  CreatedFile* f = FindCreated(g_created.slots, g_created.capacity, h);
  if (f->path == 0) g_created.count++;
  *f = CreatedFile{h, name};
}

}  // namespace

void RemoveEmptyCreatedFolders() {
  // Newest first: a folder's subfolders go before it.
  while (g_createdFolders != nullptr) {
    CreatedFolder* f = g_createdFolders;
    g_createdFolders = f->next;
    PlatRemoveDirectory(f->path);  // fails, as it should, where something is inside
    PlatFree(f);
  }
}

uint32_t EntryNameHash(const char* name, int32_t length) {
  uint32_t h = 2166136261u;
  for (int32_t i = 0; i < length; i++) h = Fnv1a(h, static_cast<unsigned char>(name[i]));
  return h == 0 ? 1 : h;
}

void ForgetCreatedFiles() {
  PlatFree(g_created.slots);
  g_created = {nullptr, 0, 0};
}

char* NameBesideCreated(char* path, uint32_t name) {
  // The same name twice is the same file: asked about as ever.
  const CreatedFile* earlier = CreatedAt(path);
  if (earlier == nullptr || earlier->name == name || PlatGetAttributes(path) == kAttrMissing) {
    return path;
  }
  const int32_t length = static_cast<int32_t>(strlen(path));
  const int32_t base = LastBackslash(path, length) + 1;
  // Before the extension: the last dot of the name that is not its first
  // character (".profile" has none).
  int32_t dot = length;
  for (int32_t i = length - 1; i > base; i--) {
    if (path[i] == '.') {
      dot = i;
      break;
    }
  }
  constexpr int32_t kSuffixRoom = 16;  // " (" + up to 10 digits + ")" + NUL
  char* candidate = static_cast<char*>(PlatAlloc(length + kSuffixRoom));
  if (candidate == nullptr) return path;
  memcpy(candidate, path, dot);
  for (uint32_t n = 2; n < 100000; n++) {
    char digits[12];
    const char* d = Decimal(n, digits + 11);
    int32_t out = dot;
    candidate[out++] = ' ';
    candidate[out++] = '(';
    while (*d != '\0') candidate[out++] = *d++;
    candidate[out++] = ')';
    memcpy(candidate + out, path + dot, length - dot + 1);
    if (CreatedAt(candidate) == nullptr && PlatGetAttributes(candidate) == kAttrMissing) {
      PlatFree(path);
      return candidate;
    }
  }
  PlatFree(candidate);
  return path;
}

// Walks up from the path to the deepest level that exists (changing into it)
// and then creates the missing levels top-down. Iterative, so that a name of
// thousands of components cannot exhaust the stack; the effect equals the
// recursive definition: every existing level found becomes the current
// directory, a parent at index 0 to 2 (a root such as D:\ or \) is taken to
// exist unless probing, and probing creates nothing.
int MakePath(char* p, bool isFile, bool probe) {
  const int32_t length = static_cast<int32_t>(strlen(p));
  int32_t cut = length;  // the level being looked at is p[0 .. cut)
  bool existing = false;
  for (bool first = true;; first = false) {
    if (!(first && isFile) && PlatSetCurrentDirectory(p)) {
      existing = true;
      break;
    }
    int32_t i = LastBackslash(p, cut);
    if (i > 2 || (probe && i >= 0)) {
      p[i] = '\0';
      cut = i;
    } else {
      break;
    }
  }
  for (int32_t k = cut; k < length; k++) {
    if (p[k] == '\0') p[k] = '\\';
  }
  if (probe) return 1;
  // The first level to create: the one below the existing level, or, when the
  // walk ran out of parents, the level it stopped at.
  int32_t end = existing ? (cut == length ? length : NextBackslash(p, cut + 1, length)) : cut;
  if (existing && cut == length) return 1;
  for (;;) {
    bool last = end == length;
    if (last && isFile) return 1;
    char saved = p[end];
    p[end] = '\0';
    bool made = PlatCreateDirectory(p);
    if (made) RememberFolder(p, end);
    p[end] = saved;
    if (!made) {
      ReportOutputFailure(p, kMsgCannotMakeDir);
      return 0;
    }
    if (last) return 1;
    end = NextBackslash(p, end + 1, length);
  }
}

// Asks whether an existing file may be replaced. Yes: the file is made plain
// so that even a read-only one can be replaced. Returns the answer. The path
// is system text already; only the catalogue's pieces are converted.
static int AskOverwrite(const char* path, uint32_t attributes) {
  bool marked = (attributes & (kAttrReadOnly | kAttrHidden | kAttrSystem)) != 0;
  char tailBuffer[kCatalogueTextCap];
  char attrBuffer[kCatalogueTextCap];
  // The whole path: the question names the very file.
  return ShowLines(kMsgOverwriteHead, path, INT32_MAX,
                   PlatCatalogueText(kMsgOverwriteTail, tailBuffer, kCatalogueTextCap),
                   marked ? PlatCatalogueText(kMsgOverwriteAttr, attrBuffer, kCatalogueTextCap)
                          : nullptr,
                   kCaptionWarning, kBoxOverwrite);
}

// What the Unix mode asks of the file: execute bits of a plain file (file
// type 0 or regular), or a symbolic link (its target is the file's text).
static bool HasUnixMode(uint32_t unixMode) {
  const uint32_t type = unixMode & 0170000;
  return ((type == 0 || type == 0100000) && (unixMode & 0111) != 0) || type == 0120000;
}

// The answer for an existing file: the run-wide one (the command line's, or
// one given for all), else the user's; an answer for all becomes the
// run-wide one and is returned as Yes or No.
static int OverwriteAnswer(const char* path, uint32_t attributes) {
  if (g_runOptions.existingFiles == ExistingFiles::Keep) return kAnswerNo;
  if (g_runOptions.existingFiles == ExistingFiles::Replace ||
      g_runOptions.questions == Questions::Unattended) {
    return kAnswerYes;
  }
  int answer = AskOverwrite(path, attributes);
  static_assert(kAnswerYesAll - kAnswerYes == kAnswerNoAll - kAnswerNo, "one step apart");
  if (answer >= kAnswerYesAll) {
    g_runOptions.existingFiles = answer == kAnswerYesAll ? ExistingFiles::Replace
                                                         : ExistingFiles::Keep;
    answer -= kAnswerYesAll - kAnswerYes;
  }
  return answer;
}

void ExtractToFile(char* path, const EntryRecord& record, ExtractEntryFn extract) {
  const int64_t doneBefore = ProgressDone();
  if (MakePath(path, true, false)) {
    uint32_t attributes = PlatGetAttributes(path);
    if (attributes != kAttrMissing && (attributes & kAttrDirectory) == 0) {
      int answer = OverwriteAnswer(path, attributes);
      if (answer == kAnswerYes) {
        PlatSetAttributes(path, kAttrNormal);
      } else if (answer == kAnswerNo) {
        // Kept for want of an answer: not what the user chose.
        if (g_inputEnded) g_entriesNotExtracted++;
        ProgressEntryOver(doneBefore, record.uncompressedSize);
        UpdateProgress();
        return;
      } else {
        // Cancel (or no box for want of memory) ends the run as the
        // progress dialog's "&Abbrechen" does, without a further question.
        g_failFlag = 1;
        g_cancelFlag = 1;
      }
    }
  }
  if (g_failFlag == 0) {
    g_outputHandle = PlatCreateOutput(path);
    if (g_outputHandle != kPlatNoFile) RememberCreated(path, record.nameHash);
    if (g_outputHandle == kPlatNoFile) {
      // A folder of that name, a file that stayed read-only or locked, a path
      // longer than the system takes: the user is told before the driver
      // asks whether to stop, so that question never comes without a reason.
      ReportOutputFailure(path, kMsgCannotCreate);
    } else {
      g_abortArmed = 1;
      bool done = extract(record);
      PlatFile file = g_outputHandle;
      g_outputHandle = kPlatNoFile;
      if (!done) {
        g_failFlag = 1;
        PlatClose(file);
      } else {
        uint32_t attributes = record.attributes &
                              (kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive);
        // The Unix mode only where a Unix host recorded it (a file has no
        // other way to become a program or a link on Linux; Windows ignores
        // it).
        if (!PlatClose(file) || !PlatSetAttributes(path, attributes ? attributes : kAttrNormal) ||
            (HasUnixMode(record.unixMode) && !PlatSetUnixMode(path, record.unixMode))) {
          ReportOutputFailure(path, kMsgCannotWrite);
        }
      }
      g_abortArmed = 0;
      if (g_failFlag) {
        PlatDeleteFile(path);
      } else {
        g_filesExtracted++;
      }
    }
  }
  ProgressEntryOver(doneBefore, record.uncompressedSize);
}

void WriteOutput(const void* buffer, int32_t n) {
  if (g_runOptions.action == RunAction::Test) return;
  if (PlatWrite(g_outputHandle, buffer, n) != n) LeaveAbortPoint(kResultWriteFailed);
}

void DeliverOutput(const unsigned char* data, int32_t n) {
  ChecksumUpdate(data, n);
  WriteOutput(data, n);
  ProgressAdvance(n);
  PumpMessages();
}
