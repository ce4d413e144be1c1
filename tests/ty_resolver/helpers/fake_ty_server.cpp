// A scripted stand-in for `ty server`, for the transport tests. Usage:
//   fake_ty_server SCRIPT LOG
// SCRIPT holds one command per line:
//   recv          read one framed message from stdin; append its header and body and "\n" to LOG
//   send TEXT     write TEXT to stdout, with \r \n \\ and \xHH escapes decoded
//   msg JSON      write JSON as one framed message
//   sleep MS      pause
//   exit CODE     end now
//   hang          wait until killed
//   tee-rest      from here on a child process that outlives this one appends everything
//                 written to stdin to LOG (so a message written right before a kill is still
//                 seen); the script goes on, without further recv
// Every LOG write goes straight to the file, so nothing is lost when the server is killed.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

int log_fd = -1;

void write_all(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n <= 0) std::_Exit(3);
    done += static_cast<size_t>(n);
  }
}

bool read_byte(char& c) { return read(0, &c, 1) == 1; }

void recv_one() {
  std::string header;
  char c;
  while (!(header.size() >= 4 && header.compare(header.size() - 4, 4, "\r\n\r\n") == 0)) {
    if (!read_byte(c)) std::_Exit(4);
    header.push_back(c);
  }
  size_t at = header.find("Content-Length: ");
  size_t length = at == std::string::npos ? 0 : std::stoul(header.substr(at + 16));
  std::string body(length, '\0');
  size_t got = 0;
  while (got < length) {
    ssize_t n = read(0, body.data() + got, length - got);
    if (n <= 0) std::_Exit(4);
    got += static_cast<size_t>(n);
  }
  write_all(log_fd, header + body + "\n");
}

std::string unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out.push_back(text[i]);
      continue;
    }
    char next = text[++i];
    if (next == 'r')
      out.push_back('\r');
    else if (next == 'n')
      out.push_back('\n');
    else if (next == 'x' && i + 2 < text.size()) {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else
      out.push_back(next);
  }
  return out;
}

void tee_rest() {
  if (fork() == 0) {
    close(1);
    char buffer[4096];
    ssize_t n;
    while ((n = read(0, buffer, sizeof buffer)) > 0) write_all(log_fd, std::string(buffer, static_cast<size_t>(n)));
    std::_Exit(0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  log_fd = open(argv[2], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (log_fd < 0) return 2;
  std::ifstream script(argv[1]);
  std::string line;
  while (std::getline(script, line)) {
    const size_t space = line.find(' ');
    const std::string command = line.substr(0, space);
    const std::string argument = space == std::string::npos ? "" : line.substr(space + 1);
    if (command == "recv") {
      recv_one();
    } else if (command == "send") {
      write_all(1, unescape(argument));
    } else if (command == "msg") {
      write_all(1, "Content-Length: " + std::to_string(argument.size()) + "\r\n\r\n" + argument);
    } else if (command == "sleep") {
      usleep(static_cast<useconds_t>(std::stoi(argument)) * 1000);
    } else if (command == "exit") {
      return std::stoi(argument);
    } else if (command == "hang") {
      for (;;) pause();
    } else if (command == "tee-rest") {
      tee_rest();
    }
  }
  return 0;
}
