// The decoders of sfx-zip. Each one writes one entry into the output window
// and never returns: it leaves through the AbortPoint with ResultDone when the
// entry is complete and its data has ended, or with a failure code.
#pragma once

#include <cstdint>

// Method 8 (Deflate).
[[noreturn]] void Inflate(int64_t uncompressedSize);
// Method 6 (Imploding); flags are the entry's general-purpose flags (bit 1:
// 8 KiB dictionary, bit 2: literal tree present).
[[noreturn]] void Explode(int64_t uncompressedSize, uint32_t flags);
// Method 1 (Shrinking).
[[noreturn]] void Unshrink(int64_t uncompressedSize);
// Methods 2 to 5 (Reducing with factor 1 to 4).
[[noreturn]] void Unreduce(int64_t uncompressedSize, int factor);

// Extracts one entry whose 46-byte central header is record.format.
struct EntryRecord;
bool ExtractZipEntry(const EntryRecord& record);
