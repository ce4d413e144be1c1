// Checked writes to standard output and standard error. Everything the program
// prints goes through here: a write that fails (a closed pipe, a full disk)
// ends the process silently with status 101, the way a failed console write
// ends a run rather than being reported on a console that is gone.
#pragma once
#include <string_view>

namespace brevant::report {

// Thrown by a failed console write and caught by the entry, so that the
// destructors of everything still alive (temporary files) run on the way out.
// Not derived from std::exception so that no `catch (const std::exception&)`
// on the way swallows it.
struct ConsoleWriteFailure {
  const char* what;  // "failed printing to stdout" or "failed printing to stderr"
};

// Buffered; the buffer is flushed when full, before anything goes to standard
// error (so that the two streams interleave as written), and by flush_stdout.
void write_stdout(std::string_view text);

// Unbuffered: standard output is flushed first, then the text is written.
void write_stderr(std::string_view text);

// Writes out whatever standard output still holds; the entry calls it last.
void flush_stdout();

// The process exit status after a console write failure.
inline constexpr int kConsoleFailureStatus = 101;

}  // namespace brevant::report
