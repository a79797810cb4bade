// Entry point of varnel-stamp.
#include <cstdio>
#include <vector>

#include "cli/stamp.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  SetConsoleOutputCP(CP_UTF8);
  std::vector<varnel::NativeText> args(argv + 1, argv + argc);
  varnel::FileSink out(stdout), err(stderr);
  return varnel::RunStamp(args, {out, err, _isatty(_fileno(stderr)) != 0});
}
#else
#include <sys/resource.h>
#include <unistd.h>

int main(int argc, char** argv) {
  // The walk keeps a folder open while it still has subfolders to enter: one
  // descriptor for each such level of a deep tree. The usual soft limit of
  // 1,024 would cut a deep, branching tree short; the hard limit is what the
  // system allows this process.
  struct rlimit files {};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  std::vector<varnel::NativeText> args(argv + 1, argv + argc);
  varnel::FileSink out(stdout), err(stderr);
  return varnel::RunStamp(args, {out, err, isatty(STDERR_FILENO) != 0});
}
#endif
