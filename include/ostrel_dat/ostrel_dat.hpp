// Umbrella header of the ostrel_dat archive reader.
#pragma once

#include "ostrel_dat/bin_read_error.hpp"
#include "ostrel_dat/byte_cursor.hpp"
#include "ostrel_dat/byte_source.hpp"
#include "ostrel_dat/dat_database.hpp"
#include "ostrel_dat/dat_error.hpp"
#include "ostrel_dat/dat_file_entry.hpp"
#include "ostrel_dat/dat_format.hpp"
#include "ostrel_dat/dat_header.hpp"
#include "ostrel_dat/decompress.hpp"
#include "ostrel_dat/file_type.hpp"
#include "ostrel_dat/packed_int.hpp"
#include "ostrel_dat/string_table.hpp"
#include "ostrel_dat/string_table_file.hpp"
#include "ostrel_dat/string_table_view.hpp"
#include "ostrel_dat/utf16.hpp"
