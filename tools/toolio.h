// Whole-file reads and writes for the host tools.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace toolio {

// Failures leave the system's reason in errno (for strerror).
inline bool ReadAll(const std::string& path, std::vector<unsigned char>* data) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  data->clear();
  unsigned char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data->insert(data->end(), buf, buf + n);
  const bool ok = std::ferror(f) == 0;
  const int reason = errno;
  std::fclose(f);
  errno = reason;
  return ok;
}

inline bool WriteAll(const std::string& path, const std::vector<unsigned char>& data) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) std::remove(path.c_str());
  return ok;
}

// What WriteProgram does with a file that is already at the path.
enum class Existing { Refuse, Replace };
enum class WriteResult { Written, Exists, Failed };

// Writes a program file: a new file gets the executable bits the umask
// allows. With Existing::Refuse the file is created exclusively, so an
// existing file (or a link, even a dangling one) is never touched and the
// result is Exists. A failed write removes the partial file and leaves the
// system's reason in errno.
inline WriteResult WriteProgram(const std::string& path, const std::vector<unsigned char>& data,
                                Existing existing) {
  const int flags = O_WRONLY | O_CREAT | (existing == Existing::Refuse ? O_EXCL : O_TRUNC);
  const int fd = open(path.c_str(), flags, 0777);
  if (fd < 0) return errno == EEXIST ? WriteResult::Exists : WriteResult::Failed;
  size_t done = 0;
  int reason = 0;
  while (done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      reason = n < 0 ? errno : ENOSPC;  // a write of nothing: the device took no more
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (close(fd) != 0 && reason == 0) reason = errno;
  if (reason == 0) return WriteResult::Written;
  unlink(path.c_str());
  errno = reason;
  return WriteResult::Failed;
}

}  // namespace toolio
