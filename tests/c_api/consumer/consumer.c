/* A C program built against an installed libostrel_dat_c: it reads the
   archive named on its command line, or, without one, checks that a missing
   file fails to open with a PathError. */
#include <stdio.h>
#include <string.h>

#include <ostrel_dat/ostrel_dat.h>

int main(int argc, char **argv) {
  const char *path = argc > 1 ? argv[1] : "/nonexistent/archive.dat";
  ostrel_dat_archive *archive = NULL;
  ostrel_dat_error *error = NULL;
  if (ostrel_dat_open(path, OSTREL_DAT_READ_POSITIONED, &archive, &error) != OSTREL_DAT_OK) {
    const int expected = argc == 1 && ostrel_dat_error_kind(error) == OSTREL_DAT_ERROR_PATH_ERROR;
    printf("ostrel-dat %s: %s\n", ostrel_dat_version(), ostrel_dat_error_message(error));
    ostrel_dat_error_free(error);
    return expected ? 0 : 1;
  }
  printf("ostrel-dat %s: %zu files\n", ostrel_dat_version(), ostrel_dat_file_count(archive));
  ostrel_dat_close(archive);
  return argc > 1 ? 0 : 1;
}
