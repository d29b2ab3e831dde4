// Our reader against Debian's libplist on the same application-information list, in binary and in
// XML form (bench/data, written by plistlib). Each iteration parses the bytes into a tree and
// frees it.

#include <benchmark/benchmark.h>
#include <plist/plist.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/foundation/plist/PropertyList.h"

namespace {

const std::vector<std::uint8_t>& input(const std::string& name) {
  static std::vector<std::uint8_t> binary, xml;
  auto& bytes = name == "info.bplist" ? binary : xml;
  if (bytes.empty()) {
    std::ifstream in(std::string(QIRO_BENCH_DATA_DIR) + "/" + name, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (bytes.empty()) {
      std::fprintf(stderr, "bench_plist: cannot read %s/%s\n", QIRO_BENCH_DATA_DIR, name.c_str());
      std::exit(1);
    }
  }
  return bytes;
}

void qiro(benchmark::State& state, const std::string& name) {
  const auto& bytes = input(name);
  if (!plist::parse(bytes).value) state.SkipWithError("our reader refused the input");
  for (auto _ : state) {
    plist::ReadResult r = plist::parse(bytes);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

using LibplistReader = void (*)(const char*, std::uint32_t, plist_t*);

void libplist(benchmark::State& state, const std::string& name, LibplistReader read) {
  const auto& bytes = input(name);
  const char* data = reinterpret_cast<const char*>(bytes.data());
  const auto size = static_cast<std::uint32_t>(bytes.size());
  plist_t probe = nullptr;
  read(data, size, &probe);
  if (!probe) state.SkipWithError("libplist refused the input");
  plist_free(probe);
  for (auto _ : state) {
    plist_t p = nullptr;
    read(data, size, &p);
    benchmark::DoNotOptimize(p);
    plist_free(p);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK_CAPTURE(qiro, binary, std::string("info.bplist"));
BENCHMARK_CAPTURE(libplist, binary, std::string("info.bplist"), &plist_from_bin);
BENCHMARK_CAPTURE(qiro, xml, std::string("info.xml"));
BENCHMARK_CAPTURE(libplist, xml, std::string("info.xml"), &plist_from_xml);

}  // namespace
