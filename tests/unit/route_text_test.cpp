/*
 * Checks how the first request parameter that is not valid UTF-8 is found, among the names a route
 * reads or among the whole query.
 */
#include <gtest/gtest.h>

#include "webconsole/route_text.h"

using namespace ltu;

TEST(RouteText, TheFirstNamedValueThatIsNotTextIsNamed) {
    // "\xc3" starts a two-byte character that never ends, and "\xed\xa0\x80" encodes a surrogate,
    // which UTF-8 forbids.
    const RequestQuery query = {{"a", "ok"}, {"b", "\xff"}, {"c", "岚途"}, {"c", "\xc3"}, {"d", "\xed\xa0\x80"}};
    struct Case { TextParams wanted; std::optional<std::string> refused; };
    const Case cases[] = {
        {{{"a", "c"}}, std::nullopt},           // the second "c" is never read
        {{{"a", "missing"}}, std::nullopt},
        {{{"c", "d", "b"}}, "d"},               // in the order the route names them
        {{{"b"}}, "b"},
        {{{}, true}, "b"},                      // every value, in the query's order
        {{{}, false}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(first_non_text_param(query, c.wanted), c.refused);

    const RequestQuery bad_name = {{"ok", "1"}, {"n\xfe", "1"}};
    // Names are checked as well when the whole query is wanted.
    EXPECT_EQ(first_non_text_param(bad_name, {{}, true}), "n\xfe");
    EXPECT_EQ(first_non_text_param(bad_name, {{"ok"}}), std::nullopt);
    EXPECT_EQ(non_text_param_message("tunnel_name"), "参数 tunnel_name 不是有效的UTF-8文本");
}
