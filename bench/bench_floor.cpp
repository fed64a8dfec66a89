// bench_floor: the gameplay frame's cost per frame, measured for each contender and prop count.
// Prints microseconds per frame (mean, median, p99), heap allocations per timed frame and, for
// the engine's own frame, its ratio to the floor at the same prop count.
//
//   bench_floor [--props 100,1000,10000] [--warmup 600] [--frames 3000] [--only TEXT]
//   bench_floor --workload reference [--props ...] [--warmup 600] [--frames 3000]
// --only keeps the floor and the contenders whose label contains TEXT; --only-row keeps only
// the rows whose label contains TEXT, floors included (for profiling one row under perf).
// --workload reference runs the shared reference scene (shared/bench/haystack-workload.md)
// through the engine, each N in a child process of its own so that its peak RSS is its own,
// and prints one line per N:
//   reference N=<n> mean_us=<m> median_us=<d> p99_us=<p> hits=<h> rss_kib=<k> allocs=<a>
// --workload memory prints the heap bytes per prop (default 10,000 and 50,000 props) of the
// engine's scene and of Bullet's own bodies (the world floor), each built in a child process.

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/AllocCounter.h"
#include "bench/Contender.h"
#include "bench/EngineWorld.h"
#include "bench/FloorWorld.h"
#include "bench/FrameTimer.h"

namespace {

struct Options {
  std::vector<int> propCounts{100, 1000, 10000};
  int warmupFrames = 600;
  int timedFrames = 3000;
  std::string only;        // empty: every contender
  bool onlyRow = false;    // --only-row: the floors too are dropped unless they match
  bool reference = false;  // --workload reference
  bool memory = false;     // --workload memory
};

std::optional<int> ParseCount(std::string_view text, int minimum) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < minimum) {
    return std::nullopt;
  }
  return value;
}

// Answers the options, or nullopt after printing what is wrong.
std::optional<Options> ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    if (flag == "--help" || flag == "-h") {
      std::printf(
          "usage: bench_floor [--workload floor|reference] [--props N[,N...]] [--warmup N]\n"
          "                   [--frames N] [--only TEXT] [--only-row TEXT]\n");
      std::exit(0);
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "bench_floor: unknown option or missing value: %s\n", argv[i]);
      return std::nullopt;
    }
    const std::string_view value = argv[++i];
    if (flag == "--only" || flag == "--only-row") {
      options.only = value;
      options.onlyRow = flag == "--only-row";
    } else if (flag == "--workload") {
      if (value != "reference" && value != "floor" && value != "memory") {
        std::fprintf(stderr, "bench_floor: --workload is floor, reference or memory: %s\n",
                     argv[i]);
        return std::nullopt;
      }
      options.reference = value == "reference";
      options.memory = value == "memory";
    } else if (flag == "--props") {
      options.propCounts.clear();
      std::size_t start = 0;
      while (start <= value.size()) {
        const std::size_t comma = std::min(value.find(',', start), value.size());
        const auto count = ParseCount(value.substr(start, comma - start), 0);
        if (!count) {
          std::fprintf(stderr, "bench_floor: --props wants counts like 100,1000: %s\n", argv[i]);
          return std::nullopt;
        }
        options.propCounts.push_back(*count);
        start = comma + 1;
      }
    } else if (flag == "--warmup" || flag == "--frames") {
      const auto count = ParseCount(value, flag == "--frames" ? 1 : 0);
      if (!count) {
        std::fprintf(stderr, "bench_floor: %s wants a whole number%s: %s\n", argv[i - 1],
                     flag == "--frames" ? " of at least 1" : "", argv[i]);
        return std::nullopt;
      }
      (flag == "--frames" ? options.timedFrames : options.warmupFrames) = *count;
    } else {
      std::fprintf(stderr, "bench_floor: unknown option: %s\n", argv[i - 1]);
      return std::nullopt;
    }
  }
  return options;
}

std::string CpuName() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("model name", 0) == 0) {
      const std::size_t colon = line.find(':');
      if (colon != std::string::npos) return line.substr(line.find_first_not_of(' ', colon + 1));
    }
  }
  return "unknown CPU";
}

