// sfx-pack: makes a self-extracting file.
//   sfx-pack [options] ARCHIVE OUTPUT         the stub of the archive's format
//   sfx-pack [options] STUB ARCHIVE OUTPUT    this stub (the same as --stub)
// Stub, zero padding to the alignment the format needs, the archive; ZIP
// offsets are moved by the bytes put in front. Without a stub given it takes
// the Windows stub (or with --linux the Linux stub) of the archive's format
// from the stubs folder installed beside it, else from the build tree it was
// built in. Before writing it lists what the stub would refuse (unsupported
// methods, encrypted or split entries) as warnings; those do not stop it. An
// existing output is left alone unless --force. Exit 0 written, 1 refused,
// 2 usage.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tools/stubfile.h"
#include "tools/toolio.h"

namespace fs = std::filesystem;

namespace {

constexpr const char kUsage[] =
    "usage: sfx-pack [options] ARCHIVE OUTPUT\n"
    "       sfx-pack [options] STUB ARCHIVE OUTPUT\n";

enum class Platform { Windows, Linux };

struct Options {
  bool formatGiven = false;
  sfxtool::Format format = sfxtool::Format::Lha;
  Platform platform = Platform::Windows;
  toolio::Existing existing = toolio::Existing::Refuse;
  std::string stub;  // empty: chosen by the archive's format
  std::string archive;
  std::string output;
};

// The folder a chosen stub is taken from: the one installed beside the
// executable (<prefix>/bin/sfx-pack, <prefix>/share/halvesund-sfx/stubs)
// where there is one, else the build tree's. An installed sfx-pack thus
// never mixes in stubs of a build tree that may since have changed.
std::string StubFolder(Platform platform, const char* argv0) {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec && std::strchr(argv0, '/') != nullptr) exe = fs::absolute(argv0, ec);
  if (!exe.empty()) {
    const fs::path installed = (exe.parent_path() / SFX_INSTALLED_STUBS).lexically_normal();
    if (fs::is_directory(installed, ec)) return installed.string();
  }
  return platform == Platform::Windows ? SFX_BUILD_WIN32_STUBS : SFX_BUILD_LINUX_STUBS;
}

const char* PlatformName(Platform platform) {
  return platform == Platform::Windows ? "Windows" : "Linux";
}

// The stub of the format and platform; empty (after saying where it looked)
// when the folder does not hold it.
std::string FindStub(sfxtool::Format format, Platform platform, const char* argv0) {
  const std::string name = std::string("sfx-") + sfxtool::FormatName(format) +
                           (platform == Platform::Windows ? ".exe" : "");
  const std::string folder = StubFolder(platform, argv0);
  const fs::path path = fs::path(folder) / name;
  std::error_code ec;
  if (fs::is_regular_file(path, ec)) return path.string();
  std::fprintf(stderr,
               "sfx-pack: no %s stub %s in %s\n"
               "sfx-pack: install sfx-pack with its stubs (cmake --install) or give --stub FILE\n",
               PlatformName(platform), name.c_str(), folder.c_str());
  return "";
}

void PrintHelp(const char* argv0) {
  std::printf(
      "%s\n"
      "Makes a self-extracting file: a stub program with the archive appended,\n"
      "padded to where the stub looks for it (ZIP offsets are moved by the bytes\n"
      "put in front). The stub is the Windows program of the archive's format\n"
      "(LHA, ARJ, ZIP or RAR 1.5/2.0, told by the archive's own header) unless\n"
      "one is given. Before writing it warns about every entry the stub would\n"
      "refuse (unsupported method, encrypted, split); those do not stop it.\n"
      "\n"
      "Options:\n"
      "  --linux        take the Linux stub of the format instead\n"
      "  --stub FILE    take this stub (the same as giving STUB first)\n"
      "  --format FMT   treat the archive as lha, arj, zip or rar\n"
      "  --force        replace OUTPUT if it exists\n"
      "  -h, --help     show this help and exit\n"
      "  --version      show the version and exit\n"
      "\n"
      "Examples:\n"
      "  sfx-pack programm.zip Setup.exe\n"
      "  sfx-pack --linux programm.lzh programm-setup\n"
      "\n"
      "Stubs are taken from:\n",
      kUsage);
  const std::string windows = StubFolder(Platform::Windows, argv0);
  const std::string linux = StubFolder(Platform::Linux, argv0);
  std::printf("  %s\n", windows.c_str());
  if (linux != windows) std::printf("  %s\n", linux.c_str());
  std::printf("Exit status: 0 written, 1 refused (the reason on standard error), 2 usage.\n");
}

