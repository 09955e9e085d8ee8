// One problem the linter found, reported as "FILE:LINE: severity: message".
#pragma once

#include <ostream>
#include <string>

namespace quizdor::lint {

enum class Severity { error, warning };

struct Fault {
    std::string file;  // path as shown to the user
    int line = 0;      // 1-based; 0 for a problem with the whole file
    Severity severity = Severity::error;
    std::string kind;  // short stable tag ("cedilla", "spelling", ...) for summaries and tests
    std::string message;
};

inline std::ostream& operator<<(std::ostream& out, const Fault& fault) {
    out << fault.file;
    if (fault.line > 0) out << ':' << fault.line;
    out << ": " << (fault.severity == Severity::error ? "error" : "warning") << ": "
        << fault.message << " [" << fault.kind << ']';
    return out;
}

}  // namespace quizdor::lint
