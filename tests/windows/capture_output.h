#pragma once
// What the program writes to standard output, caught in a file: the bytes a
// redirected report really has.

#include <functional>
#include <string>

std::string captured_output(const std::function<void()> &write);
