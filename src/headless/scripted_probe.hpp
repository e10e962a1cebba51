#pragma once

#include "headless/given_probe.hpp"

namespace hourloom::testing {

// The tests' name for the probe they script.
using ScriptedProbe = hourloom::GivenProbe;
using hourloom::file_stem;

}  // namespace hourloom::testing
