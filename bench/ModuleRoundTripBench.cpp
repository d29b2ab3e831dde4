// The script's query round trip and its parts, each beside its limit in alternating samples
// (bench/PairedSamples.h):
//   QueryRoundTrip    getMixPanelToken from the script: the call, the module's queue, read and
//                     parse of a 3 KB binary Info list, the key, the resolver, the script's `then`
//                     making the next call; against BareScriptRoundTrip reading and looking up the
//                     same file.
//   PromiseRoundTrip  the same with isBrowserAvailable, which reads nothing; against the bare
//                     program's worker answering at once.
//   QueueHandOff      a ping-pong between two module queues; against two threads whose waits
//                     spin briefly, then park.
//   InfoListRead      the module's read (the bundle's path, the dictionary, the key); against
//                     open, fstat, read, close and a lookup in the same bytes.

#include <benchmark/benchmark.h>
#include <jsc/jsc.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "bench/BareInfoLookup.h"
#include "bench/BareScriptRoundTrip.h"
#include "bench/PairedSamples.h"
#include "bench/SpinThenParkSignal.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/plist/NSDictionaryFile.h"
#include "platform/runtime/script/ScriptRuntime.h"

namespace fs = std::filesystem;

namespace {

constexpr int kCallsPerSample = 64;
constexpr const char* kKey = "MixPanelToken";

// A one-shot signal from a queue's thread to the thread that measures.
class Signal {
 public:
  void reset() {
    std::lock_guard lock(mutex_);
    done_ = false;
  }
  // Notifies under the lock: the waiter may destroy the signal as soon as it sees done_.
  void fire() {
    std::lock_guard lock(mutex_);
    done_ = true;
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

const char* kBundle = R"JS(
const M = NativeModules.DeveRerModule;
function query(n) {
  if (n === 0) { console.log('done'); return; }
  M.getMixPanelToken().then((v) => (v == null ? console.log('failed') : query(n - 1)));
}
function promise(n) {
  if (n === 0) { console.log('done'); return; }
  M.isBrowserAvailable().then((v) => (v == null ? console.log('failed') : promise(n - 1)));
}
AppRegistry.registerComponent('query', () => (props) => query(props.n));
AppRegistry.registerComponent('promise', () => (props) => promise(props.n));
)JS";

// A package with the benchmark's Info list and bundle, made once and made the main bundle.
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

std::string infoPath() {
  return (package() / "Info.plist").string();
}

// The package's script runtime with the bundle loaded; the script's console line "done" ends a
// chain of calls, "failed" a query that answered nothing.
class OurScript {
 public:
  OurScript() {
    ScriptRuntime::Options options;
    options.console = [this](std::string_view, std::string_view text) {
      if (text == "done") done_.fire();
      if (text == "failed") {
        std::fprintf(stderr, "bench: a query answered nothing\n");
        std::exit(1);
      }
    };
    runtime_ = ScriptRuntime::create(std::move(options));
    Signal loaded;
    bool ok = false;
    runtime_->loadBundle((package() / "main.jsbundle").string(),
                         [&](std::optional<std::string> error) {
                           if (error) std::fprintf(stderr, "bench: %s\n", error->c_str());
                           ok = !error;
                           loaded.fire();
                         });
    loaded.wait();
    if (!ok) std::exit(1);
  }
  ~OurScript() { runtime_->invalidate(); }

  int run(const char* component, int n) {
    done_.reset();
    runtime_->runApplication(component, {{"n", Value(n)}});
    done_.wait();
    return n;
  }

