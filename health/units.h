// Temperature units: the one place degrees are converted.
#pragma once

namespace health {

inline float CelsiusToFahrenheit(float c) { return c * 1.8f + 32.0f; }
inline float FahrenheitToCelsius(float f) { return (f - 32.0f) / 1.8f; }

}  // namespace health
