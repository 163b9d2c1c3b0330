// The output walk (posix_walk.h): the target folder, the folder walked to
// last, both kept open, and the level the last call refused as a link. Runs
// once per output path at most, so it is built for size.
//
// The folder of the last walk is kept open: the files of one folder arrive
// together and cost no walk. A descriptor stays bound to the folder it was
// opened on, so a link put in place later cannot redirect it.
#include "shell/posix/posix_walk.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shell/posix/posix_files.h"

namespace {

// Host paths are at most this long (as in posix_files.cpp).
constexpr int kHostPathMax = 4096;

struct OutputWalk {
  char root[kHostPathMax];  // host form with its trailing "/"; empty: no root
  int rootLength = 0;
  int rootFd = -1;            // opened on first use (the run may make the folder)
  char folder[kHostPathMax];  // the folder walked to last, no trailing "/"
  int folderLength = 0;
  int folderFd = -1;
  // The level the last call refused as a link: the number of separators in
  // front of it (-1: none refused).
  int refusedLevel = -1;
};
OutputWalk g_walk;

// The root's descriptor, opened as the user named the folder (links
// included); -1 when it cannot be opened.
int RootFd() {
  if (g_walk.rootFd < 0) {
    char* last = g_walk.root + g_walk.rootLength - 1;
    *last = '\0';
    g_walk.rootFd =
        open(g_walk.rootLength > 1 ? g_walk.root : "/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    *last = '/';
  }
  return g_walk.rootFd;
}

// A link kept back until every other entry is written: host path and
// target, NUL-terminated, one after the other in text.
struct KeptLink {
  KeptLink* next;
  char text[1];
};
KeptLink* g_keptFirst = nullptr;
KeptLink** g_keptEnd = &g_keptFirst;

// Whether a link in the folder `depth` levels below the root, with target
// text, stays inside the root read from its own folder: relative, ".."
// only in front of every name and never more than depth of them.
bool StaysInside(int depth, const char* text, ssize_t n) {
  if (n <= 0 || text[0] == '/' || memchr(text, '\0', static_cast<size_t>(n)) != nullptr)
    return false;
  bool named = false;
  for (ssize_t i = 0; i < n;) {
    ssize_t end = i;
    while (end < n && text[end] != '/') end++;
    const ssize_t k = end - i;
    if (k == 2 && text[i] == '.' && text[i + 1] == '.') {
      if (named || --depth < 0) return false;
    } else if (k > 0 && !(k == 1 && text[i] == '.')) {
      named = true;
    }
    i = end + 1;
  }
  return true;
}

// Records the level of host ending at end as refused.
void Refuse(const char* host, int end) {
  int separators = 0;
  for (int i = 0; i < end; i++) separators += host[i] == '/';
  g_walk.refusedLevel = separators;
}

}  // namespace

void PosixSetOutputRoot(const char* root) {
  if (g_walk.folderFd >= 0) close(g_walk.folderFd);
  if (g_walk.rootFd >= 0) close(g_walk.rootFd);
  g_walk.folderFd = -1;
  g_walk.rootFd = -1;
  g_walk.rootLength = 0;
  int n = PosixLogicToHost(root, g_walk.root, kHostPathMax - 1);
  if (n <= 0 || g_walk.root[0] != '/') return;
  if (g_walk.root[n - 1] != '/') g_walk.root[n++] = '/';
  g_walk.root[n] = '\0';
  g_walk.rootLength = n;
}

int32_t PosixRefusedLink(const char* path) {
  if (g_walk.refusedLevel < 0) return 0;
  // The logic path has the host path's separators in the same order.
  int separators = 0;
  int32_t i = 0;
  for (; path[i] != '\0'; i++) {
    if (path[i] != '\\' && path[i] != '/') continue;
    if (separators == g_walk.refusedLevel) return i;
    separators++;
  }
  return separators == g_walk.refusedLevel ? i : 0;
}

int PosixOpenFolderBelowRoot(char* host, int length) {
  if (g_walk.folderFd >= 0 && g_walk.folderLength == length &&
      memcmp(host, g_walk.folder, length) == 0) {
    return g_walk.folderFd;
  }
  int fd;
  int pos;
  if (g_walk.folderFd >= 0 && g_walk.folderLength < length && host[g_walk.folderLength] == '/' &&
      memcmp(host, g_walk.folder, g_walk.folderLength) == 0) {
    fd = g_walk.folderFd;  // a folder below the one walked to last
    pos = g_walk.folderLength + 1;
  } else {
    fd = RootFd();
    pos = g_walk.rootLength;
    if (fd < 0) return -1;
  }
  const int start = fd;
  while (pos < length) {
    int end = pos;
    while (end < length && host[end] != '/') end++;
    const char saved = host[end];
    host[end] = '\0';
    // O_NONBLOCK: a FIFO on the way fails at O_DIRECTORY and never waits.
    const int next =
        openat(fd, host + pos, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (next < 0) PosixRefuseIfLink(fd, host + pos, host);
    host[end] = saved;
    if (fd != start) close(fd);
    if (next < 0) return -1;
    fd = next;
    pos = end + 1;
  }
  if (fd == start) return fd;  // nothing walked (a trailing "/")
  if (g_walk.folderFd >= 0) close(g_walk.folderFd);
  g_walk.folderFd = fd;
  g_walk.folderLength = length;
  memcpy(g_walk.folder, host, length);
  return fd;
}

int PosixLocate(char* host, const char** name) {
  g_walk.refusedLevel = -1;
  int n = static_cast<int>(strlen(host));
  *name = host;
  if (g_walk.rootLength == 0 || n <= g_walk.rootLength ||
      memcmp(host, g_walk.root, g_walk.rootLength) != 0) {
    return AT_FDCWD;
  }
  while (n > g_walk.rootLength && host[n - 1] == '/') host[--n] = '\0';
  int slash = n - 1;
  while (host[slash] != '/') slash--;
  *name = host + slash + 1;
  if (slash + 1 == g_walk.rootLength) return RootFd();
  return PosixOpenFolderBelowRoot(host, slash);
}

void PosixRefuseIfLink(int dirFd, const char* name, const char* host) {
  struct stat st;
  if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
    // A whole path's level, or, from the walk, host cut at the level's end.
    Refuse(host, static_cast<int>(strlen(host)));
  }
}

bool PosixKeepLink(char* host) {
  const char* name;
  const int dirFd = PosixLocate(host, &name);
  if (dirFd == -1) return false;
  if (dirFd == AT_FDCWD) return true;  // no root: no run, the file stays
  char text[4096];
  const int fd = openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t n = read(fd, text, sizeof text);
  close(fd);
  if (n == 0) return true;
  int depth = 0;
  for (const char* p = host + g_walk.rootLength; *p != '\0'; p++) depth += *p == '/';
  if (n < 0 || n == static_cast<ssize_t>(sizeof text) || !StaysInside(depth, text, n)) {
    if (n > 0) Refuse(host, static_cast<int>(strlen(host)));
    return false;
  }
  const size_t pathLength = strlen(host);
  KeptLink* link = static_cast<KeptLink*>(malloc(sizeof(KeptLink) + pathLength + n + 1));
  if (link == nullptr) return false;
  memcpy(link->text, host, pathLength + 1);
  memcpy(link->text + pathLength + 1, text, n);
  link->text[pathLength + 1 + n] = '\0';
  link->next = nullptr;
  *g_keptEnd = link;
  g_keptEnd = &link->next;
  return unlinkat(dirFd, name, 0) == 0;
}

bool PosixFinishOutput(bool create) {
  bool done = true;
  while (KeptLink* link = g_keptFirst) {
    g_keptFirst = link->next;
    if (create) {
      // Its folder as the walk reaches it, link-free, as for every file.
      const char* name;
      const int dirFd = PosixLocate(link->text, &name);
      done = dirFd != -1 && symlinkat(name + strlen(name) + 1, dirFd, name) == 0 && done;
    }
    free(link);
  }
  g_keptEnd = &g_keptFirst;
  return done;
}

bool PosixChangeModeOf(int fd, mode_t mode) {
  // "/proc/self/fd/<fd>" names the descriptor's own inode, link or not.
  char path[32] = "/proc/self/fd/";
  char digits[12];
  int n = 0;
  unsigned v = static_cast<unsigned>(fd);
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  int k = 14;
  while (n > 0) path[k++] = digits[--n];
  path[k] = '\0';
  return chmod(path, mode) == 0;
}
