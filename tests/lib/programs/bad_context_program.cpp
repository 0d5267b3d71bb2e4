// Takes the context failure path: one compiled-in pattern that does not compile.
#include "lib/run.hpp"

int main() {
  vb::lib::StartupSeams seams;
  seams.loopback_grant_pattern = "http://127.0.0.1:99999/*";
  vb::lib::run(seams);
}
