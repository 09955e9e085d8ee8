#pragma once
// application/x-www-form-urlencoded bodies.
#include <map>
#include <string>
#include <string_view>

namespace quizdor::server {

// Decodes "a=1&b=x+y%21" into {a: "1", b: "x y!"}. The first occurrence of a name
// wins. Throws ApiError (400) on a broken percent escape.
std::map<std::string, std::string> DecodeForm(std::string_view body);

}  // namespace quizdor::server
