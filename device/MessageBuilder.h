#pragma once

#include <sstream>
#include <string>

namespace Quastel {

// Composes the text of the driver's exceptions from labels, base manipulators and numbers.
//
// Every insertion goes through the one template and returns the builder, so a whole chain
// writes into the same stream: a base set by std::hex or std::dec holds for every later number
// of this builder. The stream takes the global locale when the builder is made, so numbers of
// four or more digits carry that locale's grouping.
class MessageBuilder {
 public:
  template <typename T>
  MessageBuilder& operator<<(const T& value) {
    stream << value;
    return *this;
  }

  // A copy of everything inserted so far; the builder keeps its text.
  std::string str() const { return stream.str(); }

 private:
  std::stringstream stream;
};

}  // namespace Quastel
