// The program entry of valdrin: start-up does everything.
// Tested by tests/gui/smoke_test.sh.
#include "app/lib.hpp"

int main() {
  valdrin::app::run();
}
