// A masking run: the specification's instances started, the inputs read,
// masked and written.
#ifndef KVZP_MASK_RUN_H
#define KVZP_MASK_RUN_H

#include <cstddef>
#include <string>
#include <vector>

namespace kvzp_mask {

struct Options {
  std::string spec, specFile, output;
  std::vector<std::string> inputs;
  size_t batchRows = 0;  // 0: by provider
  size_t threads = 0;    // 0: by the CPUs the process may run on
  char delimiter = ',';
  bool showValues = false;
};

// Starts the specification's instance and masks the rows.
int Run(const Options& opt);

}  // namespace kvzp_mask

#endif
