// The program's entry: everything happens in run, which never returns.

#include "lib/startup.hpp"

int main() { qv::run(); }
