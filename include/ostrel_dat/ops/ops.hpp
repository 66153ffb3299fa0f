// Umbrella header of ostrel_dat_ops, the engines over the archive reader:
// the "is this an archive" check, check, summary, diff, text search, string
// exports, the import of translated texts, and the parallel runner, budget,
// caches and hashing beneath them.
// Results and errors are typed values; nothing here prints.
#pragma once

#include "ostrel_dat/ops/archive_check.hpp"
#include "ostrel_dat/ops/archive_diff.hpp"
#include "ostrel_dat/ops/archive_files.hpp"
#include "ostrel_dat/ops/archive_open.hpp"
#include "ostrel_dat/ops/archive_summary.hpp"
#include "ostrel_dat/ops/byte_bounded_lru.hpp"
#include "ostrel_dat/ops/content_hash.hpp"
#include "ostrel_dat/ops/expanded_file_cache.hpp"
#include "ostrel_dat/ops/expansion_budget.hpp"
#include "ostrel_dat/ops/header_check.hpp"
#include "ostrel_dat/ops/ordered_parallel.hpp"
#include "ostrel_dat/ops/shared_chains.hpp"
#include "ostrel_dat/ops/string_export.hpp"
#include "ostrel_dat/ops/text_escape.hpp"
#include "ostrel_dat/ops/text_import.hpp"
#include "ostrel_dat/ops/text_search.hpp"
