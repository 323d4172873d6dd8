// Where a program's host says things: notes (what went wrong, what was done instead) on one
// stream, announcements (what a capture made, --stats) on the other, each line after the
// program's name.
#pragma once
#include <ostream>
#include <string>

namespace host {

class Messages {
 public:
  Messages(std::string program, std::ostream& out, std::ostream& notes)
      : program_(std::move(program)), out_(out), notes_(notes) {}

  // Starts a one-line note; the caller ends it with '\n'.
  std::ostream& note() { return notes_ << program_ << ": "; }
  void announce(const std::string& line) {
    out_ << program_ << ": " << line << '\n';
    out_.flush();
  }
  std::ostream& out() { return out_; }
  const std::string& program() const { return program_; }

 private:
  std::string program_;
  std::ostream& out_;
  std::ostream& notes_;
};

}  // namespace host
