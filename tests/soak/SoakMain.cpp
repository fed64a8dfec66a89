// The soak: a seeded headless session of many simulated hours at 60 frames per second,
// cycling menu -> play -> home with ads of random outcomes (random fill, show failures, latency
// spikes), offline periods, backgrounding and time-scale changes. Every simulated interval it
// samples the resident set size, the live routines, delayed calls, tweens, scene objects and
// main-thread queue; at the end it checks that the prefs file loads and reports the figures.
//
//   needlehunt_soak [--hours H] [--minutes M] [--seed S] [--data-dir DIR] [--sample-minutes M]
//
// Exit code 0 when every bound holds (no crash, RSS growth after warm-up under 1 MiB per
// simulated hour, counts bounded, prefs valid, the game cycled), 1 otherwise. The session runs
// in a child process, so a crash is reported as one.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/AppSettings.h"
#include "app/ServiceHub.h"
#include "app/Session.h"
#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Network.h"
#include "platform/engine/Prefs.h"
#include "platform/engine/SceneManager.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/Ui.h"

namespace {

namespace fs = std::filesystem;
using services::AdFormat;
using services::LoadOutcome;
using services::ShowOutcome;

struct Options {
  double hours = 24;
  uint64_t seed = 1;
  std::string dataDir;
  double sampleMinutes = 60;
};

struct Sample {
  double hours = 0;
  double rssMiB = 0;
  size_t routines = 0;
  size_t delayedCalls = 0;
  size_t tweens = 0;
  size_t objects = 0;
  size_t queued = 0;
};

double RssMiB() {
  std::ifstream in("/proc/self/statm");
  long pages = 0, resident = 0;
  in >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
         (1024.0 * 1024.0);
}

double PeakRssMiB() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return 0;
}

bool ParseArgs(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&](double& v) {
      if (i + 1 >= argc) return false;
      char* end = nullptr;
      v = std::strtod(argv[++i], &end);
      return end && *end == '\0' && v > 0;
    };
    double v = 0;
    if (a == "--hours" && next(v))
      o.hours = v;
    else if (a == "--minutes" && next(v))
      o.hours = v / 60;
    else if (a == "--seed" && next(v))
      o.seed = static_cast<uint64_t>(v);
    else if (a == "--sample-minutes" && next(v))
      o.sampleMinutes = v;
    else if (a == "--data-dir" && i + 1 < argc)
      o.dataDir = argv[++i];
    else
      return false;
  }
  return true;
}

// Clicks the first of `names` that is an active button; false when none is.
bool ClickFirst(engine::Engine& e, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    engine::SceneObject* o = e.FindActiveObject(name);
    engine::Button* b = o ? o->GetComponent<engine::Button>() : nullptr;
    if (!b) continue;
    engine::Ref<engine::Button> ref = b->HandleAs<engine::Button>();
    e.QueueInput([ref] {
      if (engine::Button* bb = ref.Get()) bb->Click();
    });
    return true;
  }
  return false;
}

// The soak's own disturbances, each a timer in seconds of real time drawn from the seed.
class Disturbances {
 public:
  explicit Disturbances(uint64_t seed) : rng_(seed) {}

  double Exp(double mean) { return std::exponential_distribution<double>(1.0 / mean)(rng_); }
  double Uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng_); }
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool Chance(double p) { return std::bernoulli_distribution(p)(rng_); }

 private:
  std::mt19937_64 rng_;
};

}  // namespace

