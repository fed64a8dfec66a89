// One row of the switch table: its key, its declared type and all four value fields. Only the
// field matching `variableType` is fetched, saved and reloaded; the others keep their scene
// values. A plain record, edited on the scene object that carries RemoteConfigManager.
#pragma once

#include <cstdint>
#include <string>

#include "platform/engine/Reflect.h"
#include "remoteconfig/AD_Placeholders.h"
#include "remoteconfig/RemoteConfigVariableType.h"

struct RemoteConfigVariable {
  AD_Placeholders placeholderName = AD_Placeholders::canShowBanner;  // the key
  RemoteConfigVariableType variableType = RemoteConfigVariableType::BoolType;
  bool boolValue = true;
  int32_t integerValue = 0;
  float floatValue = 0;
  std::string stringValue;

  static void Reflect(RemoteConfigVariable& self, engine::FieldVisitor& v) {
    v.Value("placeholderName", self.placeholderName, kAD_PlaceholdersNames);
    v.Value("variableType", self.variableType, kRemoteConfigVariableTypeNames);
    v.Value("boolValue", self.boolValue);
    v.Value("integerValue", self.integerValue);
    v.Value("floatValue", self.floatValue);
    v.Value("stringValue", self.stringValue);
  }
};
