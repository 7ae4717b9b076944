/*
 * Checks is_libevent_oversize_page against five outputs. Only a 413 whose header block declares
 * text/html counts. A plain-text 413, a 200, "text/html" appearing only after the blank line, and
 * kOversizedBodyAnswer itself must all be rejected, so the replacement can never match its own
 * output.
 */
#include "relay/oversized_body_answer.hpp"

#include <gtest/gtest.h>

namespace quib::relay_service {
namespace {

TEST(OversizedBodyAnswer, TellsLibeventsPageFromOurOwnAnswers) {
    struct Case {
        const char* name;
        std::string output;
        bool replaced;
    };
    const Case cases[] = {
        {"libevent's page", "HTTP/1.1 413 Payload Too Large\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n<HTML>",
         true},
        {"our own 413", "HTTP/1.1 413 Payload Too Large\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nbody too large",
         false},
        {"a 200", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{}", false},
        {"html only in the body", "HTTP/1.1 413 X\r\nContent-Type: text/plain\r\n\r\nContent-Type: text/html", false},
        {"our answer itself", std::string(kOversizedBodyAnswer), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_libevent_oversize_page(c.output), c.replaced) << c.name;
    }
}

}  // namespace
}  // namespace quib::relay_service
