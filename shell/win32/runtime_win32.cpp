// The few C library routines the stubs use, since a stub links no C runtime
// (Windows 95 has no dependable one, and a private copy would cost more
// than the whole program). The compiler also emits calls to memcpy, memmove
// and memset for struct copies and zeroing, so these must exist by these
// names. Built with -ffreestanding -fno-tree-loop-distribute-patterns so the
// loops below are never turned back into calls to themselves.
#if !defined(_WIN32)
#error "runtime_win32.cpp belongs to the Windows stubs only"
#endif

#include <cstddef>

extern "C" {

void* memcpy(void* dst, const void* src, size_t n) {
  auto* d = static_cast<unsigned char*>(dst);
  auto* s = static_cast<const unsigned char*>(src);
  while (n-- != 0) *d++ = *s++;
  return dst;
}

// Overlap-safe: copies backwards when the destination lies above the source.
void* memmove(void* dst, const void* src, size_t n) {
  auto* d = static_cast<unsigned char*>(dst);
  auto* s = static_cast<const unsigned char*>(src);
  if (d <= s || d >= s + n) {
    while (n-- != 0) *d++ = *s++;
  } else {
    d += n;
    s += n;
    while (n-- != 0) *--d = *--s;
  }
  return dst;
}

void* memset(void* dst, int value, size_t n) {
  auto* d = static_cast<unsigned char*>(dst);
  while (n-- != 0) *d++ = static_cast<unsigned char>(value);
  return dst;
}

int memcmp(const void* a, const void* b, size_t n) {
  auto* p = static_cast<const unsigned char*>(a);
  auto* q = static_cast<const unsigned char*>(b);
  for (; n != 0; --n, ++p, ++q) {
    if (*p != *q) return *p < *q ? -1 : 1;
  }
  return 0;
}

size_t strlen(const char* s) {
  const char* p = s;
  while (*p != 0) ++p;
  return static_cast<size_t>(p - s);
}

// Not among the routines the logic is meant to use, but the compiler may
// turn a comparison with a literal into it, and one stray call must not
// leave a stub unlinkable.
int strcmp(const char* a, const char* b) {
  auto* p = reinterpret_cast<const unsigned char*>(a);
  auto* q = reinterpret_cast<const unsigned char*>(b);
  while (*p != 0 && *p == *q) {
    ++p;
    ++q;
  }
  return *p < *q ? -1 : (*p > *q ? 1 : 0);
}

}  // extern "C"
