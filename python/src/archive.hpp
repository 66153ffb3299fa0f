// Archive (an open archive shared safely between threads), Header,
// FileEntry and ostrel_dat.open.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>

#include "ostrel_dat/dat_database.hpp"

namespace ostrel_dat::python {

namespace py = pybind11;

// An open archive. Every read takes its own reference to the database with
// the GIL held, keeps it in the calling frame and runs without the GIL;
// close() only drops the archive's reference, so reads already running finish
// on a database that stays alive until the last of them returns, and the file
// is closed then. The last reference is therefore always dropped with the
// GIL held, which is what lets a database hold a Python object (see Borrowed).
class Archive {
 public:
  Archive(std::shared_ptr<const DatDatabase> db, py::object path)
      : db_(std::move(db)), path_(std::move(path)) {}

  // ValueError once closed.
  std::shared_ptr<const DatDatabase> database() const;

  void close() noexcept { db_.reset(); }
  bool closed() const noexcept { return !db_; }
  // The path it was opened with (as os.fspath gives it); None in memory.
  const py::object& path() const noexcept { return path_; }

  // The ids in ascending order, as a tuple made once.
  py::object ids();

  DatFileEntry entry(std::uint32_t id) const;

 private:
  std::shared_ptr<const DatDatabase> db_;
  py::object path_;
  py::object ids_;
};

void add_archive(py::module_& m);

}  // namespace ostrel_dat::python
