// kvzp_mask: masks the rows of CSV files with a masking specification
// (kvzp_mask --help tells how). The first line of each input names the
// columns; a column named by a FLDDEF entry is handed to the provider with
// that entry's data type, any other column is copied as it came. An empty
// unquoted field is NULL, "" an empty value.
#include <ctype.h>
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "host.h"
#include "kvzp_hostkit.h"
#include "kvzp_paramgen.h"
#include "kvzp_parser.h"
#include "kvzp_provider.h"
#include "output.h"
#include "run.h"
#include "stop.h"

using kvzp_mask::CatchStopSignals;
using kvzp_mask::Options;
using kvzp_mask::OutputIsInput;
using kvzp_mask::StopSignalName;
using kvzp_mask::PrintFrameworkMessage;
using kvzp_mask::Run;
using kvzp_mask::StopSignal;

namespace {

// The version that --version prints.
#define KVZP_MASK_VERSION "9.1"

// The short usage that Usage appends after every argument error.
const char kUsage[] = "usage: kvzp_mask (--spec TEXT | --spec-file FILE) [OPTION]... [FILE]...\n"
                      "Try 'kvzp_mask --help' for more.\n";

// Printed to standard output by -h or --help. The exit code is 0, or 2 if the output cannot be
// written.
const char kHelp[] =
    "usage: kvzp_mask (--spec TEXT | --spec-file FILE) [OPTION]... [FILE]...\n"
    "Masks the rows of CSV files (standard input when no FILE is given, or for \"-\")\n"
    "with a masking specification and writes them, masked, to standard output.\n"
    "The first line of each file names the columns; several files must name the same\n"
    "columns. The specification's options name the columns that are masked (SRC,\n"
    "SEARCH and REPLACE, DSTFLD, SWAP_FIELD, ...), and its FLDDEF entries say what\n"
    "the columns hold; every other column, defined by a FLDDEF entry or not, is\n"
    "copied as it came. A provider that masks one column (AFF, EML, AGE, CCN, NID)\n"
    "masks SRC's, or without SRC the first FLDDEF's: further FLDDEF entries that\n"
    "it leaves alone need SRC to pick the one to mask, else the run is refused.\n"
    "An empty unquoted field is NULL, \"\" an empty value. Records are read as\n"
    "Python's csv module reads them: a CR, an LF or a CR LF ends one; a quote is\n"
    "special only where a field starts; a quoted field keeps its bytes (line ends\n"
    "too) over any number of lines; a quote left open takes the rest of the input\n"
    "as one malformed record (exit 1). The input\n"
    "is UTF-8: a single-byte text field with a code page (CP=) gets its values in\n"
    "that code page, which must hold ASCII as single bytes (not UTF-16 or UTF-32),\n"
    "and the provider's output back in UTF-8. LEN counts bytes of single-byte text\n"
    "and UTF-16 units of wide text; a swap needs the LEN of a fixed-width text\n"
    "field (CHAR, WCHAR, DATETIME_CHAR, DATETIME_WCHAR).\n"
    "\n"
    "Options:\n"
    "  --spec TEXT, --spec=TEXT     the masking specification\n"
    "  --spec-file FILE, --spec-file=FILE\n"
    "                               read the masking specification from FILE\n"
    "  -o FILE, --output FILE       write to FILE instead of standard output (not one of\n"
    "                               the inputs nor the specification file), checked\n"
    "                               before any input is read: a regular FILE (or a new\n"
    "                               one) is replaced by a new file beside it when the run\n"
    "                               ends with exit code 0 or 1, and otherwise left as it\n"
    "                               was; a symbolic link, a device or a pipe is opened as\n"
    "                               a shell's > opens it and written directly (a failed\n"
    "                               run leaves what it wrote); /dev/stdout, /dev/stderr,\n"
    "                               /dev/fd/N and /proc/self/fd/N write to that open\n"
    "                               descriptor (an append stays an append)\n"
    "  -d C, --delimiter C          the field delimiter of input and output (default ,;\n"
    "                               \\t or tab for a tab)\n"
    "  --batch ROWS                 rows handed to the provider at a time (default 1000,\n"
    "                               fewer where a lookup's fields take a large room:\n"
    "                               about 1 MB of them; for the swap providers DSWAP,\n"
    "                               DDSWAP and CDSWAP the whole input, so that values\n"
    "                               move across all rows; --batch bounds it, and\n"
    "                               values then move within each batch only)\n"
    "  --threads N                  masking threads, one provider instance each (default:\n"
    "                               the CPUs this process may run on, at most 4); a\n"
    "                               provider whose result for a value depends on more\n"
    "                               than the value and the specification masks on one:\n"
    "                               EML sequence numbers, random methods and seeds, CCN\n"
    "                               PATTERN=4C2R, NID US area masking, swaps, lookups\n"
    "  --show-values                let provider messages on standard error show the\n"
    "                               values they are about (hidden as <value> by default)\n"
    "  --version                    print the version and exit\n"
    "  -h, --help                   print this help and exit\n"
    "\n"
    "Exit codes:\n"
    "  0  every row was masked (columns the specification does not name are copied);\n"
    "     a value the provider keeps as the specification asks (WHENINVALID=PRESERVE)\n"
    "     comes back as it came and is reported on standard error as kept; what the\n"
    "     provider records at start without failing (a COPY text cut) is told once\n"
    "  1  some cells or lines failed; each is reported on standard error with its line\n"
    "     and column and written as NULL, never in clear (the output is complete)\n"
    "  2  nothing or not all was written: the arguments, the specification, the input\n"
    "     or the output failed, memory ran out (the message names the line) or a\n"
    "     masking thread could not start\n"
    "  128 + the signal  stopped by a signal whose default action ends the process:\n"
    "     SIGHUP 129, SIGINT 130, SIGQUIT 131, SIGUSR1 138, SIGUSR2 140, SIGPIPE 141,\n"
    "     SIGALRM 142, SIGTERM 143, SIGXCPU 152 (the CPU time limit), SIGXFSZ 153\n"
    "     (the output passed the file size limit), SIGVTALRM, SIGPROF, SIGIO, SIGPWR,\n"
    "     SIGSTKFLT and the real-time signals (SIGKILL ends the process at once;\n"
    "     SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP and SIGSYS, which tell of\n"
    "     a fault, keep their default): the provider instances are ended (a lookup's\n"
    "     spill file has no name: it goes with the process, however it ends), with\n"
    "     -o the new file is removed and FILE left as\n"
    "     it was; one message, none for SIGPIPE (the reader of the output is gone);\n"
    "     a run still starting (a provider's start that does not return) ends at once.\n"
    "     A signal ignored at start stays ignored; one once the output is complete\n"
    "     and in place leaves the run's own code\n"
    "\n"
    "Environment:\n"
    "  KVZPTRC       trace on when it begins with 1, Y or y (off when unset here)\n"
    "  KVZPTRCL      the trace directory\n"
    "  KVZPTRCNAME   the trace file name\n"
    "  KVZPERRL      the directory of the message file KVZPErrMsgs_EN.xml (default:\n"
    "                the directory of the installed libraries)\n"
    "  KVZPLIBL      the provider library directory (default: that of the libraries)\n"
    "  KVZPCACHEL    the directory of the lookup provider's cache spill files\n"
    "  KVZPICU       code-page conversion off when empty or beginning with 0, N or n\n"
    "  KVZPICUDIR    the directory of the converter data packages\n"
    "  ODBCINI, ODBCSYSINI   the ODBC set-up that lookups through RDQLUW read\n"
    "  and any variable that a HASH seed or an affinity key names.\n";

// Exit code 2 is what every argument error gives. main returns this value directly.
int Usage(const char* why) {
  fprintf(stderr, "kvzp_mask: %s\n%s", why, kUsage);
  return 2;
}

// An option's value: "--name=value" or "--name value".
bool OptionValue(int argc, char** argv, int* i, const char* name, std::string* value, std::string* error) {
  // Returns false when the argument is not this option, so main tries the next one. It returns
  // true with *value set, or true with *error set when the value is missing. An empty value after
  // '=' ("--spec=") is still a value.
  const std::string a = argv[*i];
  const size_t n = strlen(name);
  if (a.compare(0, n, name) != 0) return false;
  if (a.size() > n && a[n] == '=') {
    *value = a.substr(n + 1);
    return true;
  }
  // An argument that only starts with the name is not this option. For example, "--spec-file"
  // tested against "--spec" has '-' at position 6 and a different length, so it is false.
  if (a.size() != n) return false;
  // With no argument left, true is returned with the error, so the caller reports usage rather
  // than an unknown option.
  if (*i + 1 >= argc) {
    *error = std::string("missing value after ") + name;
    return true;
  }
  *value = argv[++*i];
  return true;
}

// The whole file; false with the reason in errno.
bool ReadFile(const std::string& path, std::string* text) {
  // Reads the file in 64 KiB blocks until end of file, retrying reads interrupted by a signal.
  const int fd = kvzp_mask::OpenToRead(path);
  if (fd < 0) return false;
  text->clear();
  char block[65536];
  for (;;) {
    const ssize_t n = read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    // A count of 0 is end of file and gives true. A negative count is an error. errno is saved
    // across close, so the caller's strerror reports the read's failure and not close's.
    if (n <= 0) {
      const int e = errno;
      close(fd);
      errno = e;
      return n == 0;
    }
    text->append(block, static_cast<size_t>(n));
  }
}

// Standard output flushed and free of write errors; else a message and false.
bool Written() {
  // ferror also catches writes that failed before the flush. When errno is 0, EIO is reported
  // instead.
  if (fflush(stdout) == 0 && ferror(stdout) == 0) return true;
  const int e = errno;
  fprintf(stderr, "kvzp_mask: cannot write the output: %s\n", strerror(e != 0 ? e : EIO));
  return false;
}

}  // namespace

