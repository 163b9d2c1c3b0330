// POSIX file services: see posix_files.h for the path form. Attributes map
// as far as POSIX has them: read-only is the absence of write permission, a
// directory is a directory; hidden, system and archive have no counterpart.
#include "shell/posix/posix_files.h"

#include "shell/posix/posix_walk.h"
#include "shell/utf8.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

namespace {

// Host paths are at most this long; longer ones fail the call (as a path
// longer than the system accepts fails on Windows).
constexpr int kHostPathMax = 4096;

// Translates a logic path into a host path in buf; false when too long
// (errno then says so, as the system would). Not inlined: every service
// calls it.
__attribute__((noinline)) bool Host(const char* logicPath, char* buf) {
  if (PosixLogicToHost(logicPath, buf, kHostPathMax) >= 0) return true;
  errno = ENAMETOOLONG;
  return false;
}

int Fd(PlatFile file) { return static_cast<int>(file); }

// The umask can only be read by setting it; it is read once and kept (the
// program never changes it).
mode_t ProcessUmask() {
  static mode_t mask = [] {
    mode_t m = umask(0);
    umask(m);
    return m;
  }();
  return mask;
}

// The file PosixCreateOutput made last, as long as its mode is known without
// asking the system: a new file has the mode it was created with, and
// nothing in this program changes it except PosixSetAttributes, which keeps
// the record up to date. The attributes of an extracted file are set right
// after it is closed; this spares that step its status query per file.
struct CreatedFile {
  bool valid = false;
  mode_t mode = 0;
  char host[kHostPathMax];
};
CreatedFile g_created;

void ForgetCreated() { g_created.valid = false; }

void RememberCreated(const char* host, mode_t mode) {
  const size_t n = strlen(host);
  g_created.valid = n < sizeof g_created.host;
  if (g_created.valid) {
    memcpy(g_created.host, host, n + 1);
    g_created.mode = mode;
  }
}

bool IsCreated(const char* host) { return g_created.valid && strcmp(host, g_created.host) == 0; }

}  // namespace

int PosixGetOwnPath(char* buf, int cap) {
  char host[kHostPathMax];
  ssize_t n = readlink("/proc/self/exe", host, sizeof host - 1);
  if (n <= 0) return 0;
  host[n] = '\0';
  int k = PosixHostToLogic(host, buf, cap);
  return k < 0 ? 0 : k;
}

PlatFile PosixOpenRead(const char* path) {
  char host[kHostPathMax];
  if (!Host(path, host)) return kPlatNoFile;
  int fd = open(host, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kPlatNoFile;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return kPlatNoFile;
  }
  return fd;
}

