// The form decoder: any body decodes or is refused with a 400, and encoding fields and
// decoding them gives the fields back.

#include "server/api_error.h"
#include "server/form.h"
#include "tests/fuzz/fuzz_support.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace {
std::string Encode(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out += {'%', hex[c >> 4], hex[c & 15]};
        }
    }
    return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = quizdor::fuzz::AsText(data, size);
    try {
        (void)quizdor::server::DecodeForm(text);
    } catch (const quizdor::server::ApiError& e) {
        if (e.httpStatus() != 400) quizdor::fuzz::Fail("a bad form is not a 400");
    }
    // The same bytes as fields: name=value pairs cut at NUL and 0x01.
    std::map<std::string, std::string> fields;
    std::string body;
    for (std::size_t start = 0; start <= text.size();) {
        auto end = text.find('\0', start);
        if (end == std::string_view::npos) end = text.size();
        auto pair = text.substr(start, end - start);
        auto cut = pair.find('\1');
        std::string name(pair.substr(0, cut));
        std::string value(cut == std::string_view::npos ? std::string_view{}
                                                        : pair.substr(cut + 1));
        if (!name.empty() && fields.emplace(name, value).second) {
            if (!body.empty()) body += '&';
            body += Encode(name) + "=" + Encode(value);
        }
        start = end + 1;
    }
    try {
        if (quizdor::server::DecodeForm(body) != fields)
            quizdor::fuzz::Fail("encoded fields changed");
    } catch (const quizdor::server::ApiError&) {
        // Control characters may be refused; well-formed printable text never is.
        const bool control = std::any_of(text.begin(), text.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
        });
        if (!control) quizdor::fuzz::Fail("a well-formed form was refused");
    }
    return 0;
}
