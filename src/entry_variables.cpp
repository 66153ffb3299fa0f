// An entry's variables, owned: one block that holds them.
#include "ostrel_dat/entry_variables.hpp"

namespace ostrel_dat {

EntryVariables::EntryVariables(std::span<const std::uint32_t> values) {
  if (values.empty()) return;
  std::ranges::copy(values, own_block(values.size(), 0));
}

}  // namespace ostrel_dat
