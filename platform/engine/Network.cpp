/*
 * Probes the machine's network interfaces for the reachability that applies while no override is
 * set.
 */
#include "platform/engine/Network.h"

#include <ifaddrs.h>
#include <net/if.h>

namespace engine {

void Network::Refresh() {
  ifaddrs* list = nullptr;
  // On failure the earlier result stays.
  if (getifaddrs(&list) != 0) return;
  bool up = false;
  // ifa_addr is null for an interface without an address, which does not count; one match is
  // enough.
  for (ifaddrs* a = list; a; a = a->ifa_next)
    if (a->ifa_addr && (a->ifa_flags & IFF_UP) && !(a->ifa_flags & IFF_LOOPBACK)) up = true;
  freeifaddrs(list);
  probed_ =
      up ? NetworkReachability::ReachableViaLocalAreaNetwork : NetworkReachability::NotReachable;
}

const char* ReachabilityName(NetworkReachability r) {
  switch (r) {
    case NetworkReachability::NotReachable:
      return "NotReachable";
    case NetworkReachability::ReachableViaCarrierDataNetwork:
      return "ReachableViaCarrierDataNetwork";
    case NetworkReachability::ReachableViaLocalAreaNetwork:
      return "ReachableViaLocalAreaNetwork";
  }
  return "NotReachable";
}

}  // namespace engine
