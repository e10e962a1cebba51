#pragma once

#include <stdexcept>
#include <utility>

#include "core/error.hpp"

// A step of a benchmark's set-up that failed stops it: a figure measured on an error is no figure.
template <class T>
T checked(hourloom::Result<T> result) {
  if (!result) throw std::runtime_error(result.error().message);
  return std::move(*result);
}
inline void checked(hourloom::Result<void> result) {
  if (!result) throw std::runtime_error(result.error().message);
}
