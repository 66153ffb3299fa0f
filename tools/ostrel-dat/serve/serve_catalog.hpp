// The file list the viewer pages through: every file of an archive with what
// the list shows, in identifier order and in size order, built once when the
// server starts, so that a page of a filtered, sorted list costs one pass.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ostrel_dat/dat_database.hpp"
#include "ostrel_dat/file_type.hpp"

namespace ostrel_dat::cli {

struct CatalogRow {
  std::uint32_t id = 0;
  std::uint32_t size = 0;  // stored bytes
  DatFileType type = DatFileType::Unknown;
  bool compressed = false;
};

// Identifiers whose hexadecimal form starts with given digits: "23" is every
// identifier from 0x23000000 to 0x23FFFFFF.
struct IdPrefix {
  std::uint32_t value = 0;
  std::uint32_t mask = 0;  // no digits: every identifier

  bool matches(std::uint32_t id) const noexcept { return (id & mask) == value; }
};

struct FileQuery {
  std::optional<DatFileType> type;
  IdPrefix prefix;
  bool by_size = false;  // else by identifier
  bool descending = false;
  std::uint64_t offset = 0;
  std::uint64_t limit = 0;
};

struct FilePage {
  std::uint64_t total = 0;  // rows that pass the filter
  std::vector<CatalogRow> rows;
};

class Catalog {
 public:
  explicit Catalog(const DatDatabase& db);

  // Rows passing the query's filter, in its order, from `offset` on, at most
  // `limit` of them; ties in size go by identifier.
  FilePage page(const FileQuery& query) const;

  std::size_t size() const noexcept { return rows_.size(); }

 private:
  std::vector<CatalogRow> rows_;            // by identifier
  std::vector<std::uint32_t> size_order_;  // positions in rows_, by size
};

}  // namespace ostrel_dat::cli