// One N of the reference workload, in this process; prints its line.
int RunReference(const Options& options, int props) {
  bench::EngineWorld world;
  std::string error;
  if (!world.BuildReference(props, error)) {
    std::printf("reference N=%d not built: %s\n", props, error.c_str());
    std::fflush(stdout);
    return 1;
  }
  const int hitsBefore = [&] {
    for (int i = 0; i < options.warmupFrames; ++i) world.Frame();
    return world.TargetFrames();
  }();
  const bench::FrameResult result =
      bench::TimeFrames([&world] { world.Frame(); }, 0, options.timedFrames, nh_bench::Allocations);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf(
      "reference N=%d mean_us=%.2f median_us=%.2f p99_us=%.2f hits=%d rss_kib=%ld "
      "allocs=%.2f\n",
      props, result.mean, result.median, result.p99, world.TargetFrames() - hitsBefore,
      usage.ru_maxrss, result.allocationsPerFrame);
  std::fflush(stdout);
  return 0;
}

int RunReferences(const Options& options) {
  std::printf(
      "Reference workload (shared/bench/haystack-workload.md) through the engine: %d "
      "warm-up + %d timed frames; hits = timed frames aimed at a prop.\n",
      options.warmupFrames, options.timedFrames);
  std::printf("Machine: %s, %u hardware threads\n", CpuName().c_str(),
              std::thread::hardware_concurrency());
  std::fflush(stdout);
  int status = 0;
  for (const int props : options.propCounts) {
    const pid_t child = fork();
    if (child < 0) return RunReference(options, props);
    if (child == 0) std::_Exit(RunReference(options, props));
    int code = 0;
    waitpid(child, &code, 0);
    if (!WIFEXITED(code) || WEXITSTATUS(code) != 0) status = 1;
  }
  return status;
}

// Heap bytes in use once `build` has run, in a child process of its own (so that nothing freed
// earlier is counted); -1 when it failed.
template <class Build>
long long HeapAfter(Build&& build) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    long long bytes = -1;
    // Small blocks from the arenas and large ones mapped on their own.
    auto inUse = [] {
      const struct mallinfo2 info = mallinfo2();
      return static_cast<long long>(info.uordblks + info.hblkhd);
    };
    const long long before = inUse();
    if (build()) bytes = inUse() - before;
    if (write(pipeFds[1], &bytes, sizeof bytes) != sizeof bytes) std::_Exit(1);
    std::_Exit(0);
  }
  close(pipeFds[1]);
  long long bytes = -1;
  if (child < 0 || read(pipeFds[0], &bytes, sizeof bytes) != sizeof bytes) bytes = -1;
  close(pipeFds[0]);
  if (child > 0) waitpid(child, nullptr, 0);
  return bytes;
}

