// The stubs' own archive searches, for the host tools: each format's search
// as its stub runs it at start, compiled from the stub's sources with that
// variant's logic and run on a program file held in memory. So sfx-seal
// proves a stub clean by the rules the stub itself applies, not by a second
// copy of them. Plain declarations: this header knows no variant.
//
// Each variant's logic defines the same names; the build links every format's
// search into one relocatable object that keeps only its entry point global
// (tools/CMakeLists.txt), so that the four stand side by side in one tool.
#pragma once

#include <cstddef>
#include <cstdint>

// Which search of the format runs.
enum OwnSearchKind {
  kOwnSearchArchive = 0,  // the search for the archive at start (every format)
  // The ZIP walk's search for the next header ("PK" 1 2 or 3 4), from the
  // file's first byte; the other formats run their archive search.
  kOwnSearchNextZipHeader = 1,
};

// How the search ended, as the stub would have it.
enum OwnSearchOutcome {
  kOwnFound = 0,     // an archive (or a header) found at `start`
  kOwnNotFound = 1,  // none: "<FMT>-Archiv nicht gefunden." (or the header message)
  kOwnFailed = 2,    // a damaged stub, damage, a failed read: reported
};

struct OwnScanResult {
  int outcome;       // OwnSearchOutcome
  int64_t start;     // kOwnFound: the offset the search returned
  int64_t position;  // the read position where the search ended
  int boxes;         // message boxes the search showed
  char message[96];  // the first one's text (the catalogue's CP1252 bytes), or ""
};

// The four entry points, one per variant (C names: the build keeps them by
// name). file: the whole program file, size bytes.
extern "C" {
OwnScanResult SfxOwnScanLha(const unsigned char* file, size_t size, int kind);
OwnScanResult SfxOwnScanArj(const unsigned char* file, size_t size, int kind);
OwnScanResult SfxOwnScanZip(const unsigned char* file, size_t size, int kind);
OwnScanResult SfxOwnScanRar(const unsigned char* file, size_t size, int kind);
}
