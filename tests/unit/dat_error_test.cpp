// DatError and BinReadError: display messages and debug forms.
#include "ostrel_dat/dat_error.hpp"

#include <catch2/catch.hpp>
#include <sstream>

using namespace ostrel_dat;

// Each row pairs an error with the exact text it must display: file IDs print as eight uppercase
// hex digits (0x1A gives 0000001A), and a binary read error puts its added context before the
// failure itself.
TEST_CASE("DatError display messages", "[error]") {
  // GENERATE over a table runs the test body once per row, binding the row's two columns to error
  // and message.
  auto [error, message] = GENERATE(table<DatError, std::string>({
      {DatError::not_found(0x1A), "File ID 0000001A not found in provider"},
      {DatError::not_found(0x2300000A), "File ID 2300000A not found in provider"},
      {DatError::not_found(0xFFFFFFFF), "File ID FFFFFFFF not found in provider"},
      {DatError::duplicate_id(0xABCDEF01), "Duplicate File ID ABCDEF01 detected"},
      {DatError::duplicate_namespaced_id("portal", 0x10),
       "Duplicate namespaced file portal:00000010 detected"},
      {DatError::invalid_magic("TB"), "Invalid magic for format: TB"},
      {DatError::unsupported_version(16), "Unsupported version: 16"},
      {DatError::invalid_namespace("x"), "Invalid namespace: x"},
      {DatError::corruption("bad link"), "Corruption detected: bad link"},
      {DatError::decompression_failed(0x0600000F), "Failed to recover compressed file 0600000F"},
      {DatError::path_error("/no/such.dat",
                            std::make_error_code(std::errc::no_such_file_or_directory)),
       "Failed to open file at /no/such.dat: No such file or directory"},
      {DatError::other("misc"), "Other error: misc"},
      {DatError(make_error_code(IoErrc::UnexpectedEof)), "IO error: unexpected end of file"},
      {DatError(
           BinReadError::end_of_data(320, 4, 0).add_context(field_context("magic", "DatHeader"))),
       "Binary read error: While parsing field 'magic' in DatHeader: unexpected end of data at "
       "position 320 (needed 4 bytes, 0 left)"},
      {DatError(BinReadError::assertion(12, "StringTable is little-endian only")),
       "Binary read error: assertion failed at position 12: StringTable is little-endian only"},
      {DatError(BinReadError::io(std::error_code(21, std::system_category()))
                    .add_context(field_context("magic", "DatHeader"))),
       "Binary read error: While parsing field 'magic' in DatHeader: I/O error: Is a directory"},
  }));
  CHECK(error.message() == message);
  // Streaming the error must give the same text as message(), so every row checks both paths.
  std::ostringstream os;
  os << error;
  CHECK(os.str() == message);
}

// Debug forms print IDs in decimal (0x2300000A gives 587202570), quote and escape strings, name
// the fields of nested errors, and show an OS error as its numeric code plus the system's message.
TEST_CASE("DatError debug forms", "[error]") {
  auto [error, debug] = GENERATE(table<DatError, std::string>({
      {DatError::not_found(0x2300000A), "NotFound(587202570)"},
      {DatError::unsupported_version(16), "UnsupportedVersion(16)"},
      {DatError::corruption("say \"hi\""), R"(Corruption("say \"hi\""))"},
      {DatError::duplicate_namespaced_id("ns", 16),
       R"(DuplicateNamespacedId { namespace: "ns", file_id: 16 })"},
      {DatError::path_error("a.dat", std::error_code(2, std::system_category())),
       R"(PathError { path: "a.dat", source: Os { code: 2, message: "No such file or directory" } })"},
      {DatError(make_error_code(IoErrc::UnexpectedEof)), "Io(Kind(UnexpectedEof))"},
      {DatError(BinReadError::assertion(0, "StringTable is little-endian only")),
       R"(BinRead(AssertFail { position: 0, message: "StringTable is little-endian only" }))"},
      {DatError(BinReadError::io(std::error_code(21, std::system_category()))
                    .add_context(field_context("magic", "DatHeader"))),
       R"(BinRead(Io { error: Os { code: 21, message: "Is a directory" }, )"
       R"(context: ["While parsing field 'magic' in DatHeader"] }))"},
      // Backslashes, quotes and control characters are escaped; the rest is
      // kept as it is.
      {DatError::other("a\\b \"q\"\n\r\t\x01\x7F \xC3\xA9"),
       R"(Other("a\\b \"q\"\n\r\t\u{1}\u{7f} )" "\xC3\xA9" R"("))"},
  }));
  // Only debug_string() is checked here; streaming is covered by the display test above.
  CHECK(error.debug_string() == debug);
}

TEST_CASE("Lower-layer errors convert to Io and BinRead unchanged", "[error]") {
  const std::error_code io(5, std::system_category());
  // Copy-initialization relies on an implicit conversion from std::error_code, which must keep the
  // code as it is.
  DatError from_io = io;
  CHECK(from_io.kind() == DatErrorKind::Io);
  CHECK(from_io.io_error() == io);

  // The arguments mean position 3, 4 bytes needed and 1 left; the context string is written in the
  // same form that field_context produces.
  const auto bin = BinReadError::end_of_data(3, 4, 1).add_context("While parsing field 'id' in X");
  DatError from_bin = bin;
  // REQUIRE stops the test here if the kind is wrong, before the next line dereferences
  // bin_read_error().
  REQUIRE(from_bin.kind() == DatErrorKind::BinRead);
  // The comparison covers the whole BinReadError, so the conversion must also keep the added
  // context.
  CHECK(*from_bin.bin_read_error() == bin);
}
