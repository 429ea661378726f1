/*
 * Checks that JSON text sent to a route is accepted when it is one valid value within the byte and
 * depth limits, and that an error text comes with a refusal.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "webconsole/route_json.h"

using namespace ltu;

TEST(RouteJson, AnyValueWithinTheBoundsIsAcceptedAndNothingElse) {
    // Opens and closes the given number of arrays, so 2 gives "[[]]", two levels deep.
    auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    struct Case { std::string text; size_t max_bytes; bool accepted; };
    const Case cases[] = {
        {"{}", 64, true},
        {" 123 ", 64, true},
        {R"("x")", 64, true},
        {"null", 64, true},
        {nested(route_json_depth_limit), 1024, true},
        {nested(route_json_depth_limit + 1), 1024, false},
        // Brackets inside strings are text, not nesting.
        {"[\"" + std::string(200, '[') + "\\\"[\"]", 1024, true},
        {std::string(65, ' ') + "1", 64, false},
        {"abc", 64, false},
        {"{} {}", 64, false},
        {"\"\xff\"", 64, false},
    };
    for (const Case& c : cases) {
        nlohmann::json value;
        std::string error;
        EXPECT_EQ(parse_route_json(c.text, c.max_bytes, value, error), c.accepted) << c.text.substr(0, 80);
        // The error must be empty exactly when the text was accepted, so a refusal without a
        // reason fails too.
        EXPECT_EQ(error.empty(), c.accepted) << c.text.substr(0, 80);
    }
}
