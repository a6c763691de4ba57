// tilefall-bench: Google Benchmark's own options, and --version like the other programs.
#include <benchmark/benchmark.h>

#include <iostream>
#include <string_view>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--version")
      return std::cout << "tilefall-bench " TILEFALL_VERSION "\n", 0;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
