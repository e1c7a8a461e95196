// A run never writes over one of its own inputs, nor writes one file twice: an output that
// is the same file as another of the run's files (same device and inode, whatever the names
// or links) is refused before anything is read or written.
#pragma once
#include <string>
#include <vector>

namespace tools {

struct NamedFile {
  std::string role;  // how the command line names it: "IMAGE", "--record"
  std::string path;  // empty: not given
};

// Throws UsageError naming both roles. A file may be an input and an output in one role (a
// board state is read and written back); a missing output cannot be an input yet, but two
// outputs of one name are refused all the same.
void RequireDistinctFiles(const std::vector<NamedFile> &inputs,
                          const std::vector<NamedFile> &outputs);

}  // namespace tools
