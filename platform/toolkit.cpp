/*
 * Reads properties as plain types through the virtual GetProperty, and holds the range rules for
 * numbers written to windows and controls.
 */
#include "platform/toolkit.h"

#include <algorithm>

namespace zl {
namespace {

// A value of another type gives the fallback instead of throwing, so callers cannot tell it from a
// real 0 or empty value.
template <typename T>
T ValueOr(const PropertyValue& value, T fallback) {
  if (const T* held = std::get_if<T>(&value)) return *held;
  return fallback;
}

}  // namespace

int Toolkit::GetInt(const ControlRef& target, Property number) { return ValueOr<int>(GetProperty(target, number), 0); }

Text Toolkit::GetText(const ControlRef& target, Property number) {
  return ValueOr<Text>(GetProperty(target, number), {});
}

Bytes Toolkit::GetBytes(const ControlRef& target, Property number) {
  return ValueOr<Bytes>(GetProperty(target, number), {});
}

int ClampSize(int value) { return std::clamp(value, 0, kMaxSize); }
int ClampPosition(int value) { return std::clamp(value, -kMaxSize, kMaxSize); }

// For example, kLeft -40000 becomes -32627, kWidth -5 becomes 0 and kVisible 7 becomes 1.
int ClampProperty(Property number, int value) {
  switch (number) {
    case Property::kLeft:
    case Property::kTop:
      return ClampPosition(value);
    case Property::kWidth:
    case Property::kHeight:
      return ClampSize(value);
    case Property::kVisible:
    case Property::kDisabled:
      return value != 0 ? 1 : 0;
    default:
      return value;
  }
}

bool KeptUntilLoad(Property number) {
  const int n = static_cast<int>(number);
  // The range also takes in 4 and 7, which Property does not name.
  return n >= 0 && n <= 7;
}

}  // namespace zl