int UsageError(const char* what) {
  std::fprintf(stderr, "sfx-pack: %s\n%sTry 'sfx-pack --help'.\n", what, kUsage);
  return 2;
}

// Fills *opts from the command line; returns -1 to go on, else the exit
// code (0 after --help or --version, 2 after a usage error).
int ParseCommandLine(int argc, char** argv, Options* opts) {
  std::vector<std::string> positional;
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (optionsEnd || a.empty() || a[0] != '-' || a == "-") {
      positional.push_back(a);
    } else if (a == "--") {
      optionsEnd = true;
    } else if (a == "-h" || a == "--help") {
      PrintHelp(argv[0]);
      return 0;
    } else if (a == "--version") {
      std::printf("sfx-pack %s\n", SFX_VERSION);
      return 0;
    } else if (a == "--linux") {
      opts->platform = Platform::Linux;
    } else if (a == "--force") {
      opts->existing = toolio::Existing::Replace;
    } else if (a == "--format" || a == "--stub") {
      if (i + 1 >= argc) return UsageError((a + " needs a value").c_str());
      const std::string value = argv[++i];
      if (a == "--stub") {
        opts->stub = value;
      } else if (sfxtool::ParseFormat(value, &opts->format)) {
        opts->formatGiven = true;
      } else {
        return UsageError(("unknown format '" + value + "' (lha, arj, zip or rar)").c_str());
      }
    } else {
      return UsageError(("unknown option " + a).c_str());
    }
  }
  if (positional.size() == 3) {
    if (!opts->stub.empty()) return UsageError("a stub given twice (--stub and STUB)");
    opts->stub = positional[0];
    positional.erase(positional.begin());
  }
  if (positional.size() != 2) return UsageError("give ARCHIVE and OUTPUT");
  if (!opts->stub.empty() && opts->platform == Platform::Linux)
    return UsageError("--linux chooses a stub; it goes without STUB or --stub");
  opts->archive = positional[0];
  opts->output = positional[1];
  return -1;
}

// True when `output` names the same file as `input` (replacing it would
// destroy the input while it is being packed).
bool SameFile(const std::string& output, const std::string& input) {
  std::error_code ec;
  return fs::equivalent(output, input, ec);
}

constexpr const char kFormatsTaken[] = "LHA, ARJ, ZIP and RAR (1.5 to 2.x) archives";

