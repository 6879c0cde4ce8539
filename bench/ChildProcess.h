#pragma once
// Benchmarks that run what they measure as a child process: its processor
// time (user and system) and peak resident memory are its own, not the
// benchmark's, and its wall time is taken around it. The program usually
// starts itself with arguments of its own (SelfExecutable).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

struct ChildUsage {
  double WallSeconds = 0;
  double CpuSeconds = 0;  // user and system
  double PeakMiB = 0;     // peak resident memory
};

// Runs Args (Args[0] looked up on the path) with its standard output thrown
// away; false when it could not be started or did not exit with 0.
inline bool RunChild(const std::vector<std::string>& Args, ChildUsage& Usage) {
  std::vector<char*> argv;
  for (const std::string& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDOUT_FILENO);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return false;
  Usage.WallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Usage.PeakMiB = double(usage.ru_maxrss) / 1024.0;
  Usage.CpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The running program's own file, for starting itself as a child.
inline std::string SelfExecutable(const char* Argv0) {
  char self[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  return n > 0 ? std::string(self, size_t(n)) : std::string(Argv0);
}

// Runs the registered benchmarks with Google Benchmark's own options of the
// command line (--benchmark_format=csv, ...); the program's others are its own.
inline void RunBenchmarksWithTheirOptions(int argc, char** argv) {
  std::vector<char*> bargv{argv[0]};
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--benchmark_", 12) == 0) bargv.push_back(argv[i]);
  int bargc = int(bargv.size());
  benchmark::Initialize(&bargc, bargv.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
