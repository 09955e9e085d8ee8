#include "net/sse_parser.h"

#include <gtest/gtest.h>

namespace quizdor::net {
namespace {

std::vector<SseEvent> ParseWhole(std::string_view stream, std::size_t piece) {
    SseParser parser;
    std::vector<SseEvent> events;
    for (std::size_t i = 0; i < stream.size(); i += piece) {
        EXPECT_TRUE(parser.Feed(stream.substr(i, piece), events));
    }
    return events;
}

TEST(SseParser, SplitsEventsWhateverTheChunking) {
    // What quizdor-server sends, plus the field forms other servers use.
    const std::string stream =
        ": opening comment\n"
        "event: put\nid: 7\ndata: {\"path\":\"/\",\"data\":1}\n\n"
        "event: keep-alive\ndata: null\n\n"
        "data: first line\r\ndata:second line\r\ndata\r\n\r\n"  // CRLF, no space, empty field
        "event: patch\rdata: {}\r\r"                            // lone CRs
        "event: ignored-without-data\nid: 9\n\n"
        "retry: 100\nfoo: bar\ndata: x\n\n";
    for (std::size_t piece : {stream.size(), std::size_t{1}, std::size_t{2}, std::size_t{7}}) {
        SCOPED_TRACE(piece);
        auto events = ParseWhole(stream, piece);
        ASSERT_EQ(events.size(), 5u);
        EXPECT_EQ(events[0].type, "put");
        EXPECT_EQ(events[0].id, "7");
        EXPECT_EQ(events[0].data, R"({"path":"/","data":1})");
        EXPECT_EQ(events[1].type, "keep-alive");
        EXPECT_EQ(events[1].data, "null");
        EXPECT_FALSE(events[1].id.has_value());
        EXPECT_EQ(events[2].type, "message");
        EXPECT_EQ(events[2].data, "first line\nsecond line\n");
        EXPECT_EQ(events[3].type, "patch");
        EXPECT_EQ(events[3].data, "{}");
        EXPECT_EQ(events[4].type, "message");
        EXPECT_EQ(events[4].data, "x");
    }
}

TEST(SseParser, CountsCommentsAndHoldsBackAnUnfinishedEvent) {
    SseParser parser;
    std::vector<SseEvent> events;
    EXPECT_TRUE(parser.Feed(":ping\n\n:ping\n", events));
    EXPECT_EQ(parser.comments(), 2u);
    EXPECT_TRUE(parser.Feed("event: put\ndata: {}\n", events));
    EXPECT_TRUE(events.empty()) << "an event ends only at a blank line";
    EXPECT_TRUE(parser.Feed("\n", events));
    EXPECT_EQ(events.size(), 1u);
}

TEST(SseParser, RefusesAnEventOverItsBound) {
    SseParser parser(64);
    std::vector<SseEvent> events;
    EXPECT_TRUE(parser.Feed("data: " + std::string(40, 'a') + "\n", events));
    EXPECT_FALSE(parser.Feed("data: " + std::string(40, 'b') + "\n", events));
    EXPECT_FALSE(parser.Feed("\n", events)) << "a spent parser stays spent";
    EXPECT_TRUE(events.empty());

    SseParser endless(64);
    EXPECT_FALSE(endless.Feed(std::string(100, 'z'), events)) << "one line without an end";
}

}  // namespace
}  // namespace quizdor::net
