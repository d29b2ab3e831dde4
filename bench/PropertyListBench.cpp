// Our property-list reader beside Debian's libplist on the same bytes, in alternating samples
// (bench/PairedSamples.h): each parse builds the whole tree and frees it. The inputs (bench/data,
// written by make_info.py): a 3 KB binary and a 5 KB XML application-information list, and a
// 300 KB binary list.

#include <benchmark/benchmark.h>
#include <plist/plist.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/PairedSamples.h"
#include "platform/foundation/plist/PropertyList.h"

namespace {

// Reads the named file from the data directory fixed at build time. An empty result ends the
// process with status 1, whether the file is missing, unreadable or empty.
std::vector<std::uint8_t> input(const char* name) {
  std::ifstream in(std::string(QIRO_BENCH_DATA_DIR) + "/" + name, std::ios::binary);
  std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  if (bytes.empty()) {
    std::fprintf(stderr, "bench_plist: cannot read %s/%s\n", QIRO_BENCH_DATA_DIR, name);
    std::exit(1);
  }
  return bytes;
}

using LibplistReader = void (*)(const char*, std::uint32_t, plist_t*);

// Both readers parse the input once, untimed, before any sample. If either refuses it, the
// benchmark is skipped with an error instead of timing a failure. parsesPerSample is the batch
// size, so the time of one parse is a sample's time divided by it.
void readerAgainstLibplist(benchmark::State& state, const char* name, LibplistReader read,
                           int parsesPerSample) {
  const auto bytes = input(name);
  const char* data = reinterpret_cast<const char*>(bytes.data());
  const auto size = static_cast<std::uint32_t>(bytes.size());
  if (!plist::parse(bytes).value) return state.SkipWithError("our reader refused the input");
  plist_t probe = nullptr;
  read(data, size, &probe);
  if (!probe) return state.SkipWithError("libplist refused the input");
  plist_free(probe);
  PairedSamples::run(
      state,
      [&] {
        for (int i = 0; i < parsesPerSample; ++i) {
          // r is destroyed at the end of each pass, so freeing our tree is timed, just as
          // plist_free is on the other side.
          plist::ReadResult r = plist::parse(bytes);
          benchmark::DoNotOptimize(r);
        }
        return parsesPerSample;
      },
      [&] {
        for (int i = 0; i < parsesPerSample; ++i) {
          plist_t p = nullptr;
          read(data, size, &p);
          benchmark::DoNotOptimize(p);
          plist_free(p);
        }
        return parsesPerSample;
      });
}

void Binary3K(benchmark::State& state) {
  readerAgainstLibplist(state, "info.bplist", &plist_from_bin, 64);
}
void Binary300K(benchmark::State& state) {
  readerAgainstLibplist(state, "catalog.bplist", &plist_from_bin, 2);
}
void Xml5K(benchmark::State& state) {
  readerAgainstLibplist(state, "info.xml", &plist_from_xml, 16);
}

}  // namespace

// Each iteration is one paired sample. Binary3K therefore times 150 × 64 = 9,600 parses per
// reader, after the warm-up call of each.
BENCHMARK(Binary3K)->Iterations(150)->Unit(benchmark::kMillisecond);
BENCHMARK(Binary300K)->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(Xml5K)->Iterations(150)->Unit(benchmark::kMillisecond);
