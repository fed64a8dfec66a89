// Engine frame cost: N components with an empty per-frame hook and N routines waiting on game
// time, headless. Reports ns per component per frame and heap allocations per frame in steady
// state (targets: under 20 ns, zero allocations).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/AllocCounter.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"

namespace {

class Empty : public engine::Component {
 public:
  void OnFrame() override { benchmark::DoNotOptimize(this); }
};

class Sleeper : public engine::Component {
 public:
  engine::Routine Sleep() {
    for (;;) co_await engine::WaitSeconds{3600};
  }
};

void BM_EngineFrame(benchmark::State& state) {
  engine::Console::SetStdout(false);
  const int n = static_cast<int>(state.range(0));
  engine::Engine e;
  for (int i = 0; i < n; ++i) {
    engine::SceneObject* o = e.CreateObject("o" + std::to_string(i));
    o->AddComponent<Empty>();
    auto* s = o->AddComponent<Sleeper>();
    s->StartRoutine(s->Sleep());
  }
  for (int i = 0; i < 120; ++i) e.Frame(1.0 / 60);  // warm-up
  long long allocBefore = nh_bench::Allocations();
  long long frames = 0;
  for (auto _ : state) {
    e.Frame(1.0 / 60);
    ++frames;
  }
  long long allocs = nh_bench::Allocations() - allocBefore;
  state.counters["allocs_per_frame"] = frames ? static_cast<double>(allocs) / frames : 0;
  state.counters["ns_per_component"] =
      benchmark::Counter(static_cast<double>(2 * n), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}
BENCHMARK(BM_EngineFrame)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Tearing down a scene of N objects, each with a component running two routines and one with
// a pending delayed call (the engine's destruction of the whole scene, hooks included). Only
// the teardown is timed; it grows linearly with N.
void BM_SceneTeardown(benchmark::State& state) {
  engine::Console::SetStdout(false);
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto e = std::make_unique<engine::Engine>();
    for (int i = 0; i < n; ++i) {
      engine::SceneObject* o = e->CreateObject("o" + std::to_string(i));
      auto* s = o->AddComponent<Sleeper>();
      s->StartRoutine(s->Sleep());
      s->StartRoutine(s->Sleep());
      o->AddComponent<Empty>()->Invoke("Later", 3600, [] {});
    }
    e->Frame(1.0 / 60);
    state.ResumeTiming();
    e->DestroyAllNow();
    state.PauseTiming();
    e.reset();
    state.ResumeTiming();
  }
  state.counters["ns_per_object"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}
BENCHMARK(BM_SceneTeardown)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
