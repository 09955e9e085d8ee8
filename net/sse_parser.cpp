#include "net/sse_parser.h"

namespace quizdor::net {

bool SseParser::Feed(std::string_view chunk, std::vector<SseEvent>& out) {
    if (failed_) return false;
    for (char c : chunk) {
        // A CR ends the line; an LF right after it belongs to the same line end.
        if (afterCr_) {
            afterCr_ = false;
            if (c == '\n') continue;
        }
        if (c == '\r' || c == '\n') {
            afterCr_ = c == '\r';
            Line(partial_, out);
            partial_.clear();
            continue;
        }
        partial_.push_back(c);
        if (partial_.size() + data_.size() > maxEventBytes_) {
            failed_ = true;
            return false;
        }
    }
    return true;
}

void SseParser::Line(std::string_view text, std::vector<SseEvent>& out) {
    if (text.empty()) {
        if (hasData_) {
            SseEvent event;
            event.type = type_.empty() ? "message" : type_;
            event.data = std::move(data_);
            event.id = id_;
            out.push_back(std::move(event));
        }
        type_.clear();
        data_.clear();
        hasData_ = false;
        id_.reset();
        return;
    }
    if (text.front() == ':') {
        ++comments_;
        return;
    }
    auto colon = text.find(':');
    std::string_view field = text.substr(0, colon);
    std::string_view value;
    if (colon != std::string_view::npos) {
        value = text.substr(colon + 1);
        if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    }
    if (field == "event") {
        type_ = value;
    } else if (field == "data") {
        if (hasData_) data_.push_back('\n');
        data_ += value;
        hasData_ = true;
    } else if (field == "id") {
        if (value.find('\0') == std::string_view::npos) id_ = std::string(value);
    }
}

}  // namespace quizdor::net
