/*
 * Builds rows in identifier order and a size-sorted index into them; page walks either order,
 * forwards or backwards, counting each row that passes the filter and keeping those inside the
 * offset window.
 */
#include "serve_catalog.hpp"

#include <algorithm>

#include "archive.hpp"

namespace ostrel_dat::cli {

Catalog::Catalog(const DatDatabase& db) {
  rows_.reserve(db.files().size());
  for (std::uint32_t id : sorted_ids(db)) {
    const DatFileEntry& entry = db.files().at(id);
    rows_.push_back({id, entry.size, type_of(db, id), entry.is_compressed()});
  }
  size_order_.resize(rows_.size());
  for (std::size_t i = 0; i < rows_.size(); ++i)
    size_order_[i] = static_cast<std::uint32_t>(i);
  // Stable over identifier order: equal sizes stay by identifier.
  std::stable_sort(size_order_.begin(), size_order_.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return rows_[a].size < rows_[b].size; });
}

FilePage Catalog::page(const FileQuery& query) const {
  FilePage out;
  auto visit = [&](const CatalogRow& row) {
    if (query.type && row.type != *query.type) return;
    if (!query.prefix.matches(row.id)) return;
    // The total before the increment is this row's position among filtered rows: offset 10 and
    // limit 5 keep positions 10 to 14.
    if (out.total >= query.offset && out.rows.size() < query.limit) out.rows.push_back(row);
    ++out.total;
  };
  const std::size_t n = rows_.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Descending walks the same stable order backwards, so equal sizes then come by descending
    // identifier.
    const std::size_t k = query.descending ? n - 1 - i : i;
    visit(query.by_size ? rows_[size_order_[k]] : rows_[k]);
  }
  return out;
}

}  // namespace ostrel_dat::cli
