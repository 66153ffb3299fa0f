// Writes the viewer tests' archives, old.dat and new.dat, into a directory,
// for the browser test, which drives the page from Python.
#include <exception>
#include <filesystem>
#include <iostream>

#include "serve_archives.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: write_serve_archives DIR\n";
    return 2;
  }
  try {
    std::filesystem::create_directories(argv[1]);
    ostrel_dat::serve_test::write_archives(argv[1]);
  } catch (const std::exception& e) {
    std::cerr << "write_serve_archives: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
