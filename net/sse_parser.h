#pragma once
// Server-Sent Events: splits an event stream into events as bytes arrive, in any
// chunking. Lines end in LF, CRLF or CR; "event", "data" (repeated lines join with
// a line break), "id" and comments (":...") are understood, other fields ignored.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quizdor::net {

struct SseEvent {
    std::string type = "message";  // the "event" field, or the default type
    std::string data;
    std::optional<std::string> id;  // the "id" field of this event, when it had one
};

class SseParser {
  public:
    explicit SseParser(std::size_t maxEventBytes = 1u << 20) : maxEventBytes_(maxEventBytes) {}

    // Appends the events completed by `chunk` to `out`. False (and the parser is
    // spent) once an unfinished line or event outgrows the bound.
    bool Feed(std::string_view chunk, std::vector<SseEvent>& out);
    // Comment lines seen so far; a server may send them as keep-alives.
    std::size_t comments() const { return comments_; }

  private:
    void Line(std::string_view text, std::vector<SseEvent>& out);

    std::size_t maxEventBytes_;
    std::string partial_;
    bool afterCr_ = false;
    bool failed_ = false;
    std::string type_;
    std::string data_;
    bool hasData_ = false;
    std::optional<std::string> id_;
    std::size_t comments_ = 0;
};

}  // namespace quizdor::net