// The session itself, in the child process; its exit code says whether every bound held.
int RunSoak(const Options& opt) {
  std::string root = app::DefaultResourceRoot();
  app::AppSettings settings;
  std::string error;
  if (!app::LoadAppSettings(root + "/data/settings.json", settings, error)) {
    std::fprintf(stderr, "soak: settings: %s\n", error.c_str());
    return 3;
  }
  // Random outcomes: no test-mode fill guarantee, some display failures, slow loads.
  auto& s = settings.services;
  s.seed = opt.seed;
  s.scripted = false;
  s.testMode = false;
  for (services::NetworkSettings* n : {&s.admob, &s.max})
    for (AdFormat f : {AdFormat::Banner, AdFormat::MRec, AdFormat::Interstitial, AdFormat::Rewarded,
                       AdFormat::RewardedInterstitial, AdFormat::AppOpen}) {
      services::FormatPolicy& p = n->Policy(f);
      p.fillRate = 0.7;
      p.showFailureRate = 0.1;
      p.loadLatencyMinSeconds = 0.1;
      p.loadLatencyMaxSeconds = 6;
    }

  engine::Console::SetStdout(false);
  engine::Console::SetCaptureLimit(4000);  // the autoplayer reads only the newest lines
  app::SessionOptions so;
  so.root = root;
  so.dataDir = opt.dataDir;
  so.autoplay = true;
  app::Session session;
  if (!session.Start(so, settings, error)) {
    std::fprintf(stderr, "soak: %s\n", error.c_str());
    return 3;
  }
  engine::Engine& e = session.GetEngine();
  app::ServiceHub& hub = session.Hub();
  Disturbances d(opt.seed * 7919 + 13);

  const double dt = 1.0 / 60;
  const double endReal = opt.hours * 3600;
  const double sampleEvery = opt.sampleMinutes * 60;
  double nextSample = 0;
  // Mean gaps between disturbances (real seconds); a short run gets them more often so that
  // each kind still happens a few times.
  auto gap = [&](double mean) { return std::min(mean, endReal / 8); };
  const double offlineGap = gap(900), backgroundGap = gap(1200), scaleGap = gap(600),
               forceGap = gap(120), quitGap = gap(900);
  double nextOffline = d.Exp(offlineGap), onlineAt = -1;
  double nextBackground = d.Exp(backgroundGap), foregroundAt = -1;
  double nextScale = d.Exp(scaleGap), scaleBackAt = -1;
  double nextForce = d.Exp(forceGap);
  double nextQuit = d.Exp(quitGap);
  double homeAt = -1, lastProgress = 0;
  size_t scanned = engine::Console::TotalLines();
  size_t loadsSeen = e.Scenes().ScenesLoaded();
  long levels = 0, homes = 0, quits = 0, offline = 0, backgrounds = 0, scales = 0, forced = 0,
       stalls = 0, errors = 0;
  std::vector<Sample> samples;
  std::vector<std::string> errorTexts;
  auto wall0 = std::chrono::steady_clock::now();

  while (e.RealTime() < endReal) {
    double now = e.RealTime();
    if (now >= nextSample) {
      engine::EngineStats st = e.Stats();
      samples.push_back({now / 3600, RssMiB(), st.routines, st.delayedCalls, st.tweens, st.objects,
                         st.queued + e.Queue().Pending()});
      nextSample += sampleEvery;
    }
    // Network drops, often in the middle of a fetch or an ad load.
    if (onlineAt < 0 && now >= nextOffline) {
      e.GetNetwork().SetOverride(engine::NetworkReachability::NotReachable);
      onlineAt = now + d.Uniform(10, 180);
      ++offline;
    } else if (onlineAt >= 0 && now >= onlineAt) {
      e.GetNetwork().SetOverride(std::nullopt);
      onlineAt = -1;
      nextOffline = now + d.Exp(offlineGap);
    }
    // Backgrounding: the pause notification, frames go on (headless), then the return.
    if (foregroundAt < 0 && now >= nextBackground) {
      e.QueueInput([&e] {
        e.App().SetPaused(true);
        e.BroadcastAppPause(true);
      });
      foregroundAt = now + d.Uniform(2, 120);
      ++backgrounds;
    } else if (foregroundAt >= 0 && now >= foregroundAt) {
      e.QueueInput([&e] {
        e.App().SetPaused(false);
        e.BroadcastAppPause(false);
      });
      foregroundAt = -1;
      nextBackground = now + d.Exp(backgroundGap);
    }
    // Time-scale changes, including a frozen game clock.
    if (scaleBackAt < 0 && now >= nextScale) {
      static const float kScales[] = {0.f, 0.25f, 0.5f, 2.f, 4.f};
      e.SetTimeScale(kScales[d.Pick(5)]);
      scaleBackAt = now + d.Uniform(5, 60);
      ++scales;
    } else if (scaleBackAt >= 0 && now >= scaleBackAt) {
      e.SetTimeScale(1);
      scaleBackAt = -1;
      nextScale = now + d.Exp(scaleGap);
    }
    // Forced ad outcomes on top of the policy draws: no fill, display failures, latency spikes.
    if (now >= nextForce) {
      nextForce = now + d.Exp(forceGap);
      static const AdFormat kMax[] = {AdFormat::Banner, AdFormat::MRec, AdFormat::Interstitial,
                                      AdFormat::Rewarded, AdFormat::AppOpen};
      static const AdFormat kAdmob[] = {AdFormat::Banner, AdFormat::Interstitial,
                                        AdFormat::RewardedInterstitial, AdFormat::AppOpen};
      bool onMax = d.Chance(0.5);
      AdFormat f = onMax ? kMax[d.Pick(5)] : kAdmob[d.Pick(4)];
      int kind = d.Pick(3);
      LoadOutcome load = kind == 0 ? LoadOutcome::NoFill("Soak no fill.", d.Uniform(0, 2))
                                   : LoadOutcome::Fill(-1, d.Uniform(10, 40));
      // Only one forced outcome waits per format, so the queues stay bounded.
      if (kind < 2) {
        if (onMax && hub.max->Outcomes().ForcedLoadsPending(f) == 0)
          hub.max->ForceNextLoad(f, load);
        if (!onMax && hub.admob->Outcomes().ForcedLoadsPending(f) == 0)
          hub.admob->ForceNextLoad(f, load);
      } else if (onMax && hub.max->Outcomes().ForcedShowsPending(f) == 0) {
        hub.max->ForceNextShow(f, ShowOutcome::Fail("Soak display failure."));
      } else if (!onMax && hub.admob->Outcomes().ForcedShowsPending(f) == 0) {
        hub.admob->ForceNextShow(f, ShowOutcome::Fail("Soak display failure."));
      }
      ++forced;
    }
    // Reading the console: level completions and errors.
    const auto& lines = engine::Console::Lines();
    size_t first = engine::Console::FirstIndex();
    for (size_t i = scanned > first ? scanned - first : 0; i < lines.size(); ++i) {
      if (lines[i].text == "Needle found! Level Complete.") {
        ++levels;
        homeAt = now + d.Uniform(1, 6);
      }
      if (lines[i].level == engine::LogLevel::Error) {
        ++errors;
        if (errorTexts.size() < 20 &&
            std::find(errorTexts.begin(), errorTexts.end(), lines[i].text) == errorTexts.end())
          errorTexts.push_back(lines[i].text);
      }
    }
    scanned = engine::Console::TotalLines();
    if (e.Scenes().ScenesLoaded() != loadsSeen) {
      loadsSeen = e.Scenes().ScenesLoaded();
      lastProgress = now;
    }
    // Home after a completed level (from the level-complete panel or through pause).
    if (homeAt >= 0 && now >= homeAt && e.TimeScale() > 0) {
      if (ClickFirst(e, {"MenuButton", "HomeButton"})) {
        ++homes;
        homeAt = -1;
      } else if (!ClickFirst(e, {"PauseButton"})) {
        homeAt = -1;
      } else {
        homeAt = now + 1;
      }
    }
    // Now and then the player leaves a level half played.
    if (now >= nextQuit) {
      nextQuit = now + d.Exp(quitGap);
      if (e.Scenes().ActiveSceneName() == "GamePlay" && homeAt < 0) {
        homeAt = now + 1;
        ++quits;
      }
    }
    // A game that stopped moving between scenes for 20 minutes is a stall: reported, then
    // sent back to the menu so the soak goes on.
    if (now - lastProgress > 1200) {
      ++stalls;
      std::fprintf(stderr, "soak: stall at %.2f h in scene \"%s\"\n", now / 3600,
                   e.Scenes().ActiveSceneName().c_str());
      e.SetTimeScale(1);
      e.Scenes().LoadScene("MainMenu");
      lastProgress = now;
    }
    session.Frame(dt);
  }
  engine::EngineStats st = e.Stats();
  samples.push_back({e.RealTime() / 3600, RssMiB(), st.routines, st.delayedCalls, st.tweens,
                     st.objects, st.queued + e.Queue().Pending()});
  uint64_t frames = e.FrameCount();
  std::string prefsPath = e.GetPrefs().Path();
  session.Shutdown();
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();

  // The prefs file must load as written.
  engine::Prefs check;
  check.SetPath(prefsPath);
  bool prefsValid =
      check.Load() == engine::Prefs::LoadResult::Loaded && check.HasKey("Firstsession");

  // Growth after warm-up: the first sample at or after a fifth of the run (at least one
  // sample in) against the last, per simulated hour.
  size_t warm = std::max<size_t>(1, samples.size() / 5);
  if (warm >= samples.size()) warm = samples.size() - 1;
  double span = samples.back().hours - samples[warm].hours;
  double growth = samples.back().rssMiB - samples[warm].rssMiB;
  double growthPerHour = span > 0 ? growth / span : 0;
  size_t maxRoutines = 0, maxDelayed = 0, maxObjects = 0, maxQueued = 0;
  for (const Sample& x : samples) {
    maxRoutines = std::max(maxRoutines, x.routines);
    maxDelayed = std::max(maxDelayed, x.delayedCalls);
    maxObjects = std::max(maxObjects, x.objects);
    maxQueued = std::max(maxQueued, x.queued);
  }

  std::printf("soak: %.2f simulated hours, %llu frames, %.1f s wall, seed %llu\n", opt.hours,
              static_cast<unsigned long long>(frames), wall,
              static_cast<unsigned long long>(opt.seed));
  std::printf("soak: hours    rss_MiB  routines  delayed  tweens  objects  queued\n");
  for (const Sample& x : samples)
    std::printf("soak: %6.2f  %8.2f  %8zu  %7zu  %6zu  %7zu  %6zu\n", x.hours, x.rssMiB, x.routines,
                x.delayedCalls, x.tweens, x.objects, x.queued);
  double peak = PeakRssMiB();
  for (const Sample& x : samples) peak = std::max(peak, x.rssMiB);
  std::printf("soak: peak RSS %.2f MiB; growth after warm-up %.3f MiB over %.2f h = %.3f MiB/h\n",
              peak, growth, span, growthPerHour);
  std::printf("soak: max routines %zu, max delayed calls %zu, max objects %zu, max queued %zu\n",
              maxRoutines, maxDelayed, maxObjects, maxQueued);
  std::printf(
      "soak: levels %ld, homes %ld (early %ld), offline periods %ld, backgrounds %ld, "
      "time-scale changes %ld, forced ad outcomes %ld, stalls %ld\n",
      levels, homes, quits, offline, backgrounds, scales, forced, stalls);
  std::printf("soak: console errors %ld%s\n", errors, errorTexts.empty() ? "" : ", first texts:");
  for (const std::string& t : errorTexts) std::printf("soak:   %s\n", t.c_str());
  std::printf("soak: prefs file %s\n", prefsValid ? "valid" : "INVALID");

  bool ok = prefsValid && stalls == 0 && levels > 0 && homes > 0;
  // Bounds: RSS flat after warm-up (checked over a run of an hour or more; shorter runs are
  // dominated by allocator noise and only report it), counts that do not grow with time.
  if (opt.hours >= 1 && growthPerHour >= 1.0) ok = false;
  if (maxRoutines > 500 || maxDelayed > 500 || maxQueued > 500) ok = false;
  return ok ? 0 : 1;
}

