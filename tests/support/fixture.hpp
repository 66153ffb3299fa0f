// Everything tests, tools, benchmarks and fuzz seeds need to write archives.
#pragma once

#include "support/archive_builder.hpp"
#include "support/archive_image.hpp"
#include "support/lzss_encoder.hpp"
#include "support/string_table_writer.hpp"
#include "support/temp_file.hpp"
