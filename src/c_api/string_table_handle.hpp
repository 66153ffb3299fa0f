// The C API's string table: one entry per key in ascending key order, with
// every text decoded to UTF-8 into one buffer, so that a table is a few
// allocations whatever its size and every accessor is an index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ostrel_dat_string_table {
  struct Entry {
    std::uint32_t key = 0;
    std::uint32_t data_id = 0;
    bool flag = false;
    std::size_t first_text = 0;  // into text_starts
    std::uint32_t text_count = 0;
    std::size_t first_variable = 0;  // into variables
    std::uint32_t variable_count = 0;
  };

  std::uint32_t id = 0;
  std::uint32_t language = 0;
  std::vector<Entry> entries;
  // Text i is texts[text_starts[i], text_starts[i + 1] - 1): each text is
  // followed by a NUL byte of its own, outside its length.
  std::vector<std::size_t> text_starts;
  std::string texts;
  std::vector<std::uint32_t> variables;
};
