/*
 * Gives each origin of the values in force a fixed lowercase word, with "none" for a value outside
 * the enum.
 */
#include "platform/services/remoteconfig/RemoteConfigService.h"

namespace services::remoteconfig {

const char* ConfigOriginName(ConfigOrigin origin) {
  switch (origin) {
    case ConfigOrigin::None:
      return "none";
    case ConfigOrigin::Remote:
      return "remote";
    case ConfigOrigin::Cached:
      return "cached";
  }
  return "none";
}

}  // namespace services::remoteconfig
