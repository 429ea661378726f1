/*
 * Checks the console's text byte for byte: the two-line prompt, the help pages, the random notice,
 * the offer to bind an email, and the reading of typed lines. The page tests put service answers
 * in place with page(), call a page function through run(), which hands back what it printed, and
 * read the requested addresses from fetched(). The prompt and the offer depend on the global
 * user_info and user_temp_key, so a test sets these before the call. Typed input is simulated by
 * lending std::cin another buffer, which has to be taken back before that buffer is destroyed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <sstream>
#include <vector>

#include "console/prompt.h"
#include "core/base/state.h"
#include "core/base/text.h"
#include "console_pages.h"

using namespace ltu;

namespace {

#include "console_pages.h"
// Expected text of the built-in box. Tabs and colour codes take part in the comparison, so a
// change to the printed box, even in its spacing, has to be made here too.
const std::string common_help =
    "\t\t\t\t╭────────────────────常用命令───────────────────╮\n"
    "\t\t\t\t│\x1b[31m 命令\x1b[0m\t\t\x1b[32m命令说明\x1b[0m\x1b[0m\t\t\t│\n"
    "\t\t\t\t│\x1b[31m web\x1b[0m\t\t\x1b[32m开启图形化\x1b[0m\t\t\t│\n"
    "\t\t\t\t│\x1b[31m lan\x1b[0m\t\t\x1b[32m创建局域网\x1b[0m\t\t\t│\n"
    "\t\t\t\t│\x1b[31m port\x1b[0m\t\t\x1b[32m修改穿透端口\x1b[0m\t\t\t│\n"
    "\t\t\t\t│\x1b[31m start\x1b[0m\t\t\x1b[32m开始内网穿透\x1b[0m\t\t\t│\n"
    "\t\t\t\t│\x1b[31m stop\x1b[0m\t\t\x1b[32m停止内网穿透\x1b[0m\t\t\t│\n"
    "\t\t\t\t│\x1b[31m node\x1b[0m\t\t\x1b[32m更换其他节点\x1b[0m\t\t\t│\n"
    "\t\t\t\t│\x1b[31m list\x1b[0m\t\t\x1b[32m获取更多节点\x1b[0m\t\t\t│\n"
    "\t\t\t\t│\x1b[31m ltupro\x1b[0m\t\x1b[32m高速穿透模式[创建个人节点]\x1b[0m\t│\n"
    "\t\t\t\t│\x1b[31m tunnel\x1b[0m\t\x1b[32m修改隧道配置\x1b[0m\t\t\t│\n"
    "\t\t\t\t│\x1b[31m config\x1b[0m\t\x1b[32m查看详细信息\x1b[0m\t\t\t│\n"
    "\t\t\t\t│\x1b[31m update\x1b[0m\t\x1b[32m检查并更新程序\x1b[0m\t\t\t│\n"
    "\t\t\t\t│\x1b[31m helpall\x1b[0m\t\x1b[32m查看详细命令详细\x1b[0m\t\t│\n"
    "\t\t\t\t╰───────────────────────────────────────────────╯\n";

// Builds the expected second box. The dkgw row belongs to the full help and is left out of the
// short one. The additions go in just above the bottom border and must bring their own line break,
// or the border would join their last row.
std::string extra_box(bool dkgw, const std::string& additions) {
    return std::string("\t\t\t\t╭────────────────────附属命令───────────────────╮\n"
                       "\t\t\t\t│\x1b[31m cls\x1b[0m\t\t\x1b[32m清屏\x1b[0m\t\t\t\t│\n"
                       "\t\t\t\t│\x1b[31m wyzz\x1b[0m\t\t\x1b[32m我要赞助[赞助添加余额]\x1b[0m\t\t│\n") +
           (dkgw ? "\t\t\t\t│\x1b[31m dkgw\x1b[0m\t\t\x1b[32m打开官网\x1b[0m\t\t\t│\n" : "") +
           "\t\t\t\t│\x1b[31m exit\x1b[0m\t\t\x1b[32m退出程序\x1b[0m\t\t\t│\n"
           "\t\t\t\t│\x1b[31m qq\x1b[0m\t\t\x1b[32m加入QQ交流群\x1b[0m\t\t\t│\n"
           "\t\t\t\t│\x1b[31m jc\x1b[0m\t\t\x1b[32m查看最新教程视频\x1b[0m\t\t│\n" +
           additions +
           "\t\t\t\t╰───────────────────────────────────────────────╯\n";
}

}  // namespace

TEST(Prompt, TwoLinesWithTheUsersNameAndTheContext) {
    user_info.users_name = "小明";
    testing::internal::CaptureStdout();
    print_prompt("请输入隧道名");
    // The second form takes the name as an argument, so user_info plays no part in it, and an
    // empty context still prints its brackets.
    print_prompt_as("登入系统", "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\x1b[36m┌──(\x1b[31m小明㉿岚途\x1b[36m) - [\x1b[37m请输入隧道名\x1b[36m]\n\x1b[36m└─\x1b[31m$\x1b[0m"
              "\x1b[36m┌──(\x1b[31m登入系统㉿岚途\x1b[36m) - [\x1b[37m\x1b[36m]\n\x1b[36m└─\x1b[31m$\x1b[0m");
}

TEST(Prompt, BoxPartsAndTheFailureRow) {
    EXPECT_EQ(box_top("节点列表"), "\t\t\t\t╭────────────────────节点列表───────────────────╮");
    EXPECT_EQ(box_row("x"), "\t\t\t\t│x│");
    EXPECT_EQ(box_failure_row, "\t\t\t\t│\x1b[31m\t\t获取失败，请稍后重试\x1b[0m\t\t│");
}

TEST_F(ConsolePages, BuiltInHelpWhenTheServiceHasNone) {
    EXPECT_EQ(run(show_help), common_help + extra_box(false, ""));
    // The order matters: the page that could replace the help is asked for first, and the extra
    // rows are asked for once it turns out to be missing.
    EXPECT_EQ(fetched(), "https://svc.example/service/Notice/hint.php?action=help_list_all_no\n"
                         "https://svc.example/service/Notice/hint.php?action=help_list_add\n");
    std::string all = run(show_help_all);
    EXPECT_EQ(all.find("\t\t\t\t╭────────────────────全部命令───────────────────╮\n"), 0u);
    EXPECT_NE(all.find("\t\t\t\t│\x1b[31m start2\x1b[0m\t\x1b[32m开始内网穿透[隐藏启动]\x1b[0m\t\t│\n"), std::string::npos);
    EXPECT_NE(all.find("\t\t\t\t│\x1b[31m email\x1b[0m\t\t\x1b[32m绑定电子邮箱[有几率解除限速]\x1b[0m\t│\n"), std::string::npos);
    // Comparing from the second box's heading to the end of the output also proves that nothing is
    // printed after that box.
    EXPECT_EQ(all.substr(all.find("\t\t\t\t╭────────────────────附属命令")), extra_box(true, ""));
}

TEST_F(ConsolePages, ServicePagesReplaceTheBoxesAndExtraRowsGoInsideThem) {
    // The row arrives with CR LF and is expected with a bare line feed, so the line end is
    // normalised before the row enters the box.
    page("Notice_hint_php_action_help_list_add", "\t\t\t\t│ 额外 │\r\n");
    std::string out = run(show_help);
    EXPECT_EQ(out, common_help + extra_box(false, "\t\t\t\t│ 额外 │\n"));

    // A page from the service takes the place of both boxes, and its two closing line breaks come
    // out as one. The extra rows set above are still available but are not requested, as the log
    // shows.
    page("Notice_hint_php_action_help_list_all_no", "服务端帮助\n\n");
    // Clears the addresses logged by the first run, so that the comparison below sees those of the
    // second run alone.
    std::remove("urls.log");
    EXPECT_EQ(run(show_help), "服务端帮助\n");
    EXPECT_EQ(fetched(), "https://svc.example/service/Notice/hint.php?action=help_list_all_no\n");

    // An HTML answer does not count as a help page, so the built-in box is expected at the very
    // start.
    page("Notice_hint_php_action_help_list_all", "<html>error</html>");
    EXPECT_EQ(run(show_help_all).find("\t\t\t\t╭────────────────────全部命令"), 0u);
}

TEST_F(ConsolePages, RandomNoticeIsOneOfFiftyAndTheSameWithinASecond) {
    // Fifty different texts let the printed notice reveal which number was fetched.
    for (int i = 1; i <= 50; ++i) page("Notice_nzdm_php_action_" + std::to_string(i), "公告" + std::to_string(i));
    // The generator is seeded with the time in whole seconds at every call, so the number is the
    // one that the second of the call gives: whatever the machine's speed, it is the draw of one of
    // the seconds that the call spanned, and two calls in one second draw the same.
    auto draw_of = [](std::time_t second) {
        std::srand(static_cast<unsigned>(second));
        // The remainder is 0 to 49, and adding 1 makes it 1 to 50, so a remainder of 16 asks for
        // notice 17.
        return std::rand() % 50 + 1;
    };
    for (int call = 0; call < 3; ++call) {
        DeleteFileW(L"urls.log");
        const std::time_t began = std::time(nullptr);
        const std::string shown = run(show_random_notice);
        const std::time_t ended = std::time(nullptr);

        const std::string one = fetched().substr(0, fetched().find('\n'));
        ASSERT_EQ(one.rfind("https://svc.example/service/Notice/nzdm.php?action=", 0), 0u) << one;
        // The address holds its first equals sign right after "action", so "action=17" leaves
        // "17".
        const std::string number = one.substr(one.find('=') + 1);
        // An assertion that stops the test is needed here, because the next lines read the first
        // character and std::stoi throws on empty text.
        ASSERT_FALSE(number.empty());
        ASSERT_NE(number[0], '0') << one;  // decimal without leading zeros
        const int n = std::stoi(number);
        EXPECT_GE(n, 1);
        EXPECT_LE(n, 50);
        bool drawn_in_a_second_of_the_call = false;
        // Both ends are included. A call that began in second 100 and ended in 101 may have been
        // seeded with either.
        for (std::time_t second = began; second <= ended; ++second) {
            drawn_in_a_second_of_the_call = drawn_in_a_second_of_the_call || draw_of(second) == n;
        }
        EXPECT_TRUE(drawn_in_a_second_of_the_call) << n;
        EXPECT_EQ(shown, "公告" + std::to_string(n) + "\n");
    }
}

TEST_F(ConsolePages, EmailOfferOnlyWithoutAnAddressAndOnlyForAPlainYes) {
    user_info.users_email = "a@b.cn";
    EXPECT_EQ(run(prompt_email_binding), "");
    user_info.users_email = users_email_unknown;  // no login yet
    EXPECT_EQ(run(prompt_email_binding), "");

    // Empty, or the starting text that a login keeps when the service names no address.
    user_temp_key = "k";
    user_info.users_name = "小明";
    // The answer is compared exactly: a trailing space or a capital letter makes it a refusal,
    // just like "no".
    for (const char* answer : {"yes \n", "Yes\n", "no\n"}) {
        // The "no" round starts from the placeholder address and the two others from an empty one,
        // so both forms of a missing address are seen to bring up the offer.
        user_info.users_email = answer[0] == 'n' ? users_email_unknown : "";
        std::istringstream typed(answer);
        std::streambuf* saved = std::cin.rdbuf(typed.rdbuf());
        std::string out = run(prompt_email_binding);
        // The buffer belongs to this round's stream, so std::cin must let go of it before the
        // round ends.
        std::cin.rdbuf(saved);
        EXPECT_EQ(out, "\x1b[31m检测到你没有绑定邮箱，绑定邮箱可以有几率解除限速\x1b[0m\n"
                       "\x1b[31m输入[yes]进行邮箱绑定 输入[no]取消绑定\x1b[0m\n"
                       "\x1b[36m┌──(\x1b[31m小明㉿岚途\x1b[36m) - [\x1b[37m请输入yes或no\x1b[36m]\n"
                       "\x1b[36m└─\x1b[31m$\x1b[0m\x1b[31m已取消邮箱绑定\x1b[0m\n")
            << answer;
    }

    page("Notice_hint_php_action_email_binding", "请绑定邮箱");
    // Input that ends without an answer is not a refusal: the prompt is printed, but the cancel
    // message is not.
    std::istringstream nothing("");
    std::streambuf* saved = std::cin.rdbuf(nothing.rdbuf());
    std::string out = run(prompt_email_binding);
    std::cin.rdbuf(saved);
    std::cin.clear();
    EXPECT_EQ(out, "请绑定邮箱\n\x1b[36m┌──(\x1b[31m小明㉿岚途\x1b[36m) - [\x1b[37m请输入yes或no\x1b[36m]\n"
                   "\x1b[36m└─\x1b[31m$\x1b[0m");
    // The key is global, and left set it would make later tests start as if signed in.
    user_temp_key.clear();
}

TEST(ConsoleRead, RedirectedInputLineByLineWithALimitAndAnEnd) {
    const std::string huge(console_line_limit + 1000, 'x');
    std::istringstream typed("start\r\n\n" + huge + "\nnext\nlast without end");
    std::streambuf* saved = std::cin.rdbuf(typed.rdbuf());
    std::vector<std::optional<std::string>> lines;
    // Seven reads for five lines: the last two check that the end of input is reported again when
    // asked again.
    for (int i = 0; i < 7; ++i) lines.push_back(console_read_line());
    std::cin.rdbuf(saved);
    EXPECT_EQ(lines[0], "start");
    // An empty line is a value of its own, distinct from the nullopt that marks the end.
    EXPECT_EQ(lines[1], "");
    // A line over the limit keeps its start; the rest of it does not spill into the next line.
    EXPECT_EQ(lines[2], huge.substr(0, console_line_limit));
    EXPECT_EQ(lines[3], "next");
    EXPECT_EQ(lines[4], "last without end");
    EXPECT_EQ(lines[5], std::nullopt);
    EXPECT_EQ(lines[6], std::nullopt);
}

TEST(ConsoleRead, TypedTextForTheServiceMustBeUtf8) {
    testing::internal::CaptureStdout();
    EXPECT_TRUE(accept_typed_text("隧道 mc"));
    // The byte 0xff cannot occur in UTF-8. The output holds a single refusal, so the accepted text
    // above printed nothing.
    EXPECT_FALSE(accept_typed_text("mc\xff"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), typed_text_refusal + "\n");
}