// Parses the arguments, checks that the output is not an input or the specification file, and
// reads the specification. It then starts the parser, the parameter generator and the provider
// framework in that order, runs the masking, and stops them in reverse order. A stop signal turns
// any exit code other than 0 or 1 into 128 plus the signal.
int main(int argc, char** argv) {
  // Before anything is opened: no file the run opens may take the number of
  // a closed standard descriptor.
  if (!kvzp_mask::HoldStandardDescriptors()) return 2;
  // Filled from the arguments. Run reads nothing else from them.
  Options opt;
  bool haveSpec = false, optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    std::string value, error;
    // Input names are anything after "--", a lone "-", an empty argument, or an argument without a
    // leading '-'. An empty name is kept as an input.
    if (optionsEnd || a == "-" || a.empty() || a[0] != '-') {
      opt.inputs.push_back(a);
    } else if (a == "--") {
      optionsEnd = true;
    } else if (a == "-h" || a == "--help") {
      // Help and --version end the run at once, before any later argument is checked.
      fputs(kHelp, stdout);
      return Written() ? 0 : 2;
    } else if (a == "--version") {
      printf("kvzp_mask %s\n", KVZP_MASK_VERSION);
      return Written() ? 0 : 2;
    } else if (a == "--show-values") {
      opt.showValues = true;
    } else if (OptionValue(argc, argv, &i, "--spec-file", &value, &error)) {
      if (!error.empty()) return Usage(error.c_str());
      opt.specFile = value;  // read once the output is known not to be it
      haveSpec = true;
    } else if (OptionValue(argc, argv, &i, "--spec", &value, &error)) {
      if (!error.empty()) return Usage(error.c_str());
      opt.spec = value;
      opt.specFile.clear();
      haveSpec = true;
    } else if (OptionValue(argc, argv, &i, "--batch", &value, &error)) {
      if (!error.empty()) return Usage(error.c_str());
      char* end = nullptr;
      // strtol must consume the whole value and give a number in range. For example, "10x", "" and
      // "0" are refused.
      long n = strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || n < 1 || n > 100000000)
        return Usage("--batch takes a row count from 1 to 100000000");
      opt.batchRows = static_cast<size_t>(n);
    } else if (OptionValue(argc, argv, &i, "--threads", &value, &error)) {
      if (!error.empty()) return Usage(error.c_str());
      char* end = nullptr;
      long n = strtol(value.c_str(), &end, 10);
      // The thread count must be from 1 to 64.
      if (value.empty() || *end != '\0' || n < 1 || n > 64) return Usage("--threads takes a count from 1 to 64");
      opt.threads = static_cast<size_t>(n);
    } else if (OptionValue(argc, argv, &i, "--delimiter", &value, &error) ||
               OptionValue(argc, argv, &i, "-d", &value, &error)) {
      if (!error.empty()) return Usage(error.c_str());
      // A quote, CR or LF is refused because they are the bytes the CSV reader treats as special
      // outside a field's data.
      if (value == "\\t" || value == "tab") value = "\t";
      if (value.size() != 1 || value[0] == '"' || value[0] == '\n' || value[0] == '\r')
        return Usage("--delimiter takes one character (not a quote or a line end; \\t or tab for a tab)");
      opt.delimiter = value[0];
    } else if (OptionValue(argc, argv, &i, "--output", &value, &error) ||
               OptionValue(argc, argv, &i, "-o", &value, &error)) {
      if (!error.empty()) return Usage(error.c_str());
      // "-" means standard output; the overlap check below skips it.
      opt.output = value;
    } else {
      return Usage(("unknown option " + a).c_str());
    }
  }
  if (!haveSpec) return Usage("no specification (--spec or --spec-file)");
  std::string same;
  // With no inputs named, standard input "-" is what is compared. On a match, same names the input
  // the output would overwrite.
  if (!opt.output.empty() && opt.output != "-" &&
      OutputIsInput(opt.output, opt.inputs.empty() ? std::vector<std::string>{"-"} : opt.inputs, opt.specFile, &same)) {
    fprintf(stderr, "kvzp_mask: the output %s is the input %s; nothing is read or written\n", opt.output.c_str(),
            same.c_str());
    return 2;
  }
  // errno still holds ReadFile's reason for the message.
  if (!opt.specFile.empty() && !ReadFile(opt.specFile, &opt.spec))
    return Usage(("cannot read " + opt.specFile + ": " + strerror(errno)).c_str());
  while (!opt.spec.empty() && isspace(static_cast<unsigned char>(opt.spec.back()))) opt.spec.pop_back();

  // An existing KVZPTRC, set to anything, is left as it is.
  if (getenv("KVZPTRC") == nullptr) setenv("KVZPTRC", "0", 1);  // unset means on
  // Signal handling is set up before any library is started.
  CatchStopSignals();
  // The parser's start must succeed before the parameter generator's. A failure of the second
  // stops the first before returning 2.
  int rc = Parser_Init();
  if (rc != 0) return Usage("Parser_Init failed");
  if ((rc = ParmGen_Init()) != 0) {
    Parser_Term();
    return Usage("ParmGen_Init failed");
  }
  // The ODBC driver manager and installer stay loaded once a lookup's data
  // source loads them (unloaded with it, they would orphan what they read).
  dlopen("libodbc.so.2", RTLD_NOW | RTLD_NODELETE);
  dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NODELETE);
  // The framework finds its message file and the providers where the suite
  // is installed (KVZPERRL and KVZPLIBL still override).
  kvzp_host::FrameworkDef fw;
  // Stays 2 when the framework's start fails, so Run is never called.
  int exitCode = 2;
  if ((rc = Provider_FrmwInit(fw.Def())) != 0) {
    PrintFrameworkMessage("Provider_FrmwInit", rc);
  } else {
    // Any exception Run throws becomes exit code 2. bad_alloc is caught first because it derives
    // from std::exception.
    try {
      exitCode = Run(opt);
    } catch (const std::bad_alloc&) {
      fprintf(stderr, "kvzp_mask: out of memory\n");
      exitCode = 2;
    } catch (const std::exception& e) {
      fprintf(stderr, "kvzp_mask: %s; the run stops\n", e.what());
      exitCode = 2;
    }
    // The framework is stopped only if it started, whether Run returned or threw.
    Provider_FrmwTerm();
  }
  // Stopped in the reverse order of their start.
  ParmGen_Term();
  Parser_Term();
  // Exit 0 or 1: the output is complete and in place, whatever came after.
  if (StopSignal() != 0 && exitCode != 0 && exitCode != 1) {
    // The reader of a closed pipe is gone: nothing to tell.
    if (StopSignal() != SIGPIPE) fprintf(stderr, "kvzp_mask: stopped by %s\n", StopSignalName(StopSignal()).c_str());
    // For example, SIGTERM (15) gives 143. This applies only when the run did not already end with
    // 0 or 1.
    return 128 + StopSignal();
  }
  // Otherwise the exit code is Run's, 2 for a start or exception failure, with no signal seen.
  return exitCode;
}
