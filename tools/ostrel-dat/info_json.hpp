// The document `info --json` writes for one archive, for the commands that
// show the same summary elsewhere (mount's archive.json).
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <vector>

#include "header_check.hpp"
#include "ostrel_dat/dat_database.hpp"

namespace ostrel_dat::cli {

// `archive` is the path as the user gave it; `problems` those of
// header_problems() for this archive.
nlohmann::ordered_json info_json(const std::filesystem::path& archive, const DatDatabase& db,
                                 const std::vector<HeaderProblem>& problems);

}  // namespace ostrel_dat::cli
