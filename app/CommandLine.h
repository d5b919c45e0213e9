#pragma once

#include <optional>

// Answers --help and --version: they need neither a display nor the running
// copy of the program, so they are handled before either is reached.
namespace CommandLine {

// The exit status when the command line asked only for the usage or the
// version (printed to standard output); nothing when the program should start.
std::optional<int> answerWithoutStarting(int argc, char** argv);

} // namespace CommandLine
