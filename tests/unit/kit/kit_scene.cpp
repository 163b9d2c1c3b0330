/*
 * Sets up the global state that decoder code runs against, and makes random code lengths for table
 * tests. Input and output both pass through real files in the script's temporary directory. The
 * output handle, flags and checksum are globals, so one scene must end before the next begins.
 */
#include "tests/unit/kit/kit_scene.h"

#include <algorithm>

#include "tests/support/fixtures.h"
#include "tests/support/script.h"

namespace kittest {

Scene::Scene(const Bytes& input) {
  script::Reset();
  g_failFlag = 0;
  g_cancelFlag = 0;
  ProgressReset();
  const std::string inputPath = script::TempDir() + "entry.bin";
  fixtures::WriteFile(inputPath, input);
  ArchiveOpen(script::ToLogicPath(inputPath).c_str());
  ArchiveSize();
  outputPath_ = script::TempDir() + "out.bin";
  g_outputHandle = PlatCreateOutput(script::ToLogicPath(outputPath_).c_str());
  g_abortArmed = 1;
  ChecksumInit();
  ChecksumReset();
}

Scene::~Scene() {
  // Output may already have closed the handle; closed_ prevents a second close.
  if (!closed_) PlatClose(g_outputHandle);
  g_abortArmed = 0;
  ArchiveClose();
}

Bytes Scene::Output() {
  if (!closed_) PlatClose(g_outputHandle);
  closed_ = true;
  return fixtures::ReadFile(outputPath_);
}

// Splitting a leaf of length L into two of L + 1 keeps the code complete: {0}, {1, 1}, {2, 1, 2}.
// n must not exceed symbols, since each leaf takes its own slot in order.
std::vector<int32_t> RandomCompleteLengths(Random& random, int n, int symbols) {
  std::vector<int32_t> leaves = {0};
  while (static_cast<int>(leaves.size()) < n) {
    size_t pick = random.Below(static_cast<uint32_t>(leaves.size()));
    if (random.Below(2) == 0) {
      pick = static_cast<size_t>(std::max_element(leaves.begin(), leaves.end()) - leaves.begin());
    }
    // No code may exceed 16 bits, so a full leaf is swapped for the shortest one.
    if (leaves[pick] >= 16) {
      pick = static_cast<size_t>(std::min_element(leaves.begin(), leaves.end()) - leaves.begin());
      if (leaves[pick] >= 16) break;
    }
    leaves[pick] += 1;
    leaves.push_back(leaves[pick]);
  }
  std::vector<int> order(static_cast<size_t>(symbols));
  for (int i = 0; i < symbols; ++i) order[static_cast<size_t>(i)] = i;
  for (int i = symbols - 1; i > 0; --i) {
    std::swap(order[static_cast<size_t>(i)], order[random.Below(static_cast<uint32_t>(i + 1))]);
  }
  std::vector<int32_t> lengths(static_cast<size_t>(symbols), 0);
  for (size_t i = 0; i < leaves.size(); ++i) lengths[static_cast<size_t>(order[i])] = leaves[i];
  return lengths;
}

}  // namespace kittest
