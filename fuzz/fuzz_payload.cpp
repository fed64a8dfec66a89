// The remote configuration payload: any served text completes the fetch as a success (a JSON
// object) or a failure, and every typed lookup answers a value or its default.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/DeepJsonMutator.h"
#include "platform/engine/Log.h"
#include "platform/engine/MainThreadQueue.h"
#include "platform/services/remoteconfig/SimulatedRemoteConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string dir = [] {
    engine::Console::SetStdout(false);
    auto d =
        std::filesystem::temp_directory_path() / ("nh-fuzz-payload-" + std::to_string(getpid()));
    std::filesystem::create_directories(d);
    return d.string();
  }();
  engine::MainThreadQueue queue;
  services::ServiceSettings settings;
  settings.scripted = true;
  settings.remoteConfig.url = "file:///nonexistent/remote_config.json";
  services::remoteconfig::SimulatedRemoteConfig rc(queue, dir, settings);
  rc.SetReachable(true);
  rc.ServePayload(std::string(reinterpret_cast<const char*>(data), size));
  int done = 0;
  rc.FetchConfigsAsync({}, {}, [&](const services::remoteconfig::FetchResponse&) { ++done; });
  for (int i = 0; i < 200 && done == 0; ++i) {
    queue.Drain(i * 0.05);
    if (done == 0) usleep(200);
  }
  (void)rc.GetBool("canShowBanner", false);
  (void)rc.GetInt("interstitialCapTime", 20);
  (void)rc.GetFloat("x", 1.5f);
  (void)rc.GetString("ads_disable_version", "none");
  return 0;
}
