#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/stats/all_computers.hpp"
#include "core/storage/database.hpp"

namespace hourloom {

// The imported, not forgotten computers of devices.db (none when it is not
// attached), each read from its stored blocks and kept days on `db`.
[[nodiscard]] Result<std::vector<std::unique_ptr<ImportedComputer>>> imported_computers(Connection& db);

// This computer's registry merged with every imported computer's.
[[nodiscard]] Result<AllComputers> load_all_computers(Connection& db, std::string this_name);

}  // namespace hourloom
