// The cold path of ByteCursor: building its end-of-data error.
#include "ostrel_dat/byte_cursor.hpp"

namespace ostrel_dat {

std::unexpected<BinReadError> ByteCursor::fail(std::size_t needed) const {
  return std::unexpected(BinReadError::end_of_data(pos_, needed, remaining()));
}

}  // namespace ostrel_dat
