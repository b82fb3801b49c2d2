#pragma once

#include <stdexcept>

namespace base {

// A computation that cannot go on (a zero frequency, a grid that cannot be
// formed or would not fit in memory). what() is one line for the user.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace base
