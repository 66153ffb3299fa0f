// _ostrel_dat_fixture: the project's archive writers (tests/support) for the
// Python tests, which craft their archives and payloads with them.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>
#include <vector>

#include "support/fixture.hpp"
#include "support/sample_archive.hpp"
#include "tool/tool_archives.hpp"

namespace py = pybind11;
using namespace ostrel_dat::fixture;

namespace {

// Copies through std::string, which keeps every byte, embedded zeros included.
std::vector<std::uint8_t> byte_vector(const py::bytes& data) {
  const std::string text = data;
  return {text.begin(), text.end()};
}

// A Python bytes object of exactly data.size() bytes.
py::bytes to_bytes(const std::vector<std::uint8_t>& data) {
  return {reinterpret_cast<const char*>(data.data()), data.size()};
}

// Code points above U+FFFF become surrogate pairs; a lone surrogate in the
// str is written as the lone code unit it is.
std::u16string code_units(const py::str& text) {
  PyObject* object = text.ptr();
  std::u16string out;
  // Walks the string by code point rather than through an encoding, so lone surrogates reach the
  // output unchanged.
  const Py_ssize_t length = PyUnicode_GET_LENGTH(object);
  for (Py_ssize_t i = 0; i < length; ++i) {
    const Py_UCS4 cp = PyUnicode_READ_CHAR(object, i);
    // Example: U+1D11E gives cp − 0x10000 = 0xD11E. Shifting that right by 10 gives 0x34, so the
    // high unit is 0xD834. Masking with 0x3FF gives 0x11E, so the low unit is 0xDD1E.
    if (cp > 0xFFFF) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

// files: dicts with "id" and "data", and optionally "compress", "flags"
// (OR-ed into bit_flags), "timestamp" and "version".
py::dict build(const py::list& files, std::uint32_t block_size, std::uint32_t dataset,
               std::size_t max_entries_per_node) {
  ArchiveSpec spec;
  spec.block_size = block_size;
  spec.dataset = dataset;
  spec.max_entries_per_node = max_entries_per_node;
  for (py::handle item : files) {
    const auto file = item.cast<py::dict>();
    // The dict's value when the key is present, otherwise `fallback`.
    const auto get = [&](const char* key, py::object fallback) {
      return file.contains(key) ? py::object(file[key]) : fallback;
    };
    FileSpec f;
    f.id = file["id"].cast<std::uint32_t>();
    f.data = byte_vector(file["data"].cast<py::bytes>());
    f.compress = get("compress", py::bool_(false)).cast<bool>();
    f.extra_flags = get("flags", py::int_(0)).cast<std::uint32_t>();
    f.timestamp = get("timestamp", py::int_(0)).cast<std::uint32_t>();
    f.version = get("version", py::int_(0)).cast<std::uint32_t>();
    spec.files.push_back(std::move(f));
  }
  const BuiltArchive built = build_archive(spec);
  // Keyed by file id as Python ints; each value is a dict of the fields the writer recorded for
  // that file.
  py::dict entries;
  for (const auto& [id, e] : built.entries) {
    py::dict entry;
    entry["id"] = e.id;
    entry["bit_flags"] = e.bit_flags;
    entry["offset"] = e.offset;
    entry["size"] = e.size;
    entry["timestamp"] = e.timestamp;
    entry["version"] = e.version;
    entries[py::int_(id)] = entry;
  }
  py::dict out;
  out["bytes"] = to_bytes(built.bytes);
  out["root_offset"] = built.root_offset;
  out["node_offsets"] = built.node_offsets;
  out["entries"] = entries;
  return out;
}

// entries: (key, data_id, [str], [int], flag) tuples.
py::bytes encode_table(std::uint32_t id, const py::list& entries, std::uint32_t language) {
  StringTableSpec spec;
  spec.id = id;
  spec.language = language;
  for (py::handle item : entries) {
    const auto entry = item.cast<py::tuple>();
    StringTableEntrySpec e;
    e.key = entry[0].cast<std::uint32_t>();
    e.data_id = entry[1].cast<std::uint32_t>();
    for (py::handle text : entry[2].cast<py::list>())
      e.strings.push_back(code_units(text.cast<py::str>()));
    e.variables = entry[3].cast<std::vector<std::uint32_t>>();
    e.flag = entry[4].cast<std::uint8_t>();
    spec.entries.push_back(std::move(e));
  }
  return to_bytes(encode_string_table(spec));
}

// Returns the archive bytes together with the generator's own counts, so Python tests can compare
// against those rather than fixed numbers.
py::tuple sample(unsigned scale) {
  const SampleArchive sample = make_sample_archive(scale);
  const SampleFigures& f = sample.figures;
  py::dict figures;
  figures["string_tables"] = f.string_tables;
  figures["entries"] = f.entries;
  figures["string_variants"] = f.string_variants;
  figures["other_files"] = f.other_files;
  figures["compressed_files"] = f.compressed_files;
  return py::make_tuple(to_bytes(sample.archive.bytes), figures);
}

py::bytes built_bytes(const ArchiveSpec& spec) {
  return to_bytes(build_archive(spec).bytes);
}

}  // namespace

PYBIND11_MODULE(_ostrel_dat_fixture, m) {
  // Everything after `files` must be passed by keyword, with defaults 1024, 3 and 61.
  m.def("build_archive", &build, py::arg("files"), py::kw_only(), py::arg("block_size") = 1024,
        py::arg("dataset") = 3, py::arg("max_entries_per_node") = 61,
        "A well-formed archive: {'bytes', 'root_offset', 'node_offsets', 'entries' by id}.");
  m.def("chain_byte_offset", &chain_byte_offset, py::arg("first"), py::arg("pos"),
        py::arg("block_size"), "File offset of byte `pos` of the chain written from `first`.");
  m.def("encode_string_table", &encode_table, py::arg("id"), py::arg("entries"), py::kw_only(),
        py::arg("language") = 1, "A string table payload of (key, data_id, texts, vars, flag).");
  m.def("compress_lzss", [](const py::bytes& data) { return to_bytes(compress_lzss(byte_vector(data))); });
  m.def("sample_archive", &sample, py::arg("scale") = 1, "(archive bytes, figures).");
  // The tool tests' archives, so that the package is held to the tool's
  // output on the same bytes.
  m.def("diff_pair", [] {
    namespace t = ostrel_dat::tool_test;
    return py::make_tuple(built_bytes(t::diff_old_spec()), built_bytes(t::diff_new_spec()));
  }, "(old, new): two versions of one archive that differ in every way diff tells apart.");
  m.def("damaged_archive", [] { return to_bytes(ostrel_dat::tool_test::damaged_archive()); },
        "An archive with damaged files of every kind check reports, beside intact ones.");
  // Layout positions exported so that Python tests can patch bytes at the same places the C++
  // writers use.
  m.attr("NODE_ENTRIES_POS") = kNodeEntriesPos;
  m.attr("ENTRY_SIZE") = ostrel_dat::DatFileEntry::kSize;
  m.attr("ENTRY_SIZE_POS") = kEntrySizePos;
  m.attr("HEADER_BLOCK_SIZE_AT") = kHeaderBlockSizeAt;
  m.attr("HEADER_ROOT_OFFSET_AT") = kHeaderRootOffsetAt;
}
