// Turns the library's in-place view of a table into the C handle: the
// entries the library keeps (the last one stored for each key) by ascending
// key, each text decoded once into the handle's text buffer.
#include "c_api/table_adapter.hpp"

#include <limits>

#include "ostrel_dat/string_table_file.hpp"
#include "ostrel_dat/string_table_view.hpp"

namespace ostrel_dat::c_api {
namespace {

TableHandle handle_from(const StringTableView& view) {
  auto table = std::make_unique<ostrel_dat_string_table>();
  table->id = view.id();
  table->language = view.language();
  const auto kept = view.latest_by_key();
  std::size_t text_count = 0;
  std::size_t variable_count = 0;
  for (const StringTableEntryView* entry : kept) {
    text_count += entry->strings().size();
    variable_count += entry->num_variables();
  }
  table->entries.reserve(kept.size());
  table->text_starts.reserve(text_count + 1);
  table->variables.reserve(variable_count);
  // UTF-8 takes fewer bytes than UTF-16 for most texts: the payload's size
  // covers them, and the buffer grows for the rest.
  table->texts.reserve(view.consumed() + text_count);

  std::string text;
  for (const StringTableEntryView* entry : kept) {
    ostrel_dat_string_table::Entry out;
    out.key = entry->key();
    out.data_id = entry->data_id();
    out.flag = entry->is_var_name_table_worth_packing();
    out.first_text = table->text_starts.size();
    out.text_count = entry->strings().size();
    for (const Utf16Text& stored : entry->strings()) {
      stored.decode_into(text);
      table->text_starts.push_back(table->texts.size());
      table->texts.append(text);
      table->texts.push_back('\0');
    }
    out.first_variable = table->variables.size();
    out.variable_count = entry->num_variables();
    for (std::uint32_t i = 0; i < entry->num_variables(); ++i)
      table->variables.push_back(entry->variable(i));
    table->entries.push_back(out);
  }
  table->text_starts.push_back(table->texts.size());
  return table;
}

}  // namespace

std::expected<TableHandle, ostrel_dat_error> read_table(const DatDatabase& db, std::uint32_t id) {
  auto loaded = load_string_table(db, id, TrailingBytes::Refuse);
  if (loaded) return handle_from(loaded->view());
  const StringTableFileError& failed = loaded.error();
  switch (failed.step()) {
    case StringTableFileStep::Fetch:
      return std::unexpected(error_from(*failed.fetch_error()));
    case StringTableFileStep::Parse:
      return std::unexpected(error_from(DatError(*failed.parse_error())));
    case StringTableFileStep::TrailingBytes:
      break;
  }
  return std::unexpected(bin_read_error(failed.consumed(), failed.message()));
}

std::expected<TableHandle, ostrel_dat_error> parse_table(std::span<const std::uint8_t> bytes,
                                                         std::size_t& consumed) {
  auto view = StringTableView::parse(bytes);
  if (!view) return std::unexpected(error_from(DatError(view.error())));
  consumed = view->consumed();
  return handle_from(*view);
}

}  // namespace ostrel_dat::c_api
