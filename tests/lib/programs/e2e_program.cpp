// The end-to-end build: opens the harness's page on the loopback address.
#include "lib/run.hpp"

int main() {
  vb::lib::StartupSeams seams;
  seams.start_page = "http://127.0.0.1:8080/";
  vb::lib::run(seams);
}
