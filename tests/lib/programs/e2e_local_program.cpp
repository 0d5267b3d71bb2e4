// The end-to-end build that opens the local page itself as its start page.
#include "lib/run.hpp"

int main() {
  vb::lib::StartupSeams seams;
  seams.start_page = "trama://localhost/";
  vb::lib::run(seams);
}
