// The files a command reads and writes, and how it names them in messages.
// An empty path stands for standard input or output where a command says
// so (IN and -o OUT); the messages tell what to check.
#pragma once

#include <iosfwd>
#include <string>

namespace domainctl {

// "'PATH'", as messages name a file.
std::string quoted(const std::string& path);
// quoted(path), or "the standard input" / "the standard output" for "".
std::string inputName(const std::string& path);
std::string outputName(const std::string& path);

// "domainctl: cannot read NAME" and what to check; returns 1. `name` as
// the functions above give it.
int cannotRead(std::ostream& err, const std::string& name);
// The same for writing.
int cannotWrite(std::ostream& err, const std::string& name);

// IN exactly as written: the file, or standard input for "".
bool readInput(const std::string& path, std::string& bytes);

// IN as the library reads a configuration file (text mode): the file, or
// standard input for "".
bool readInputAsLibrary(const std::string& path, std::string& text);

// Writes `bytes` to the file `path`, replacing it, or to `out` for "".
// False when not all of it was written.
bool writeOutput(const std::string& path, const std::string& bytes, std::ostream& out);

// Writes a new file readable by its owner alone, refusing to replace one:
// an existing key may be the only copy a deployment has. False, with a
// message, when it exists or cannot be written.
bool writeSecretFile(const std::string& path, const std::string& bytes, std::ostream& err);

}  // namespace domainctl
