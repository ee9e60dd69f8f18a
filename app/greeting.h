// The console greeting that lists the controls.
#pragma once

#include <iostream>

// Writes the greeting, flushing every line.
void printGreeting(std::ostream& out = std::cout);