int32_t PosixRead(PlatFile file, void* dst, int32_t n) {
  if (n < 0) return -1;
  int32_t done = 0;
  while (done < n) {
    ssize_t k = read(Fd(file), static_cast<char*>(dst) + done, static_cast<size_t>(n - done));
    if (k < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (k == 0) break;
    done += static_cast<int32_t>(k);
  }
  return done;
}

int64_t PosixSeek(PlatFile file, int64_t offset, int origin) {
  int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
  static_assert(sizeof(off_t) == 8, "64-bit file offsets (_FILE_OFFSET_BITS=64 on 32-bit hosts)");
  off_t pos = lseek(Fd(file), static_cast<off_t>(offset), whence);
  return pos < 0 ? -1 : static_cast<int64_t>(pos);
}

int64_t PosixFileSize(PlatFile file) {
  struct stat st;
  if (fstat(Fd(file), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

PlatFile PosixCreateOutput(const char* path) {
  char host[kHostPathMax];
  if (!Host(path, host)) return kPlatNoFile;
  const char* name;
  const int dirFd = PosixLocate(host, &name);
  if (dirFd == -1) return kPlatNoFile;
  // The common case first: a new file, whose mode is then known. O_EXCL
  // never opens what is there already, O_NOFOLLOW never a link.
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = openat(dirFd, name, flags, 0666);
  if (fd < 0 && errno == EEXIST) {
    // Whatever is there goes, and the file is made afresh: a file, a link
    // (never written through, so nothing outside the target changes), a
    // FIFO or a device node (never opened, which could wait for ever or
    // hand the data to a reader). A folder stays and the creation fails.
    struct stat st;
    if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode) ||
        unlinkat(dirFd, name, 0) != 0) {
      ForgetCreated();
      return kPlatNoFile;
    }
    fd = openat(dirFd, name, flags, 0666);
  }
  if (fd < 0) {
    ForgetCreated();
    return kPlatNoFile;
  }
  RememberCreated(host, 0666 & ~ProcessUmask());
  return fd;
}

int32_t PosixWrite(PlatFile file, const void* src, int32_t n) {
  if (n < 0) return -1;
  int32_t done = 0;
  while (done < n) {
    ssize_t k =
        write(Fd(file), static_cast<const char*>(src) + done, static_cast<size_t>(n - done));
    if (k < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? done : -1;
    }
    if (k == 0) break;
    done += static_cast<int32_t>(k);
  }
  return done;
}

bool PosixClose(PlatFile file) { return close(Fd(file)) == 0; }

bool PosixDeleteFile(const char* path) {
  char host[kHostPathMax];
  if (!Host(path, host)) return false;
  if (IsCreated(host)) ForgetCreated();
  const char* name;
  const int dirFd = PosixLocate(host, &name);
  return dirFd != -1 && unlinkat(dirFd, name, 0) == 0;
}

uint32_t PosixGetAttributes(const char* path) {
  char host[kHostPathMax];
  if (!Host(path, host)) return kAttrMissing;
  const char* name;
  const int dirFd = PosixLocate(host, &name);
  // Below the target a link is looked at itself: a name that is a link is
  // a file to be replaced, never the folder or file it points to.
  struct stat st;
  if (dirFd == -1 || fstatat(dirFd, name, &st, dirFd == AT_FDCWD ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    return kAttrMissing;
  }
  uint32_t attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= kAttrDirectory;
  if (!S_ISLNK(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    attributes |= kAttrReadOnly;
  }
  return attributes ? attributes : kAttrNormal;
}

namespace {

// Clears, then sets, permission bits of path; no system call when nothing
// changes (the mode of a file just made is known). Never follows a link:
// the mode is changed on a descriptor opened without following one.
bool UpdateMode(const char* path, mode_t clear, mode_t set) {
  char host[kHostPathMax];
  if (!Host(path, host)) return false;
  const bool created = IsCreated(host);
  if (created) {
    const mode_t mode = (g_created.mode & ~clear) | set;
    if (mode == g_created.mode) return true;
  }
  const char* name;
  const int dirFd = PosixLocate(host, &name);
  if (dirFd == -1) return false;
  // A descriptor of the name itself, never of what a link points to, and
  // opened without reading (a FIFO in the file's place cannot hold the run).
  // The mode is changed through its /proc alias, which names that inode.
  const int fd = openat(dirFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool done = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const mode_t old = st.st_mode & 07777;
  const mode_t mode = (old & ~clear) | set;
  done = done && (mode == old || PosixChangeModeOf(fd, mode));
  close(fd);
  if (created) {
    if (done) {
      g_created.mode = mode;
    } else {
      ForgetCreated();
    }
  }
  return done;
}

}  // namespace

bool PosixSetAttributes(const char* path, uint32_t attributes) {
  const mode_t writable = S_IWUSR | S_IWGRP | S_IWOTH;
  if (attributes & kAttrReadOnly) return UpdateMode(path, writable, 0);
  // A plain file is writable by its owner (and as the umask allows).
  return UpdateMode(path, 0, (writable & ~ProcessUmask()) | S_IWUSR);
}

bool PosixSetUnixMode(const char* path, uint32_t unixMode) {
  if ((unixMode & S_IFMT) == S_IFLNK) {
    char host[kHostPathMax];
    if (!Host(path, host)) return false;
    if (IsCreated(host)) ForgetCreated();  // the file goes; the link comes at the end
    return PosixKeepLink(host);
  }
  // Only the execute bits: set-id and sticky bits from an archive would
  // hand its maker's rights to whoever runs the file.
  const mode_t execute = static_cast<mode_t>(unixMode) & (S_IXUSR | S_IXGRP | S_IXOTH);
  return UpdateMode(path, 0, execute & ~ProcessUmask());
}

bool PosixRemoveDirectory(const char* path) {
  char host[kHostPathMax];
  if (!Host(path, host)) return false;
  const char* name;
  const int dirFd = PosixLocate(host, &name);
  return dirFd != -1 && unlinkat(dirFd, name, AT_REMOVEDIR) == 0;
}

int PosixSystemReason(const char** text) {
  const int e = errno;
  if (e == ENAMETOOLONG) return -1;
  if (e == 0) return 0;
  *text = strerror(e);
  return 1;
}

bool PosixCreateDirectory(const char* path) {
  char host[kHostPathMax];
  if (!Host(path, host)) return false;
  const char* name;
  const int dirFd = PosixLocate(host, &name);
  if (dirFd == -1) return false;
  if (mkdirat(dirFd, name, 0777) == 0) return true;
  if (errno == EEXIST && dirFd != AT_FDCWD) PosixRefuseIfLink(dirFd, name, host);
  return false;
}

// The directory this function made current last, in host form: every file
// of a folder enters the folder again, which then costs no system call. The
// process changes its current directory nowhere else (the test front end,
// which does, calls PosixForgetCurrentDirectory).
namespace {
char g_currentHost[kHostPathMax];
bool g_currentKnown = false;
}  // namespace

void PosixForgetCurrentDirectory() { g_currentKnown = false; }

bool PosixSetCurrentDirectory(const char* path) {
  char host[kHostPathMax];
  if (!Host(path, host) || host[0] == '\0') return false;
  if (g_currentKnown && strcmp(host, g_currentHost) == 0) return true;
  g_currentKnown = false;
  const char* name;
  const int dirFd = PosixLocate(host, &name);
  if (dirFd == -1) return false;
  if (dirFd == AT_FDCWD) {
    if (chdir(host) != 0) return false;
  } else {
    // Below the target: the folder as the walk reaches it, link-free.
    const int fd = PosixOpenFolderBelowRoot(host, static_cast<int>(strlen(host)));
    if (fd < 0 || fchdir(fd) != 0) return false;
  }
  // Only an absolute path names the same directory when it comes again.
  if (host[0] == '/') {
    memcpy(g_currentHost, host, strlen(host) + 1);
    g_currentKnown = true;
  }
  return true;
}

int PosixGetCurrentDirectory(char* buf, int cap) {
  char host[kHostPathMax];
  if (getcwd(host, sizeof host) == nullptr) return 0;
  int n = PosixHostToLogic(host, buf, cap);
  return n < 0 ? 0 : n;
}

int PosixGetFullPath(const char* path, char* buf, int cap) {
  // Joins relative paths to the current directory and resolves "." and ".."
  // components, as GetFullPathNameA does; "/" counts as a separator too, so
  // that a typed host path works. Keeps one trailing separator.
  if (path[0] == '\0') return 0;
  char joined[kHostPathMax];
  int n = 0;
  bool absolute = path[0] == '\\' || path[0] == '/';
  if (!absolute) {
    n = PosixGetCurrentDirectory(joined, kHostPathMax);
    if (n <= 0) return 0;
    if (n + 1 >= kHostPathMax) return 0;
    joined[n++] = '\\';
  }
  size_t len = strlen(path);
  if (n + len >= static_cast<size_t>(kHostPathMax)) return cap;
  memcpy(joined + n, path, len + 1);
  n += static_cast<int>(len);
  bool trailing = joined[n - 1] == '\\' || joined[n - 1] == '/';

  // Components into out, as a stack.
  char out[kHostPathMax];
  int o = 0;
  int i = 0;
  while (i < n) {
    while (i < n && (joined[i] == '\\' || joined[i] == '/')) i++;
    int start = i;
    while (i < n && joined[i] != '\\' && joined[i] != '/') i++;
    int k = i - start;
    if (k == 0) break;
    if (k == 1 && joined[start] == '.') continue;
    if (k == 2 && joined[start] == '.' && joined[start + 1] == '.') {
      while (o > 0 && out[o - 1] != '\\') o--;
      if (o > 0) o--;
      continue;
    }
    out[o++] = '\\';
    memcpy(out + o, joined + start, k);
    o += k;
  }
  if (o == 0 || trailing) out[o++] = '\\';
  if (o >= cap) return o + 1;
  memcpy(buf, out, o);
  buf[o] = '\0';
  return o;
}

bool PosixGetDiskFreeSpace(uint64_t* freeBytes) {
  struct statvfs sv;
  if (statvfs(".", &sv) != 0) return false;
  // Blocks available to an unprivileged process, in fragment-size units.
  const uint64_t blockBytes = sv.f_frsize ? sv.f_frsize : sv.f_bsize;
  const uint64_t blocks = sv.f_bavail;
  *freeBytes = blockBytes != 0 && blocks > UINT64_MAX / blockBytes ? UINT64_MAX
                                                                   : blocks * blockBytes;
  return true;
}

bool PosixSetFileTime(PlatFile file, uint16_t dosDate, uint16_t dosTime) {
  struct tm t;
  memset(&t, 0, sizeof t);
  t.tm_year = 80 + (dosDate >> 9);
  t.tm_mon = ((dosDate >> 5) & 0x0F) - 1;
  t.tm_mday = dosDate & 0x1F;
  t.tm_hour = dosTime >> 11;
  t.tm_min = (dosTime >> 5) & 0x3F;
  t.tm_sec = (dosTime & 0x1F) * 2;
  t.tm_isdst = -1;
  // A date MS-DOS cannot hold (month 0, day 0, hour 24...) cannot be
  // converted; the file keeps the time it has, and that is no write failure.
  if (t.tm_mon < 0 || t.tm_mon > 11 || t.tm_mday < 1 || t.tm_hour > 23 || t.tm_min > 59 ||
      t.tm_sec > 59) {
    return true;
  }
  // mktime reads the time-zone file's status on every call; entries of one
  // archive often share a stamp, so the last conversion is kept (the zone
  // does not change during a run).
  static uint32_t lastStamp = 0xFFFFFFFFu;  // no DOS stamp has this value
  static time_t lastWhen;
  const uint32_t stamp = static_cast<uint32_t>(dosDate) << 16 | dosTime;
  time_t when = lastWhen;
  if (stamp != lastStamp) {
    when = mktime(&t);
    lastStamp = stamp;
    lastWhen = when;
  }
  if (when == static_cast<time_t>(-1)) return true;
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = when;
  times[1].tv_nsec = 0;
  return futimens(Fd(file), times) == 0;
}

bool PosixSetFileUnixTime(PlatFile file, int64_t seconds) {
  // time_t is 64 bits on every Linux this builds for; a 32-bit one cannot
  // hold every time, and the file then keeps its time.
  if (static_cast<int64_t>(static_cast<time_t>(seconds)) != seconds) return true;
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_nsec = 0;
  return futimens(Fd(file), times) == 0;
}

int PosixCompareNoCase(const char* a, const char* b) {
  auto fold = [](unsigned char c) -> int {
    if (c >= 'a' && c <= 'z') return c - 32;
    // Code page 1252's Latin letters; in UTF-8 only ASCII folds.
    if (PosixGetLogicCodePage() == PosixLogicCodePage::Cp1252 && c >= 0xE0 && c <= 0xFE &&
        c != 0xF7) {
      return c - 32;
    }
    return c;
  };
  for (;; a++, b++) {
    int x = fold(static_cast<unsigned char>(*a));
    int y = fold(static_cast<unsigned char>(*b));
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

void* PosixAlloc(int32_t n) { return n < 1 ? nullptr : malloc(static_cast<size_t>(n)); }
void PosixFree(void* block) { free(block); }
