// Placeholder until the detector table lands.
#include "valdrin/core/sanitize.hpp"
