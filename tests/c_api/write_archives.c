/* Writes the suite's small archive and the sample archive into the directory
   named on the command line, as small.dat and sample.dat, for the C API's
   tests in other languages. The directory is made when missing. */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "oracle.h"

static int write_file(const char* dir, const char* name, uint8_t* bytes, size_t size) {
  char path[4096];
  snprintf(path, sizeof path, "%s/%s", dir, name);
  FILE* f = fopen(path, "wb");
  const int ok = f != NULL && fwrite(bytes, 1, size, f) == size && fclose(f) == 0;
  free(bytes);
  if (!ok) fprintf(stderr, "cannot write %s\n", path);
  return ok;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  if (mkdir(argv[1], 0777) != 0 && errno != EEXIST) {
    perror(argv[1]);
    return 1;
  }
  size_t size = 0;
  uint8_t* small = oracle_small_image(&size);
  if (!write_file(argv[1], "small.dat", small, size)) return 1;
  uint8_t* sample = oracle_sample_image(&size);
  return write_file(argv[1], "sample.dat", sample, size) ? 0 : 1;
}
