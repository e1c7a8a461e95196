// The sanitizer settings every fuzz target starts with (ASAN_OPTIONS still overrides them).
//
// Allocation stacks of eight frames name the harness buffer a report is about (the
// libraries allocate nothing), at half the cost of the default thirty; and a quarantine of
// 16 MiB still holds every buffer freed within the last dozen inputs, while the default
// 256 MiB let each fresh board's models land on pages never touched before, a page fault
// for every page they clear.
extern "C" const char *__asan_default_options() {
  return "malloc_context_size=8:quarantine_size_mb=16";
}
