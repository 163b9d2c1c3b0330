// Shortening of a path for a one-line display: characters in the middle give
// way to "...", so that the start (the drive) and the file name stay visible.
// Portable; the platform measures, in whatever unit its display has.
#include <cstring>

#include "shell/callbacks.h"

namespace {

const char kEllipsis[] = "...";
constexpr int kEllipsisLength = 3;

// The folder end the last cut was made at: where the next name's search
// looks first. Names come folder by folder, so it is nearly always the
// answer again, confirmed by two measurements; a wrong guess only narrows
// the search.
int g_lastCut;

// Length of the path's root: "D:\" 3, "\\server\share\" up to and with the
// backslash after the share, "\" 1, none 0.
int RootLength(const char* path, int n) {
  if (n >= 3 && path[1] == ':' && path[2] == '\\') return 3;
  if (n >= 2 && path[0] == '\\' && path[1] == '\\') {
    int seen = 0;
    for (int i = 2; i < n; i++) {
      if (path[i] == '\\' && ++seen == 2) return i + 1;
    }
    return 2;
  }
  return n >= 1 && path[0] == '\\' ? 1 : 0;
}

// One path being fitted. Every text tried is the path's front to a head,
// "...", and its back from a start; each width is one measurement (on
// Windows a call into the window system, for every name shown). Widths grow
// with every character kept, so each search is a bisection.
struct Fit {
  const char* path;
  int n, root, tail;  // tail: the file name, with the backslash in front of it
  int maxWidth;
  TextWidthFn width;
  void* context;
  char* out;

  // out = path[0, head) + "..." + path[from, n); returns its length.
  int Compose(int head, int from) const {
    memcpy(out, path, static_cast<size_t>(head));
    memcpy(out + head, kEllipsis, kEllipsisLength);
    memcpy(out + head + kEllipsisLength, path + from, static_cast<size_t>(n - from));
    int length = head + kEllipsisLength + n - from;
    out[length] = '\0';
    return length;
  }
  bool Fits(int head, int from) const {
    return width(out, Compose(head, from), context) <= maxWidth;
  }
  // Behind the k-th backslash after the root (k from 1).
  int FolderEnd(int k) const {
    int i = root;
    while (k > 0) k -= path[i++] == '\\';
    return i;
  }
  // Whether text k of a search fits. The searches: kFolders, the front to
  // the k-th folder's end beside the whole name; kFront, k characters of
  // the front beside it; kEnd, the root and k characters of the end.
  enum Search { kFolders, kFront, kEnd };
  bool Holds(Search search, int k) const {
    if (search == kFolders) return Fits(FolderEnd(k), tail);
    return search == kFront ? Fits(k, tail) : Fits(root, n - k);
  }
  // The largest k in [low, high] whose text fits; low is taken to fit.
  int Last(Search search, int low, int high) const {
    while (low < high) {
      const int mid = low + (high - low + 1) / 2;
      if (Holds(search, mid))
        low = mid;
      else
        high = mid - 1;
    }
    return low;
  }
};

}  // namespace

int ShortenPathToWidth(const char* path, int maxWidth, TextWidthFn width, void* context, char* out,
                       int cap) {
  const int n = static_cast<int>(strlen(path));
  if (cap < n + kEllipsisLength + 1) return -1;
  if (width(path, n, context) <= maxWidth) {
    memcpy(out, path, static_cast<size_t>(n) + 1);
    return n;
  }
  const int root = RootLength(path, n);
  int tail = n;  // the file name, with the backslash in front of it
  while (tail > 0 && path[tail - 1] != '\\') tail--;
  if (tail > 0) tail--;
  if (tail < root) tail = root;
  const Fit f = {path, n, root, tail, maxWidth, width, context, out};
  // The most of the front that fits beside the whole file name, cut behind
  // a folder's backslash where one fits ("D:\Spiele\...\x.txt", not
  // "D:\Spiele\Neu...\x.txt"): searched among the folders' ends, from the
  // last cut's, and inside the first folder's name only where not even that
  // folder fits. Failing that, the root and the most of the file name's end.
  if (tail > root) {
    int folders = 0;  // folder ends in (root, tail): heads behind a backslash
    for (int i = root + 1; i < tail; i++) folders += path[i - 1] == '\\';
    if (folders > 0) {
      const int guess = g_lastCut < 1 ? 1 : g_lastCut > folders ? folders : g_lastCut;
      int end = 0;
      if (f.Holds(Fit::kFolders, guess)) {
        end = guess < folders && f.Holds(Fit::kFolders, guess + 1)
                  ? f.Last(Fit::kFolders, guess + 1, folders)
                  : guess;
      } else if (guess > 1 && f.Holds(Fit::kFolders, 1)) {
        end = f.Last(Fit::kFolders, 1, guess - 1);
      }
      if (end > 0) {
        g_lastCut = end;
        return f.Compose(f.FolderEnd(end), tail);
      }
    }
    if (f.Fits(root, tail)) {
      return f.Compose(f.Last(Fit::kFront, root, folders > 0 ? f.FolderEnd(1) - 1 : tail - 1),
                       tail);
    }
  }
  // Characters kept of the end: none is taken to fit.
  return f.Compose(root, n - f.Last(Fit::kEnd, 0, n - root));
}
