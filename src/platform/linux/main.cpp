/*
 * Hands the arguments to run_shell and exits with its result.
 */
#include "platform/linux/shell.hpp"

int main(int argc, char** argv) { return hourloom::run_shell(argc, argv); }
