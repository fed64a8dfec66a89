// Which value field of a RemoteConfigVariable follows the remote configuration and the stored
// copy.
#pragma once

#include <array>
#include <cstdint>

enum class RemoteConfigVariableType : int32_t {
  BoolType = 0,
  IntegerType = 1,
  FloatType = 2,
  StringType = 3,
};

inline constexpr std::array<const char*, 4> kRemoteConfigVariableTypeNames = {
    "BoolType", "IntegerType", "FloatType", "StringType"};