 private:
  Signal done_;
  std::shared_ptr<ScriptRuntime> runtime_;
};

// Made on first use; main() ends it before the process's static objects go.
std::unique_ptr<OurScript> script;

OurScript& ourScript() {
  if (!script) script = std::make_unique<OurScript>();
  return *script;
}

void QueryRoundTrip(benchmark::State& state) {
  BareScriptRoundTrip bare(infoPath(), kKey);
  PairedSamples::run(
      state, [] { return ourScript().run("query", kCallsPerSample); },
      [&] {
        if (!bare.run(kCallsPerSample)) std::exit(1);
        return kCallsPerSample;
      });
}

void PromiseRoundTrip(benchmark::State& state) {
  BareScriptRoundTrip bare("", "");
  PairedSamples::run(
      state, [] { return ourScript().run("promise", kCallsPerSample); },
      [&] {
        if (!bare.run(kCallsPerSample)) std::exit(1);
        return kCallsPerSample;
      });
}

// Two threads answering each other with spin-then-park signals.
class BarePingPong {
 public:
  BarePingPong()
      : echo_([this] {
          for (;;) {
            ping_.wait();
            if (stopping_) return;
            pong_.posterRunsHere();
            pong_.post();
          }
        }) {}
  ~BarePingPong() {
    stopping_ = true;
    ping_.post();
    echo_.join();
  }
  int run(int n) {
    for (int i = 0; i < n; ++i) {
      ping_.posterRunsHere();
      ping_.post();
      pong_.wait();
    }
    return n;
  }

 private:
  SpinThenParkSignal ping_, pong_;
  std::atomic<bool> stopping_{false};
  std::thread echo_;
};

void QueueHandOff(benchmark::State& state) {
  auto a = DispatchQueue::create("ping");
  auto b = DispatchQueue::create("pong");
  Signal done;
  std::function<void(int)> ping = [&](int n) {
    if (n == 0) return done.fire();
    b->async([&, n] { a->async([&, n] { ping(n - 1); }); });
  };
  BarePingPong bare;
  PairedSamples::run(
      state,
      [&] {
        done.reset();
        a->async([&] { ping(kCallsPerSample); });
        done.wait();
        return kCallsPerSample;
      },
      [&] { return bare.run(kCallsPerSample); });
  a->stop();
  b->stop();
}

void InfoListRead(benchmark::State& state) {
  constexpr int kReads = 64;
  std::string path = infoPath();
  auto info = dictionaryWithContentsOfFile(path);
  auto bytes = bare::readFile(path.c_str());
  auto found = bytes ? bare::findAsciiString(*bytes, kKey) : std::nullopt;
  auto entry = info ? info->find(kKey) : NSDictionary::const_iterator();
  if (!found || !info || entry == info->end() || !entry->second.isString() ||
      entry->second.asString() != *found)
    return state.SkipWithError("the bare lookup and the module's reader disagree");
  PairedSamples::run(
      state,
      [] {
        for (int i = 0; i < kReads; ++i) {
          auto file = NSBundle::mainBundle()->pathForResource_ofType("Info", "plist");
          auto info = file ? dictionaryWithContentsOfFile(*file) : std::nullopt;
          if (!info || info->find(kKey) == info->end()) std::exit(1);
          benchmark::DoNotOptimize(info);
        }
        return kReads;
      },
      [&] {
        for (int i = 0; i < kReads; ++i) {
          auto bytes = bare::readFile(path.c_str());
          auto value = bytes ? bare::findAsciiString(*bytes, kKey) : std::nullopt;
          if (!value) std::exit(1);
          benchmark::DoNotOptimize(value);
        }
        return kReads;
      });
}

}  // namespace

BENCHMARK(QueryRoundTrip)->Iterations(120)->Unit(benchmark::kMillisecond);
BENCHMARK(PromiseRoundTrip)->Iterations(120)->Unit(benchmark::kMillisecond);
BENCHMARK(QueueHandOff)->Iterations(120)->Unit(benchmark::kMillisecond);
BENCHMARK(InfoListRead)->Iterations(60)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // The package's runtime first: it applies the engine settings, which hold for every context
  // of the process and can be set only before the first, so the bare program runs as it does.
  ourScript();
  gboolean jit = TRUE;
  jsc_options_get_boolean(JSC_OPTIONS_USE_JIT, &jit);
  benchmark::AddCustomContext("engine JIT", jit ? "on" : "off");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  script.reset();
  std::error_code ec;
  fs::remove_all(package().parent_path(), ec);
  return 0;
}
