// Helpers of the sfx-rar format tests: run an archive through the whole
// program (stub + archive, scripted front end) and look at what came out.
#pragma once

#include <string>
#include <vector>

#include "tests/formats/rar/rar_writer.h"
#include "tests/support/fixtures.h"
#include "tests/support/messages.h"
#include "tests/support/script.h"

namespace rartest {

// CP1252 texts of the messages the RAR program shows.
using messages::kDamaged;
using messages::kEncrypted;
using messages::kLowSpace;
using messages::kSplit;
using messages::kStopAll;
using messages::kStubDamaged;
using messages::kUnsupported;
inline const std::string& kNotFound = messages::kRarNotFound;

using fixtures::Outcome;

// Fresh scene; `archive` behind a 4096-byte stub padded to `alignment`;
// `answers` queued; the program extracts into <scene>/out.
Outcome RunArchive(const Bytes& archive, const std::vector<int>& answers = {}, int alignment = 512);
// The same for a file given whole (no stub added).
Outcome RunFile(const Bytes& file, const std::vector<int>& answers = {});

// The messages shown, as letters: D damaged, S stub damaged, N not found,
// E encrypted, P split, U unsupported version, F free-space question,
// Q "Soll das Entpacken ganz abgebrochen werden?" (answered No unless queued
// otherwise, so the run goes on; a solid archive ends at its first failure
// without the question); ? any other box.
std::string Letters(const Outcome& o);

// Contents of an extracted file (host path below outDir); empty if missing.
Bytes ReadOut(const Outcome& o, const std::string& relPath);
bool HasFile(const Outcome& o, const std::string& relPath);
// Paths of the regular files in the tree.
std::vector<std::string> Files(const Outcome& o);

Bytes ReadShared(const std::string& name);
Bytes FromString(const std::string& s);

}  // namespace rartest
