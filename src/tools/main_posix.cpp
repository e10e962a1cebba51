/*
 * Hands the arguments after argv[0] to run_cli and returns its result.
 */
#include <string>
#include <vector>

#include "cli_options.hpp"

int main(int argc, char** argv) { return hourloom::cli::run_cli(std::vector<std::string>(argv + 1, argv + argc)); }
