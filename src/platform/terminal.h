#pragma once

#include <cstdio>

// Whether `stream` is a terminal (someone typing or reading), rather than a pipe or a file.
bool isTerminal(std::FILE *stream);
