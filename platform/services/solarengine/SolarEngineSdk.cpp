/*
 * Turns an attribution record into JSON text, its keys in sorted order because the record is a
 * std::map.
 */
#include "platform/services/solarengine/SolarEngineSdk.h"

#include "platform/services/AnalyticsLog.h"

namespace services::solarengine {

std::string AttributionToText(const Attribution& record) {
  AnalyticsParams params;
  for (const auto& [k, v] : record) params.emplace_back(k, ToAnalyticsValue(v));
  return JsonEncode(params);
}

}  // namespace services::solarengine