// The session runs in a child process, so that a crash is counted and reported rather than
// ending the soak without a report.
int main(int argc, char** argv) {
  Options opt;
  if (!ParseArgs(argc, argv, opt)) {
    std::fprintf(stderr,
                 "usage: needlehunt_soak [--hours H | --minutes M] [--seed S] [--data-dir DIR] "
                 "[--sample-minutes M]\n");
    return 2;
  }
  bool ownDir = opt.dataDir.empty();
  if (ownDir)
    opt.dataDir = (fs::temp_directory_path() / ("nh-soak-" + std::to_string(getpid()))).string();
  fs::remove_all(opt.dataDir);
  std::fflush(stdout);
  pid_t child = fork();
  if (child < 0) {
    std::perror("soak: fork");
    return 3;
  }
  if (child == 0) {
    int code = RunSoak(opt);
    std::fflush(stdout);
    std::_Exit(code);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int crashes = WIFSIGNALED(status) ? 1 : 0;
  if (crashes)
    std::printf("soak: crashes 1 (signal %d)\n", WTERMSIG(status));
  else
    std::printf("soak: crashes 0\n");
  bool ok = !crashes && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (ownDir) fs::remove_all(opt.dataDir);
  std::printf("soak: %s\n", ok ? "PASS" : "FAIL");
  if (!crashes && WIFEXITED(status) && WEXITSTATUS(status) > 1) return WEXITSTATUS(status);
  return ok ? 0 : 1;
}