int RunMemory(const Options& options) {
  std::vector<int> counts = options.propCounts;
  if (counts == Options{}.propCounts) counts = {10000, 50000};
  std::printf("Heap bytes per prop (in use after building, over the same scene without props)\n");
  auto engineScene = [](int n) {
    return HeapAfter([n] {
      auto* world = new bench::EngineWorld();  // kept: its memory is what is measured
      std::string error;
      return world->Build(n, bench::FloorConfig{}.seed, error);
    });
  };
  auto bulletBodies = [](int n) {
    return HeapAfter([n] {
      bench::FloorConfig config;
      config.propCount = n;
      config.engineWorld = true;
      new bench::FloorWorld(config);  // kept, as above
      return true;
    });
  };
  const long long engineBase = engineScene(0), bulletBase = bulletBodies(0);
  for (const int n : counts) {
    if (n <= 0) continue;
    const double engine = static_cast<double>(engineScene(n) - engineBase) / n;
    const double bullet = static_cast<double>(bulletBodies(n) - bulletBase) / n;
    std::printf("memory N=%d engine_bytes_per_prop=%.0f bullet_bytes_per_prop=%.0f above=%.0f\n", n,
                engine, bullet, engine - bullet);
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = ParseOptions(argc, argv);
  if (!options) return 2;
  if (options->reference) return RunReferences(*options);
  if (options->memory) return RunMemory(*options);

  std::vector<bench::Contender> contenders = bench::FloorContenders();
  for (bench::Contender& engine : bench::EngineContenders())
    contenders.push_back(std::move(engine));
  std::erase_if(contenders, [&](const bench::Contender& c) {
    const bool floorKept =
        !options->onlyRow &&
        (c.role == bench::ContenderRole::kFloor || c.role == bench::ContenderRole::kWorldFloor ||
         c.role == bench::ContenderRole::kWorldFloorEngineMaterial ||
         c.role == bench::ContenderRole::kWorldFloorRayTree);
    return !floorKept && c.label.find(options->only) == std::string::npos;
  });

  bool hasEngine = false;
  for (const auto& contender : contenders) {
    hasEngine = hasEngine || contender.role == bench::ContenderRole::kEngine;
  }

  std::printf(
      "Gameplay frame: %d warm-up + %d timed frames of 1/60 s, 50 Hz fixed steps, one 4 m\n"
      "camera ray per frame (skips \"Ignore Raycast\" and triggers). Single thread.\n",
      options->warmupFrames, options->timedFrames);
  std::printf("Machine: %s, %u hardware threads\n\n", CpuName().c_str(),
              std::thread::hardware_concurrency());
  std::printf("Microseconds per frame; allocs = heap allocations per timed frame\n");
  std::printf("%7s  %-36s %9s %9s %9s %7s", "props", "contender", "mean", "median", "p99",
              "allocs");
  if (hasEngine) std::printf(" %13s", "engine/floor");
  std::printf("  note\n");

  std::vector<std::pair<int, double>> worldRatios;     // N, engine mean / world floor mean
  std::vector<std::pair<int, double>> materialRatios;  // N, over the engine-material floor
  std::vector<std::pair<int, double>> treeRatios;      // N, over the ray-tree floor
  for (const int props : options->propCounts) {
    std::optional<bench::FrameResult> floor, worldFloor, materialFloor, treeFloor;
    for (const auto& contender : contenders) {
      bench::PreparedFrame prepared = contender.prepare(props);
      const bench::FrameResult result = bench::TimeFrames(
          prepared.frame, options->warmupFrames, options->timedFrames, nh_bench::Allocations);
      if (contender.role == bench::ContenderRole::kFloor) floor = result;
      if (contender.role == bench::ContenderRole::kWorldFloor) worldFloor = result;
      if (contender.role == bench::ContenderRole::kWorldFloorEngineMaterial) materialFloor = result;
      if (contender.role == bench::ContenderRole::kWorldFloorRayTree) treeFloor = result;
      if (contender.role == bench::ContenderRole::kEngine && treeFloor && treeFloor->mean > 0)
        treeRatios.emplace_back(props, result.mean / treeFloor->mean);
      if (contender.role == bench::ContenderRole::kEngine && worldFloor && worldFloor->mean > 0)
        worldRatios.emplace_back(props, result.mean / worldFloor->mean);
      if (contender.role == bench::ContenderRole::kEngine && materialFloor &&
          materialFloor->mean > 0)
        materialRatios.emplace_back(props, result.mean / materialFloor->mean);
      std::printf("%7d  %-36s %9.1f %9.1f %9.1f %7.2f", props, contender.label.c_str(), result.mean,
                  result.median, result.p99, result.allocationsPerFrame);
      if (hasEngine) {
        if (contender.role == bench::ContenderRole::kEngine && floor && floor->mean > 0.0) {
          std::printf(" %13.2f", result.mean / floor->mean);
        } else {
          std::printf(" %13s", "");
        }
      }
      std::printf("  %s\n", prepared.note ? prepared.note().c_str() : "");
      std::fflush(stdout);
    }
  }

  if (!worldRatios.empty()) std::printf("\n");
  for (const auto& [props, ratio] : worldRatios)
    std::printf("ratio engine/world-floor N=%d: %.2f\n", props, ratio);
  for (const auto& [props, ratio] : materialRatios)
    std::printf("ratio engine/world-floor-engine-material N=%d: %.2f\n", props, ratio);
  for (const auto& [props, ratio] : treeRatios)
    std::printf("ratio engine/world-floor-ray-tree N=%d: %.2f\n", props, ratio);

  // The steady state of the shipped gameplay scene: no ads, the player idle.
  bench::EngineWorld shipped;
  std::string error;
  if (!shipped.BuildShipped(error)) {
    std::printf("\nGamePlay.json as shipped: not built: %s\n", error.c_str());
    return 1;
  }
  const bench::FrameResult steady =
      bench::TimeFrames([&shipped] { shipped.Frame(); }, options->warmupFrames,
                        options->timedFrames, nh_bench::Allocations);
  std::printf(
      "\nGamePlay.json as shipped, player idle, no ads: %.1f us/frame mean, %.1f median, "
      "%.1f p99; %.2f heap allocations per frame\n",
      steady.mean, steady.median, steady.p99, steady.allocationsPerFrame);
  return 0;
}
