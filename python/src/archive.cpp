// Opening archives through the engines' "is this an archive" check (under
// the Python functions ostrel_dat.open and open_bytes), and the Archive,
// Header and FileEntry types.
#include "archive.hpp"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "arguments.hpp"
#include "enums.hpp"
#include "engines.hpp"
#include "errors.hpp"
#include "hex.hpp"
#include "ostrel_dat/dat_database.hpp"
#include "ostrel_dat/file_type.hpp"
#include "ostrel_dat/header_fields.hpp"
#include "ostrel_dat/ops/archive_files.hpp"
#include "ostrel_dat/ops/archive_open.hpp"
#include "ostrel_dat/string_table_file.hpp"
#include "string_table_objects.hpp"
#include "table_data.hpp"
#include "unlocked.hpp"

namespace ostrel_dat::python {

// Each call hands out its own shared reference, so a read that holds it keeps the database alive
// for as long as it runs; a closed archive raises ValueError instead.
std::shared_ptr<const DatDatabase> Archive::database() const {
  if (!db_) throw py::value_error("I/O operation on closed archive");
  return db_;
}

// Sorted once per archive and kept as a tuple in ids_, so later calls, and every __iter__, reuse
// the same tuple without sorting again.
py::object Archive::ids() {
  auto db = database();
  if (!ids_) {
    auto sorted = unlocked([&] { return ops::sorted_ids(*db); });
    py::tuple tuple(sorted.size());
    for (std::size_t i = 0; i < sorted.size(); ++i)
      tuple[i] = py::int_(sorted[i]);
    ids_ = std::move(tuple);
  }
  return ids_;
}

// A missing id raises the archive error not_found with the archive's path; a found entry is
// returned as a copy of the directory's.
DatFileEntry Archive::entry(std::uint32_t id) const {
  auto db = database();
  auto it = db->files().find(id);
  if (it == db->files().end()) raise_archive_error(DatError::not_found(id), path_);
  return it->second;
}

namespace {

// A database reading a bytes object in place, and the reference that keeps
// the object alive (and, bytes being immutable, unchanged) as long as it does.
struct Borrowed {
  // Declared before db, so it is destroyed after it: the database is gone before the last
  // reference to the bytes it reads is dropped.
  py::object bytes;
  DatDatabase db;
};

// Fetches through `fetch(buffer)` into a buffer the calling thread reuses, so
// that reading file after file allocates only while the buffer grows; one
// that grew large is given back after use.
template <class Fetch>
py::bytes fetched_bytes(const Archive& archive, Fetch&& fetch) {
  // A buffer whose capacity ends above 4 MiB is freed after the read; for example, reading a 10
  // MiB file leaves at least 10 MiB of capacity, which is dropped, while a 1 MiB file's capacity
  // is kept for the next read.
  static constexpr std::size_t kKeptCapacity = std::size_t{4} << 20;
  // One buffer per thread, so reads running at once in several threads never write into the same
  // vector.
  thread_local std::vector<std::uint8_t> buffer;
  auto fetched = unlocked([&] { return fetch(buffer); });
  if (!fetched) raise_archive_error(fetched.error(), archive.path());
  // The bytes object is built from the buffer before the buffer may be released below.
  py::bytes result = to_bytes(buffer);
  // Swapping with an empty vector frees the memory; clear() alone would keep the capacity.
  if (buffer.capacity() > kKeptCapacity) std::vector<std::uint8_t>().swap(buffer);
  return result;
}

// fs_path is what the archive is opened from; shown is the os.fspath form of the argument, kept
// for error messages and Archive.path, and stolen because PyOS_FSPath returns a new reference.
Archive open_archive(py::handle path, bool mmap) {
  const std::filesystem::path fs_path = to_path(path);
  auto shown = py::reinterpret_steal<py::object>(PyOS_FSPath(path.ptr()));
  // mmap=True reads through a memory mapping; otherwise the file is read by positioned reads.
  const OpenOptions options{.read_method =
                                mmap ? ReadMethod::MemoryMap : ReadMethod::PositionedReads};
  auto db = unlocked([&] { return ops::open_archive(fs_path, options); });
  if (!db) raise_open_error(db.error(), shown);
  return Archive(std::make_shared<const DatDatabase>(std::move(*db)), std::move(shown));
}

// A bytes object is read in place; any other bytes-like object is copied,
// since its contents could change while the archive reads them.
Archive open_bytes(py::handle data) {
  if (PyBytes_Check(data.ptr())) {
    const std::span<const std::uint8_t> bytes(
        reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(data.ptr())),
        static_cast<std::size_t>(PyBytes_GET_SIZE(data.ptr())));
    auto db = unlocked([&] { return ops::open_archive_bytes(bytes); });
    if (!db) raise_open_error(db.error(), py::none());
    // The Borrowed store holds both the bytes object and the database that reads it, so neither
    // can outlive the other.
    auto store = std::make_shared<const Borrowed>(py::reinterpret_borrow<py::object>(data),
                                                  std::move(*db));
    // The aliasing constructor points the shared pointer at the database while sharing ownership
    // of the whole store, so every holder of database() also keeps the bytes object referenced.
    return Archive(std::shared_ptr<const DatDatabase>(store, &store->db), py::none());
  }
  // The copy is made inside its own block, so the ByteBuffer over the input is destroyed before
  // the archive is opened.
  std::vector<std::uint8_t> copy;
  {
    const ByteBuffer input(data);
    copy.assign(input.bytes().begin(), input.bytes().end());
  }
  // The copy is moved into the database, which owns it from then on.
  auto db = unlocked([&] { return ops::open_archive_bytes(std::move(copy)); });
  if (!db) raise_open_error(db.error(), py::none());
  return Archive(std::make_shared<const DatDatabase>(std::move(*db)), py::none());
}

// The id is checked as a u32 before anything is read; a failed read raises with the archive's
// path, and a read that succeeds becomes the Python table object.
py::object string_table(const Archive& archive, py::handle id_object) {
  const std::uint32_t id = to_u32(id_object, "file id");
  auto db = archive.database();
  auto table = unlocked([&] { return read_table(*db, id); });
  if (!table) raise_string_table_error(table.error(), archive.path());
  return make_table_object(std::move(*table));
}

// Id, flags and offset are shown in hex, and size, timestamp and version in decimal.
std::string entry_repr(const DatFileEntry& e) {
  return "FileEntry(id=" + hex32(e.id) + ", bit_flags=" + hex32(e.bit_flags) +
         ", offset=" + hex32(e.offset) + ", size=" + std::to_string(e.size) +
         ", timestamp=" + std::to_string(e.timestamp) + ", version=" + std::to_string(e.version) +
         ")";
}

// A field with no number accessor is a byte field and comes back as bytes; every other field comes
// back as an int.
py::object field_value(const HeaderField& field, const DatHeader& h) {
  if (field.number == nullptr) {
    const auto bytes = field.bytes_in(h);
    return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  return py::int_(field.number_in(h));
}

// The fields in stored order, each in the form the catalogue gives it.
std::string header_repr(const DatHeader& h) {
  std::string text = "Header(";
  // Empty before the first field and ", " after it, so no separator leads or trails.
  const char* separator = "";
  for (const HeaderField& field : kHeaderFields) {
    text += separator;
    text += field.name;
    text += '=';
    switch (field.form) {
      case HeaderFieldForm::Hex:
        text += hex32(field.number_in(h));
        break;
      case HeaderFieldForm::Decimal:
        text += std::to_string(field.number_in(h));
        break;
      case HeaderFieldForm::Bytes:
        // Byte fields show as the Python repr of their bytes object.
        text += std::string(py::repr(field_value(field, h)));
        break;
    }
    separator = ", ";
  }
  return text + ")";
}

void bind_header(py::module_& m) {
  py::class_<DatHeader> header(m, "Header",
                               "The archive header's seventeen fields, under their C++ names.");
  py::tuple names(kHeaderFields.size());
  for (std::size_t i = 0; i < kHeaderFields.size(); ++i) {
    const HeaderField& field = kHeaderFields[i];
    const std::string name(field.name);
    names[i] = py::str(name);
    // The getter captures a reference to the catalogue's own element, not to a copy local to this
    // loop, so it stays valid after bind_header returns.
    header.def_property_readonly(
        name.c_str(), [&field](const DatHeader& h) { return field_value(field, h); },
        field.form == HeaderFieldForm::Bytes ? "The raw bytes." : "");
  }
  header.def("__eq__", [](const DatHeader& a, const DatHeader& b) { return a == b; })
      .def("__repr__", &header_repr);
  // fields lists the property names in stored order, one for each entry in kHeaderFields.
  header.attr("fields") = names;
  // With __eq__ defined, __hash__ is set to None so that Header instances are unhashable, as
  // Python makes a class that defines only __eq__.
  header.attr("__hash__") = py::none();
  header.attr("__module__") = "ostrel_dat";
}

// The entry's last field was once `iteration` here; the name stays as a
// deprecated alias of `version`, the name C++ uses.
std::uint32_t deprecated_iteration(const DatFileEntry& e) {
  // PyErr_WarnEx returns a negative value when the warning filters turn this warning into an
  // exception; that exception is then raised here instead of returning the value.
  if (PyErr_WarnEx(PyExc_DeprecationWarning,
                   "FileEntry.iteration is deprecated; use FileEntry.version", 1) < 0) {
    throw py::error_already_set();
  }
  return e.version;
}

void bind_file_entry(py::module_& m) {
  py::class_<DatFileEntry> entry(m, "FileEntry", "One file's entry in the archive's directory.");
  entry.def_readonly("id", &DatFileEntry::id)
      .def_readonly("bit_flags", &DatFileEntry::bit_flags)
      .def_readonly("offset", &DatFileEntry::offset, "Where the file's block chain starts.")
      .def_readonly("size", &DatFileEntry::size, "Stored bytes (compressed size if compressed).")
      .def_readonly("timestamp", &DatFileEntry::timestamp)
      .def_readonly("version", &DatFileEntry::version)
      .def_property_readonly("iteration", &deprecated_iteration, "Deprecated: use version.")
      .def_property_readonly("is_compressed", &DatFileEntry::is_compressed)
      .def("__eq__", [](const DatFileEntry& a, const DatFileEntry& b) { return a == b; })
      .def("__hash__",
           [](const DatFileEntry& e) {
             // Hashes the same six fields the repr shows, as one tuple.
             return py::hash(py::make_tuple(e.id, e.bit_flags, e.offset, e.size, e.timestamp,
                                            e.version));
           })
      .def("__repr__", &entry_repr);
  entry.attr("__module__") = "ostrel_dat";
}

void bind_archive(py::module_& m) {
  py::class_<Archive> archive(m, "Archive", "An open archive; see ostrel_dat.open.");
  archive
      .def("close", &Archive::close,
           "Closes the archive. Reads running in other threads finish first.")
      .def_property_readonly("closed", &Archive::closed)
      .def_property_readonly("path", &Archive::path,
                             "The path the archive was opened with; None for open_bytes.")
      .def("__enter__", [](py::object self) { return self; })
      .def("__exit__", [](Archive& a, const py::args&) {
        // Returning False lets any exception raised in the with-block propagate after the archive
        // is closed.
        a.close();
        return false;
      })
      .def_property_readonly(
          "header", [](const Archive& a) { return a.database()->header(); },
          "The archive's Header.")
      .def_property_readonly(
          "kind", [](const Archive& a) { return to_python(a.database()->dat_kind()); },
          "The archive's DatKind.")
      .def("__len__", [](const Archive& a) { return a.database()->files().size(); })
      .def("__contains__",
           [](const Archive& a, py::handle id) {
             // An id that as_u32 cannot turn into a u32 gives False, so a membership test never
             // fails on a bad id.
             const auto number = as_u32(id);
             return number && a.database()->files().contains(*number);
           })
      .def("__iter__", [](Archive& a) { return py::iter(a.ids()); })
      .def(
          "entry", [](const Archive& a, py::handle id) { return a.entry(to_u32(id, "file id")); },
          py::arg("id"), "The FileEntry of the file `id`.")
      .def(
          "read",
          [](const Archive& a, py::handle id_object) {
            const std::uint32_t id = to_u32(id_object, "file id");
            auto db = a.database();
            // get_file_into expands compressed files; the bytes land in the calling thread's
            // reused buffer.
            return fetched_bytes(a, [&](auto& out) { return db->get_file_into(id, out); });
          },
          py::arg("id"), "The file's bytes, expanded when it is stored compressed.")
      .def(
          "read_stored",
          [](const Archive& a, py::handle id_object) {
            // The directory lookup comes first, so an unknown id raises not_found before any read;
            // the entry's stored offset and size are then read as they lie, never expanded.
            const DatFileEntry entry = a.entry(to_u32(id_object, "file id"));
            auto db = a.database();
            return fetched_bytes(a, [&](auto& out) {
              return db->read_file_data_into(entry.offset, entry.size, out);
            });
          },
          py::arg("id"), "The file's bytes as stored, never expanded.")
      .def(
          "read_chain",
          [](const Archive& a, py::handle offset_object, py::handle size_object) {
            // No directory lookup here: any offset and size are read from the block chain as
            // given.
            const std::uint32_t offset = to_u32(offset_object, "offset");
            const std::uint32_t size = to_u32(size_object, "size");
            auto db = a.database();
            return fetched_bytes(
                a, [&](auto& out) { return db->read_file_data_into(offset, size, out); });
          },
          py::arg("offset"), py::arg("size"),
          "`size` bytes gathered from the block chain that starts at `offset`.")
      .def(
          "file_type",
          [](const Archive& a, py::handle id_object) {
            // entry() is called only so that an id not in the archive raises; the id it returns is
            // the one asked for.
            const std::uint32_t id = a.entry(to_u32(id_object, "file id")).id;
            return to_python(from_id_in_dat(id, a.database()->dat_kind()));
          },
          py::arg("id"), "The FileType of the file `id` in this kind of archive.")
      .def("string_table", &string_table, py::arg("id"),
           "Fetches the file `id` and parses it as a string table that uses every byte.")
      .def("__repr__", [](const Archive& a) {
        std::string text = "<ostrel_dat.Archive " +
                           (a.path().is_none() ? "in memory," : std::string(py::repr(a.path())));
        // Checked before database() is called, since that call raises on a closed archive.
        if (a.closed()) return text + " closed>";
        auto db = a.database();
        return text + " " + std::string(to_string(db->dat_kind())) + ", " +
               std::to_string(db->files().size()) + " files>";
      });
  add_check(archive);
  add_search(archive);
  add_export(archive);
  archive.attr("__module__") = "ostrel_dat";
}

}  // namespace

void add_archive(py::module_& m) {
  bind_header(m);
  bind_file_entry(m);
  bind_archive(m);
  add_diff(m);
  // mmap is keyword-only and false by default, so a path alone opens the archive with positioned
  // reads.
  m.def("open", &open_archive, py::arg("path"), py::kw_only(), py::arg("mmap") = false,
        "ostrel_dat.open, without Python's own argument checks: opens the archive at `path` "
        "(str, bytes or os.PathLike); mmap=True reads it through a read-only memory mapping.");
  // A bytes object is read in place and kept referenced; any other bytes-like object is copied
  // first.
  m.def("open_bytes", &open_bytes, py::arg("data"),
        "ostrel_dat.open_bytes, without Python's own argument checks: opens an archive held in "
        "a bytes-like object; a bytes object is read in place, any other is copied first.");
}

}  // namespace ostrel_dat::python
