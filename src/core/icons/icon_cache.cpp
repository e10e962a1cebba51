#include "core/icons/icon_cache.hpp"

#include <algorithm>

#include "core/icons/base64.hpp"
#include "core/storage/applications.hpp"

namespace hourloom {

std::vector<ExtractedIcon> extract_icons(IconSource& source, const std::vector<ApplicationPath>& batch) {
  std::vector<ExtractedIcon> icons;
  icons.reserve(batch.size());
  for (const auto& app : batch) {
    icons.push_back({app.id, app.executable_path.empty() ? std::vector<std::uint8_t>{}
                                                         : source.icon_png_for_path(app.executable_path)});
  }
  return icons;
}

Result<nlohmann::ordered_json> app_icons(Guarded<Connection>& db, IconSource& source) {
  std::vector<ApplicationPath> work;
  {
    auto conn = db.lock();
    if (!conn) return pass_on(conn);
    auto rows = applications_without_icon(**conn);
    if (!rows) return pass_on(rows);
    work = std::move(*rows);
  }

  if (!work.empty()) {
    // Extraction may be slow (network paths, large files): the tracker must not wait for it.
    const auto icons = extract_icons(source, work);
    auto conn = db.lock();
    if (!conn) return pass_on(conn);
    // Meanwhile all data may have been deleted and a different application
    // registered under a freed id: store an icon only on a row that still has
    // the path it was extracted from and no icon yet.
    auto unprocessed = applications_without_icon(**conn);
    if (!unprocessed) return pass_on(unprocessed);
    for (std::size_t i = 0; i < icons.size(); ++i) {
      const bool same_row = std::ranges::any_of(*unprocessed, [&](const ApplicationPath& row) {
        return row.id == work[i].id && row.executable_path == work[i].executable_path;
      });
      if (!same_row) continue;
      if (auto stored = set_application_icon(**conn, icons[i].id, icons[i].png); !stored)
        return pass_on(stored);
    }
  }

  std::vector<ApplicationIcon> stored;
  {
    auto conn = db.lock();
    if (!conn) return pass_on(conn);
    auto rows = application_icons(**conn);
    if (!rows) return pass_on(rows);
    stored = std::move(*rows);
  }
  nlohmann::ordered_json result = nlohmann::ordered_json::object();
  for (const auto& icon : stored) result[std::to_string(icon.id)] = base64_encode(icon.png);
  return result;
}

}  // namespace hourloom
