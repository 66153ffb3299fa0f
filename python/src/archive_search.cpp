// Archive.search: the engines' text search, with the hits of
// `ostrel-dat grep --json` under the same options.
#include <expected>
#include <string>
#include <vector>

#include "engines.hpp"
#include "enums.hpp"
#include "ostrel_dat/ops/text_search.hpp"
#include "unlocked.hpp"

namespace ostrel_dat::python {
namespace {

// None means no type filter and gives an empty vector. Each element goes through to_file_type, so
// plain ints naming a type are accepted too.
std::vector<DatFileType> file_types(py::handle types) {
  std::vector<DatFileType> out;
  if (types.is_none()) return out;
  // Iterating a str or bytes would yield single characters, each failing as a FileType with a
  // misleading message, so they are refused as a whole.
  if (PyUnicode_Check(types.ptr()) || PyBytes_Check(types.ptr())) {
    throw py::type_error("types must be an iterable of FileType, not a single string");
  }
  for (py::handle type : py::iter(types))
    out.push_back(to_file_type(type));
  return out;
}

// The pattern as UTF-8. A str holding a lone surrogate has no UTF-8 form:
// that is an invalid pattern, like any other the search cannot take.
std::string pattern_text(py::handle pattern) {
  if (!PyUnicode_Check(pattern.ptr())) {
    throw py::type_error("pattern must be str, not " +
                         std::string(py::str(py::type::handle_of(pattern).attr("__name__"))));
  }
  Py_ssize_t size = 0;
  // The UTF-8 buffer belongs to the str object and is copied into the returned string while the
  // str is still alive.
  const char* data = PyUnicode_AsUTF8AndSize(pattern.ptr(), &size);
  if (data == nullptr) {
    // The encoding error is captured and chained as __cause__ of a ValueError; raise_from leaves
    // that ValueError pending, and the throw hands it to pybind11.
    py::error_already_set cause;
    const std::string message = "invalid pattern: " + std::string(py::str(cause.value()));
    py::raise_from(cause, PyExc_ValueError, message.c_str());
    throw py::error_already_set();
  }
  return {data, static_cast<std::size_t>(size)};
}

struct Found {
  std::vector<ops::SearchHit> hits;
  ops::SearchSummary summary;
};

// The hits are collected without the GIL, then made Python objects at once:
// a search holds no archive open between two steps of the iteration.
py::object search(const Archive& archive, py::handle pattern, bool regex, bool ignore_case,
                  bool word, py::handle types) {
  // fixed_strings is the inverse of regex, so with the default regex=False the pattern is matched
  // literally.
  ops::SearchOptions options;
  options.pattern = pattern_text(pattern);
  options.fixed_strings = !regex;
  options.ignore_case = ignore_case;
  options.whole_words = word;
  options.types = file_types(types);
  // The reference is taken before the GIL is released, so the database stays alive even if the
  // archive is closed during the search.
  auto db = archive.database();
  // A compile failure comes back as the expected's error string rather than as an exception, so
  // the ValueError is raised only once the GIL is held again.
  auto found = unlocked([&]() -> std::expected<Found, std::string> {
    auto compiled = ops::CompiledSearch::compile(options);
    if (!compiled) return std::unexpected(std::move(compiled.error()));
    Found out;
    // The callback keeps every hit it is given in arrival order and always returns true.
    out.summary = ops::search_archive(*db, *compiled, engine_jobs(), [&](const ops::SearchHit& h) {
      out.hits.push_back(h);
      return true;
    });
    return out;
  });
  if (!found) throw py::value_error("invalid pattern: " + found.error());

  const py::object text_hit = result_class("SearchHit");
  const py::object byte_hit = result_class("ByteHit");
  py::list hits;
  for (const ops::SearchHit& h : found->hits) {
    // in_text chooses the result class. A string-table hit becomes a SearchHit with key, variant
    // and decoded text; any other hit becomes a ByteHit with the file type, offset and the raw,
    // undecoded bytes.
    if (h.in_text) {
      hits.append(text_hit(h.file, h.key, h.variant, py::str(h.text)));
    } else {
      hits.append(byte_hit(h.file, to_python(h.type), h.offset, py::bytes(h.text)));
    }
  }
  const py::object search_problem = result_class("SearchProblem");
  py::list problems;
  for (const ops::SearchProblem& p : found->summary.problems)
    problems.append(search_problem(p.file, py::str(p.message)));
  // Hits and problems are fully built as lists before being returned in one SearchResults.
  return result_class("SearchResults")(hits, problems);
}

}  // namespace

void add_search(py::class_<Archive>& archive) {
  // kw_only makes pattern the only positional argument; regex, ignore_case, word and types must be
  // named.
  archive.def("search", &search, py::arg("pattern"), py::kw_only(), py::arg("regex") = false,
              py::arg("ignore_case") = false, py::arg("word") = false,
              py::arg("types") = py::none(),
              "Searches the texts of the string tables for `pattern`, a literal string or, with "
              "regex=True, an RE2 expression, as `ostrel-dat grep --json` does: an iterator of "
              "SearchHit in ascending table, key and variant order. ignore_case folds case "
              "beyond ASCII too; word matches whole words only. `types` (FileType members) "
              "searches files of those types instead; types other than StringTable are "
              "searched byte by byte and give ByteHit. ValueError for an invalid pattern.");
}

}  // namespace ostrel_dat::python
