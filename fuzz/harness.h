// Support shared by the fuzz targets: the input bytes as the archive file,
// a sink for decoded output, the run state as a fresh program has it, and
// the whole program run on the scripted front end. Every target is linked
// with exactly one variant's logic, like a test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "shell/shell.h"
#include "tests/support/little_endian.h"

namespace harness {

// Decoder targets cap the uncompressed size at this (a little over the RAR
// window, so that every window wraps at least once) unless the input asks
// for a raw negative size.
constexpr int32_t kOutputCap = (1 << 21) - 1;

// Once per process: the checksum table, the scripted scene, a work folder.
void Init();

// Flags, counters and the decoders' carried state as at program start, so
// that every input runs alike whatever ran before it.
void ResetRunState();
// Decoder targets: a fresh scene every few thousand runs, so that the record
// of message boxes does not grow without end.
void RenewSceneNowAndThen();

// The start of every decoder and header target's run: Init, ResetRunState,
// RenewSceneNowAndThen.
void BeginRun();

// Writes the lowest n bytes of v at p, least significant first (the tests'
// little-endian writer).
using fixtures::PutLe;

// Writes the bytes into this process's input file and opens it as the
// archive input, position 0, AbortArmed clear.
void OpenInput(const uint8_t* data, size_t size);
// The same for an archive whose header checks `fix` mends first (one of the
// Fix...Checksums below).
void OpenFixedInput(const uint8_t* data, size_t size, void (*fix)(std::vector<unsigned char>&));
void CloseInput();

// Makes OutputHandle a sink that takes every byte.
void OpenSink();
void CloseSink();

// One entry through the format's per-entry extraction, as the output step
// runs it: the input as the entry's compressed data, a sink as the output
// file, AbortArmed set around the call.
void ExtractFromInput(const uint8_t* data, size_t size, ExtractEntryFn extract,
                      const EntryRecord& record);

// The same with a file of the work folder as the output: returns what the
// per-entry step returned (true: accepted) and every byte it wrote, in
// *written, whatever the outcome.
bool ExtractFromInputInto(const uint8_t* data, size_t size, ExtractEntryFn extract,
                          const EntryRecord& record, std::vector<unsigned char>* written);

// Reads the harness's own parameter bytes from the front of the input.
class Params {
 public:
  Params(const uint8_t* data, size_t size) : p_(data), n_(size) {}
  // Little-endian value of the next `bytes` bytes (missing bytes are 0).
  uint32_t Take(int bytes);
  const uint8_t* Rest() const { return p_; }
  size_t RestSize() const { return n_; }

 private:
  const uint8_t* p_;
  size_t n_;
};

// The uncompressed size for a decoder target: the raw value when `raw` and
// it is negative, otherwise the value capped at kOutputCap.
int32_t OutputSize(uint32_t value, bool raw);

// Builds the output path of an entry name as the driver does and traps when
// it could leave the target folder or break the rules of the system the
// scene emulates (PlatNameRules). Every component below the target must be
// non-empty and neither "." nor ".."; for Windows it must also end in
// neither a dot nor a blank, hold no byte a Windows name cannot hold
// (separators, drive colons) and be no device name; for Linux it must hold
// no "/" (and no "\", the logic's separator).
void CheckBuiltPath(const char* name, int32_t length, NameCharset charset);
// Whether a path component is a name Windows maps to a device, written here
// apart from the program's own test: in code page 1252 or UTF-8 when the
// superscript digits come in either form.
bool IsReservedDeviceName(const char* c, size_t k);

// Runs the whole program on a self-extracting file made of a clean stub and
// the given archive, extracting into a fresh folder of a fresh scene; every
// question is answered No, the free space is plenty, output beyond 8 MiB
// fails as a full disk would. Traps when anything outside the target folder
// was created, or when a file of the target holds more bytes than allowed.
void RunWholeProgram(const std::vector<unsigned char>& archive, int alignment);

// Header checks fixed up in place, so that mutated headers get past their
// checksum and reach the fields behind it (even-sized inputs only; odd ones
// keep their bytes, so the checks themselves are fuzzed too).
void FixLhaChecksums(std::vector<unsigned char>& archive);
void FixArjChecksums(std::vector<unsigned char>& archive);
void FixRarChecksums(std::vector<unsigned char>& archive);

}  // namespace harness