// Reads a whole input; false after naming it with the system's reason.
bool ReadInput(const std::string& path, sfxtool::Bytes* data) {
  if (toolio::ReadAll(path, data)) return true;
  std::fprintf(stderr, "sfx-pack: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
  return false;
}

// What the file at path looks like, when it can be read.
bool LooksLike(const std::string& path, std::string* what) {
  sfxtool::Bytes data;
  if (!toolio::ReadAll(path, &data)) return false;
  *what = sfxtool::LooksLike(data);
  return true;
}

bool IsArchiveWeTake(const std::string& path) {
  sfxtool::Bytes data;
  if (!toolio::ReadAll(path, &data)) return false;
  for (sfxtool::Format f :
       {sfxtool::Format::Lha, sfxtool::Format::Arj, sfxtool::Format::Zip, sfxtool::Format::Rar})
    if (sfxtool::StartsWithArchive(data, f)) return true;
  return false;
}

// An ARCHIVE that is no archive, while the stub or the output given is one:
// says which argument looks like what, and the order they go in. True when
// it did.
bool ExplainSwapped(const Options& opts, const std::string& archiveLooks) {
  const struct {
    const char* role;
    const std::string& path;
  } others[] = {{"OUTPUT", opts.output}, {"STUB", opts.stub}};
  for (const auto& other : others) {
    std::error_code ec;
    if (other.path.empty() || !fs::is_regular_file(other.path, ec) || !IsArchiveWeTake(other.path))
      continue;
    std::string otherLooks;
    LooksLike(other.path, &otherLooks);
    std::fprintf(stderr,
                 "sfx-pack: the arguments look swapped: %s %s is %s, ARCHIVE %s is %s\n"
                 "sfx-pack: the archive comes before the output: sfx-pack [options] [STUB] "
                 "ARCHIVE OUTPUT\n",
                 other.role, other.path.c_str(), otherLooks.c_str(), opts.archive.c_str(),
                 archiveLooks.c_str());
    return true;
  }
  return false;
}

// The archive's format: the one its first bytes show, or the one --format
// names when that format's own header check finds it. False after saying why
// the input cannot be packed.
bool ChooseFormat(const Options& opts, const sfxtool::Bytes& archive, sfxtool::Format* format) {
  const char* path = opts.archive.c_str();
  const std::string looks = sfxtool::LooksLike(archive);
  if (opts.formatGiven) {
    if (!sfxtool::HeaderScanFinds(archive, opts.format)) {
      if (ExplainSwapped(opts, looks)) return false;
      std::fprintf(stderr, "sfx-pack: %s holds no %s archive (--format %s); it is %s\n", path,
                   sfxtool::FormatTitle(opts.format), sfxtool::FormatName(opts.format),
                   looks.c_str());
      return false;
    }
    *format = opts.format;
  } else if (!sfxtool::DetectFormat(archive, format) ||
             !sfxtool::HeaderScanFinds(archive, *format)) {
    if (ExplainSwapped(opts, looks)) return false;
    if (!sfxtool::HeaderScanFinds(archive, sfxtool::Format::Zip)) {
      std::fprintf(stderr, "sfx-pack: %s is %s; sfx-pack takes %s\n", path, looks.c_str(),
                   kFormatsTaken);
      return false;
    }
    *format = sfxtool::Format::Zip;  // found by its end record
  }
  if (!sfxtool::StartsWithArchive(archive, *format)) {
    // Only a ZIP is found by its end: the bytes in front (an older
    // self-extractor, a launcher) would make the stub report itself damaged.
    std::fprintf(stderr,
                 "sfx-pack: %s is a ZIP archive with other bytes in front of it, which the "
                 "stub would take for damage; remove them first (zip -J %s, or unzip it and zip "
                 "the files anew)\n",
                 path, path);
    return false;
  }
  return true;
}

// An existing output: --force is suggested only for what an earlier run may
// have written (a program, an empty file); anything else, an archive above
// all, is more likely an input named in the wrong place.
void RefuseExisting(const std::string& output) {
  std::string looks;
  std::error_code ec;
  if (fs::is_regular_file(output, ec) && LooksLike(output, &looks) &&
      looks.find("program") == std::string::npos && looks != "an empty file")
    std::fprintf(stderr, "sfx-pack: %s exists and is %s; name another output\n", output.c_str(),
                 looks.c_str());
  else
    std::fprintf(stderr, "sfx-pack: %s exists; give --force to replace it\n", output.c_str());
}

// A stub of the archive's format, as its seal tells; false after saying
// what the stub is instead.
bool CheckStub(const sfxtool::Bytes& stub, const std::string& stubPath, sfxtool::Format format) {
  sfxtool::Format sealed;
  if (!sfxtool::SealedFormat(stub, &sealed)) {
    std::fprintf(stderr,
                 "sfx-pack: %s is no sealed stub (it is %s); give sfx-%s.exe or sfx-%s from the "
                 "stubs folder that sfx-pack --help names\n",
                 stubPath.c_str(), sfxtool::LooksLike(stub).c_str(), sfxtool::FormatName(format),
                 sfxtool::FormatName(format));
    return false;
  }
  if (sealed != format) {
    std::fprintf(stderr,
                 "sfx-pack: %s is the stub for %s archives, the archive is %s; give sfx-%s.exe "
                 "or sfx-%s, or leave the stub out\n",
                 stubPath.c_str(), sfxtool::FormatTitle(sealed), sfxtool::FormatTitle(format),
                 sfxtool::FormatName(format), sfxtool::FormatName(format));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options opts;
  const int parsed = ParseCommandLine(argc, argv, &opts);
  if (parsed >= 0) return parsed;

  sfxtool::Bytes stub, archive, out;
  const char* archivePath = opts.archive.c_str();
  if (!ReadInput(opts.archive, &archive)) return 1;
  sfxtool::Format format;
  if (!ChooseFormat(opts, archive, &format)) return 1;
  std::error_code ec;
  if (opts.existing == toolio::Existing::Refuse &&
      fs::exists(fs::symlink_status(opts.output, ec))) {
    RefuseExisting(opts.output);
    return 1;
  }
  const std::string stubPath = opts.stub.empty() ? FindStub(format, opts.platform, argv[0])
                                                 : opts.stub;
  if (stubPath.empty()) return 1;
  if (SameFile(opts.output, opts.archive) || SameFile(opts.output, stubPath)) {
    std::fprintf(stderr, "sfx-pack: %s is an input; name another output\n", opts.output.c_str());
    return 1;
  }
  if (!ReadInput(stubPath, &stub)) return 1;
  if (!CheckStub(stub, stubPath, format)) return 1;

  if (sfxtool::IsSigned(stub))
    std::fprintf(stderr,
                 "sfx-pack: warning: %s is signed; its signature and certificate would stand in "
                 "front of the archive, and it will report itself damaged (pack the unsigned "
                 "stub, then sign the packed file)\n",
                 stubPath.c_str());
  else if (sfxtool::StubFold(stub) != 0)
    std::fprintf(stderr, "sfx-pack: warning: %s is not sealed; it will report itself damaged\n",
                 stubPath.c_str());
  const sfxtool::ArchiveReport report = sfxtool::InspectArchive(archive, format);
  for (const std::string& w : report.warnings)
    std::fprintf(stderr, "sfx-pack: warning: %s\n", w.c_str());
  // Names read in the MS-DOS code page, as they will be written, so that a
  // name stored in another code page shows before the file ships.
  for (const sfxtool::OemName& n : report.oemNames) {
    std::fprintf(stderr, "sfx-pack: note: %s (MS-DOS code page 850) is written as \"%s\"",
                 n.stored.c_str(), n.written.c_str());
    if (n.writtenNt != n.written)
      std::fprintf(stderr, ", on Windows NT to 11 as \"%s\"", n.writtenNt.c_str());
    std::fprintf(stderr, "\n");
  }
  if (!report.error.empty()) {
    std::fprintf(stderr, "sfx-pack: %s: %s\n", archivePath, report.error.c_str());
    return 1;
  }
  std::string error;
  if (!sfxtool::PackSfx(stub, archive, format, &out, &error)) {
    std::fprintf(stderr, "sfx-pack: %s\n", error.c_str());
    return 1;
  }
  // What a Windows output cannot do on Windows itself, said before writing.
  const bool windowsStub = stub.size() >= 2 && stub[0] == 'M' && stub[1] == 'Z';
  if (windowsStub) {
    for (const std::string& name : report.entriesOf4GiB)
      std::fprintf(
          stderr,
          "sfx-pack: warning: %s: 4 GiB or more, which a FAT file system (FAT32, every drive "
          "of Windows 95 to Me) cannot hold\n",
          name.c_str());
    if (out.size() > sfxtool::kWindowsProgramFileLimit)
      std::fprintf(stderr,
                   "sfx-pack: warning: %s will have %llu bytes: Windows starts no program file of "
                   "4 GiB - 1 bytes or more (\"not a valid Win32 application\"); split the archive "
                   "or use the Linux stub (--linux)\n",
                   opts.output.c_str(), static_cast<unsigned long long>(out.size()));
  }
  switch (toolio::WriteProgram(opts.output, out, opts.existing)) {
    case toolio::WriteResult::Written:
      return 0;
    case toolio::WriteResult::Exists:
      RefuseExisting(opts.output);
      return 1;
    case toolio::WriteResult::Failed:
      break;
  }
  std::fprintf(stderr, "sfx-pack: cannot write %s: %s\n", opts.output.c_str(),
               std::strerror(errno));
  return 1;
}
