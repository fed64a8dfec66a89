// Network reachability as the game sees it: not reachable, via carrier data, or via a local
// area network. On desktop the real state comes from the network interfaces (Refresh());
// an override (command line, session script, debug key) takes precedence while set.
#pragma once

#include <optional>

namespace engine {

enum class NetworkReachability {
  NotReachable = 0,
  ReachableViaCarrierDataNetwork = 1,
  ReachableViaLocalAreaNetwork = 2
};

class Network {
 public:
  NetworkReachability Reachability() const { return override_ ? *override_ : probed_; }
  bool IsReachable() const { return Reachability() != NetworkReachability::NotReachable; }
  void SetOverride(std::optional<NetworkReachability> r) { override_ = r; }
  std::optional<NetworkReachability> Override() const { return override_; }
  // Reads the interfaces: any non-loopback interface that is up with an address counts as LAN.
  void Refresh();

 private:
  NetworkReachability probed_ = NetworkReachability::ReachableViaLocalAreaNetwork;
  std::optional<NetworkReachability> override_;
};

const char* ReachabilityName(NetworkReachability r);

}  // namespace engine
