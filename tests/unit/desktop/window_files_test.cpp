// lib\winpos and lib\zoom: their exact bytes, the reading rules and set_zoom.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/window_files.h"
#include "window_driver.h"

using namespace ltu;

namespace {

class WindowFiles : public WithOwnerWindow {
protected:
    void SetUp() override {
        WithOwnerWindow::SetUp();
        ASSERT_TRUE(CreateDirectoryW(L"lib", nullptr));
    }
};

bool same_rect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

TEST_F(WindowFiles, PlacementIsWrittenAsFourNumbers) {
    EXPECT_EQ(format_window_placement(RECT{120, 80, 1720, 980}), "120\n80\n1600\n900");
    EXPECT_EQ(format_window_placement(RECT{-1920, -8, 0, 1032}), "-1920\n-8\n1920\n1040");
}

TEST_F(WindowFiles, PlacementReadingRules) {
    const RECT screen{0, 0, 1920, 1080};
    struct {
        const char* text;
        bool accepted;
        RECT rect;
    } cases[] = {
        {"120\n80\n1600\n900", true, {120, 80, 1720, 980}},
        {" 100\t100\r\n900   600\n", true, {100, 100, 1000, 700}},  // any white space between
        {"100\n100\n899\n700", false, {}},                            // narrower than 900
        {"100\n100\n900\n599", false, {}},                            // lower than 600
        {"100\n100\n900", false, {}},                                 // height missing: 0
        {"x\n100\n1600\n900", false, {}},                             // reading stops at the first failure
        {"-32000\n-32000\n160\n28", false, {}},                       // saved while minimised
        {"1920\n0\n1600\n900", false, {}},                            // a monitor that is gone
        {"1919\n1079\n1600\n900", true, {1919, 1079, 3519, 1979}},    // one pixel on screen is enough
        {"2147483000\n0\n1600\n900", false, {}},                      // beyond any rectangle
        {"", false, {}},
    };
    for (const auto& c : cases) {
        std::optional<RECT> rect = parse_window_placement(c.text, screen);
        ASSERT_EQ(rect.has_value(), c.accepted) << c.text;
        if (rect) {
            EXPECT_TRUE(same_rect(*rect, c.rect)) << c.text;
        }
    }
}

// What the main window saves when it closes is what the next start reads back.
TEST_F(WindowFiles, PlacementSurvivesARestart) {
    RECT rect{};
    EXPECT_FALSE(read_window_placement(rect));  // no file: the default placement
    MoveWindow(owner_, 50, 40, 1000, 700, TRUE);
    save_window_placement(owner_);
    EXPECT_EQ(read_file("lib\\winpos"), "50\n40\n1000\n700");
    ASSERT_TRUE(read_window_placement(rect));
    EXPECT_TRUE(same_rect(rect, RECT{50, 40, 1050, 740}));

    // A window minimised to the taskbar saves a rectangle the next start rejects.
    ShowWindow(owner_, SW_MINIMIZE);
    pump_messages();
    save_window_placement(owner_);
    EXPECT_FALSE(read_window_placement(rect)) << read_file("lib\\winpos");
}

TEST_F(WindowFiles, ZoomIsWrittenInTheShortestForm) {
    for (auto [factor, text] : std::vector<std::pair<double, std::string>>{
             {1.0, "1"}, {1.25, "1.25"}, {0.3, "0.3"}, {1.1, "1.1"}, {4.0, "4"}, {1.0 / 3, "0.333333"}}) {
        EXPECT_EQ(format_zoom(factor), text);
    }
}

TEST_F(WindowFiles, ZoomReadingRules) {
    struct {
        const char* text;
        double factor;
    } cases[] = {
        {"1.25", 1.25}, {"  2\n", 2.0}, {"0.25", 0.25}, {"4", 4.0}, {"1.5 3", 1.5}, {"1.5xyz", 1.5},
        {"4.01", 1.0},  {"0.2", 1.0},   {"-1", 1.0},    {"abc", 1.0}, {"", 1.0},      {"nan", 1.0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(parse_zoom(c.text), c.factor) << c.text;
    EXPECT_DOUBLE_EQ(read_zoom(), 1.0);  // no file
    write_file("lib\\zoom", "1.5");
    EXPECT_DOUBLE_EQ(read_zoom(), 1.5);
}

TEST_F(WindowFiles, SetZoomClampsSavesAndHandsTheFactorOn) {
    std::vector<double> applied;
    set_zoom_handler([&](double factor) { applied.push_back(factor); });
    EXPECT_DOUBLE_EQ(set_zoom(1.25), 1.25);
    EXPECT_EQ(read_file("lib\\zoom"), "1.25");
    EXPECT_DOUBLE_EQ(set_zoom(9.0), 4.0);
    EXPECT_EQ(read_file("lib\\zoom"), "4");
    EXPECT_DOUBLE_EQ(set_zoom(0.1), 0.25);
    EXPECT_EQ(applied, (std::vector<double>{1.25, 4.0, 0.25}));
    set_zoom_handler(nullptr);

    // A factor the runtime reports on its own is saved as it is and read back as 1.0.
    save_zoom(5.0);
    EXPECT_EQ(read_file("lib\\zoom"), "5");
    EXPECT_DOUBLE_EQ(read_zoom(), 1.0);
}
