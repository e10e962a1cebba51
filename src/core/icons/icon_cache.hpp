#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/guarded.hpp"
#include "core/icons/icon_source.hpp"
#include "core/storage/applications.hpp"
#include "core/storage/database.hpp"

namespace hourloom {

struct ExtractedIcon {
  std::int64_t id = 0;
  std::vector<std::uint8_t> png;
};

// One extraction per (id, path), in order; failures are empty bytes.
std::vector<ExtractedIcon> extract_icons(IconSource& source, const std::vector<ApplicationPath>& batch);

// Extracts icons of never-processed applications with the database lock
// released, stores them, and returns {"id": base64 PNG} for every stored icon.
[[nodiscard]] Result<nlohmann::ordered_json> app_icons(Guarded<Connection>& db, IconSource& source);

}  // namespace hourloom
