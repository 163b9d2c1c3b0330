// Shortening of a path for a one-line display: characters in the middle give
// way to "...", so that the start (the drive) and the file name stay visible.
// Portable; the platform measures, in whatever unit its display has.
#include <cstring>

#include "shell/callbacks.h"

namespace {

const char kEllipsis[] = "...";
constexpr int kEllipsisLength = 3;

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

// out = path[0, head) + "..." + path[tail, n); returns its length.
int Compose(const char* path, int head, int tail, int n, char* out) {
  memcpy(out, path, static_cast<size_t>(head));
  memcpy(out + head, kEllipsis, kEllipsisLength);
  memcpy(out + head + kEllipsisLength, path + tail, static_cast<size_t>(n - tail));
  int length = head + kEllipsisLength + n - tail;
  out[length] = '\0';
  return length;
}

// The largest k in [low, high] for which holds(k) is true, by bisection:
// holds(low) is taken as true, and holds is true below every k it holds for.
template <typename Holds>
int LastHolding(int low, int high, Holds holds) {
  while (low < high) {
    const int mid = low + (high - low + 1) / 2;
    if (holds(mid))
      low = mid;
    else
      high = mid - 1;
  }
  return low;
}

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
  auto fits = [&](int head, int from) {
    return width(out, Compose(path, head, from, n, out), context) <= maxWidth;
  };
  // Widths grow with every character kept, so each search below is a
  // bisection, and every width is a measurement (on Windows a call into the
  // window system, for every name shown). The most of the front that fits
  // beside the whole file name, cut behind a folder's backslash where one
  // fits ("D:\Spiele\...\x.txt", not "D:\Spiele\Neu...\x.txt"): searched
  // among the folders' ends, and inside the first folder's name only where
  // not even that folder fits. Failing that, the root and the most of the
  // file name's end.
  if (tail > root && fits(root, tail)) {
    int folders = 0;  // folder ends in (root, tail): heads behind a backslash
    for (int i = root + 1; i < tail; i++) folders += path[i - 1] == '\\';
    auto folderEnd = [&](int k) {  // the k-th, from 1
      int i = root;
      while (k > 0) k -= path[i++] == '\\';
      return i;
    };
    if (folders > 0 && fits(folderEnd(1), tail)) {
      const int end = LastHolding(1, folders, [&](int k) { return fits(folderEnd(k), tail); });
      return Compose(path, folderEnd(end), tail, n, out);
    }
    const int last = folders > 0 ? folderEnd(1) - 1 : tail - 1;
    return Compose(path, LastHolding(root, last, [&](int h) { return fits(h, tail); }), tail, n,
                   out);
  }
  // Characters kept of the end: none is taken to fit.
  const int kept = LastHolding(0, n - root, [&](int k) { return fits(root, n - k); });
  return Compose(path, root, n - kept, n, out);
}
