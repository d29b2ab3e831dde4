// The script's query round trip: the script calls DeveRerModule.getMixPanelToken, the call runs on
// the module's queue (read and parse of a 3 KB binary Info list, the key looked up), the resolver
// settles the promise on the script thread, and the script's `then` makes the next call. Beside it,
// its limit: the same read-and-parse alone plus a ping-pong between two threads over the same queue
// primitive. The program prints the ratio after the benchmarks.

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSDictionaryFile.h"
#include "platform/runtime/modules/ModuleRegistry.h"
#include "platform/runtime/modules/NativeModule.h"
#include "platform/runtime/script/ScriptRuntime.h"

namespace fs = std::filesystem;

namespace {

constexpr int kCallsPerIteration = 256;

// A one-shot signal between the thread that measures and the one that finishes.
class Signal {
 public:
  void reset() {
    std::lock_guard lock(mutex_);
    done_ = false;
  }
  void fire() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    cv_.notify_one();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return done_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
};

Signal& finishedSignal() {
  static Signal s;
  return s;
}

std::map<std::string, double>& nsPerCall() {
  static std::map<std::string, double> m;
  return m;
}

void record(benchmark::State& state, const std::string& name, int callsPerIteration) {
  state.SetItemsProcessed(state.iterations() * callsPerIteration);
}

}  // namespace

// The script tells the benchmark that its chain of calls has ended.
class BenchSignal : public NativeModule {
  QIRO_MODULE(BenchSignal, NativeModule);
  Value finished() {
    finishedSignal().fire();
    return Value();
  }
};
QIRO_EXPORT_METHODS(BenchSignal, QIRO_EXPORT_METHOD("", "finished", true, finished))
QIRO_EXPORT_MODULE(BenchSignal)

namespace {

const char* kBundle = R"JS(
const M = NativeModules.DeveRerModule;
function run(n) {
  if (n === 0) { NativeModules.BenchSignal.finished(); return; }
  M.getMixPanelToken().then(() => run(n - 1));
}
function runBare(n) {
  if (n === 0) { NativeModules.BenchSignal.finished(); return; }
  M.isBrowserAvailable().then(() => runBare(n - 1));
}
AppRegistry.registerComponent('bench', () => (props) => run(props.n));
AppRegistry.registerComponent('benchBare', () => (props) => runBare(props.n));
)JS";

// A package with the benchmark's Info list and bundle, made once.
const fs::path& package() {
  static fs::path dir = [] {
    fs::path d =
        fs::temp_directory_path() / ("qiro-bench-" + std::to_string(getpid())) / "Qiro.app";
    fs::create_directories(d);
    fs::copy_file(fs::path(QIRO_BENCH_DATA_DIR) / "info.bplist", d / "Info.plist",
                  fs::copy_options::overwrite_existing);
    std::ofstream(d / "main.jsbundle") << kBundle;
    NSBundle::setMainBundlePath(d.string());
    return d;
  }();
  return dir;
}

std::shared_ptr<ScriptRuntime> loadedRuntime() {
  static std::shared_ptr<ScriptRuntime> runtime = [] {
    auto r = ScriptRuntime::create({});
    Signal loaded;
    bool ok = false;
    r->loadBundle((package() / "main.jsbundle").string(), [&](std::optional<std::string> error) {
      if (error) std::fprintf(stderr, "bench: %s\n", error->c_str());
      ok = !error;
      loaded.fire();
    });
    loaded.wait();
    if (!ok) std::exit(1);
    return r;
  }();
  return runtime;
}

void QueryRoundTripFromScript(benchmark::State& state) {
  auto runtime = loadedRuntime();
  for (auto _ : state) {
    finishedSignal().reset();
    runtime->runApplication("bench", {{"n", Value(kCallsPerIteration)}});
    finishedSignal().wait();
  }
  record(state, "roundtrip", kCallsPerIteration);
}

// The same round trip with a method that reads nothing: what the machinery itself costs.
void PromiseRoundTripWithoutRead(benchmark::State& state) {
  auto runtime = loadedRuntime();
  for (auto _ : state) {
    finishedSignal().reset();
    runtime->runApplication("benchBare", {{"n", Value(kCallsPerIteration)}});
    finishedSignal().wait();
  }
  record(state, "bare", kCallsPerIteration);
}

void ReadAndParseInfoList(benchmark::State& state) {
  package();
  for (auto _ : state) {
    auto path = NSBundle::mainBundle()->pathForResource_ofType("Info", "plist");
    auto info = dictionaryWithContentsOfFile(*path);
    auto it = info->find("MixPanelToken");
    benchmark::DoNotOptimize(it);
  }
  record(state, "parse", 1);
}

void QueuePingPong(benchmark::State& state) {
  auto a = DispatchQueue::create("ping");
  auto b = DispatchQueue::create("pong");
  Signal done;
  std::function<void(int)> ping;
  ping = [&](int n) {
    if (n == 0) {
      done.fire();
      return;
    }
    b->async([&, n] { a->async([&, n] { ping(n - 1); }); });
  };
  for (auto _ : state) {
    done.reset();
    a->async([&] { ping(kCallsPerIteration); });
    done.wait();
  }
  a->stop();
  b->stop();
  record(state, "pingpong", kCallsPerIteration);
}

}  // namespace

BENCHMARK(QueryRoundTripFromScript)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(PromiseRoundTripWithoutRead)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadAndParseInfoList)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(QueuePingPong)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Prints each benchmark's time per call after the run, and the round trip's ratio to its limit.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      double perIteration = run.real_accumulated_time / static_cast<double>(run.iterations);
      auto items = run.counters.find("items_per_second");
      double callsPerIteration =
          items == run.counters.end() ? 1 : items->second.value * perIteration;
      nsPerCall()[run.benchmark_name()] = perIteration / callsPerIteration * 1e9;
    }
  }
};

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& m = nsPerCall();
  auto get = [&](const char* prefix) {
    for (auto& [name, ns] : m)
      if (name.rfind(prefix, 0) == 0) return ns;
    return 0.0;
  };
  double trip = get("QueryRoundTripFromScript"), parse = get("ReadAndParseInfoList"),
         pingpong = get("QueuePingPong");
  if (trip > 0 && parse > 0 && pingpong > 0) {
    std::printf(
        "\nper call: round trip %.2f us; limit %.2f us (read and parse %.2f us + ping-pong %.2f "
        "us)\n",
        trip / 1e3, (parse + pingpong) / 1e3, parse / 1e3, pingpong / 1e3);
    std::printf("ratio round trip / limit: %.2f (target at most 1.3)\n", trip / (parse + pingpong));
  }
  std::error_code ec;
  fs::remove_all(package().parent_path(), ec);
  benchmark::Shutdown();
  return 0;
}
