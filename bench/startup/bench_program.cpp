// The start-up bench's build: opens the bench's page on the loopback address.
#include "lib/run.hpp"

int main() {
  vb::lib::StartupSeams seams;
  seams.start_page = "http://127.0.0.1:18089/";
  vb::lib::run(seams);
}
