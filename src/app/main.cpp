// The program's entry: everything happens in run, which never returns.

#include "app/startup.hpp"

int main() { qv::run(); }
