// The shipped program: no argument and no environment variable of its own is read.
#include "shell/run.hpp"

int main() { ll::shell::run(); }
