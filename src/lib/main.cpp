/*
 * Entry point: runs the start-up sequence with the default seams.
 */
#include "lib/run.hpp"

int main() {
  vb::lib::run();
}
