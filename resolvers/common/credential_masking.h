#pragma once

#include <string>

namespace kovra::resolvers {

// The text with the password of a "user:password@" authority replaced by
// "***", for log lines. Looks at the authority after "://" when the text has
// one; otherwise at the whole text when it holds no path separator, which is
// how a URI's authority arrives as a single component.
std::string maskPassword(const std::string& text);

}  // namespace kovra::resolvers
