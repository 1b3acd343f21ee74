// Where the window goes: beside the tray icon on each side of the screen, at
// the cursor, with the fallback size, on a screen too small for it, and how
// the result is rounded and saturated.
#include "gui/placement/placement.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace tavro::gui {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr std::int32_t I32_MIN = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t I32_MAX = std::numeric_limits<std::int32_t>::max();

// The window's outer size, used unless a case passes its own.
const Point WINDOW{440, 540};

// Icon mode: the pointer is the icon's centre, and the icon rectangle is passed as well.
PlacementInput beside_icon(Rect work, Rect icon, std::optional<Point> outer = WINDOW, double scale = 1)
{
    return {centre_of(icon), icon, work, scale, outer};
}

// Point mode: there is no icon rectangle, so only the cursor and the work area decide.
PlacementInput at_cursor(Rect work, Point cursor, std::optional<Point> outer = WINDOW, double scale = 1)
{
    return {cursor, std::nullopt, work, scale, outer};
}

// One named case. The loop below prints the name with each failure, since it sets no SCOPED_TRACE.
struct PlaceCase {
    std::string name;
    PlacementInput input;
    Position expected;
};

// With margin 8 the cases work out as follows. For an icon on a bottom taskbar, the centre x 1712
// less half of 440 gives 1492, which is clamped to 1920 - 440 - 8 = 1472, and y is 1040 - 540 - 8
// = 492. For an icon on the right, x is its left edge less the width and margin: 1870 - 440 - 8 =
// 1422. At scale 1.5 the fallback size is 660 x 810, so x is 1440 - 330 = 1110 and y is 1560 - 810
// - 8 = 742. With no room, the lower bound 100 + 8 wins.
const PlaceCase PLACE_CASES[] = {
    // Rectangle mode: the icon's side, a margin off the icon, clamped.
    {"taskbar at the bottom", beside_icon({0, 0, 1920, 1040}, {1700, 1048, 24, 24}), {1472, 492}},
    {"taskbar on the right", beside_icon({0, 0, 1880, 1080}, {1870, 500, 24, 24}), {1422, 242}},
    {"taskbar on the right, icon low", beside_icon({0, 0, 1880, 1080}, {1890, 1040, 24, 24}), {1432, 532}},
    {"taskbar on the left", beside_icon({48, 0, 1872, 1080}, {12, 500, 24, 24}), {56, 242}},
    {"icon at the top inside the work area", beside_icon({0, 0, 1920, 1080}, {1000, 0, 24, 24}), {792, 32}},
    {"icon rectangle of size 0", beside_icon({0, 0, 1920, 1040}, {1000, 1060, 0, 0}), {780, 492}},
    // Point mode: against the nearest edge's margin, centred along it.
    {"cursor above the taskbar", at_cursor({0, 0, 1920, 1040}, {960, 1000}), {740, 492}},
    {"cursor near the right edge", at_cursor({0, 0, 1920, 1080}, {1900, 400}), {1472, 130}},
    {"cursor near the left edge", at_cursor({0, 0, 1920, 1080}, {5, 500}), {8, 230}},
    {"tie of top and bottom: top", at_cursor({0, 0, 1920, 1040}, {960, 520}), {740, 8}},
    {"tie of bottom and left: bottom", at_cursor({0, 0, 1000, 1000}, {100, 900}), {8, 452}},
    {"tie of left and right: left", at_cursor({0, 0, 1000, 2000}, {500, 1000}), {8, 730}},
    {"monitor left of the primary", at_cursor({-1920, 0, 1920, 1040}, {-960, 1000}), {-1180, 492}},
    // Size: 440 x 540 times the scale factor when the window reports none.
    {"outer size 0 x 0 at scale 1.5",
     at_cursor({0, 0, 2880, 1560}, {1440, 1500}, Point{0, 0}, 1.5),
     {1110, 742}},
    {"outer width 0 at scale 1.5",
     at_cursor({0, 0, 2880, 1560}, {1440, 1500}, Point{0, 540}, 1.5),
     {1110, 742}},
    {"outer size unknown at scale 1.5",
     at_cursor({0, 0, 2880, 1560}, {1440, 1500}, std::nullopt, 1.5),
     {1110, 742}},
    {"outer size taken unscaled",
     at_cursor({0, 0, 3840, 2080}, {1920, 2000}, Point{880, 1080}, 2),
     {1480, 992}},
    {"window larger than the work area", at_cursor({100, 50, 400, 300}, {300, 200}), {108, 58}},
    // Rounding and saturation of the result.
    {"half pixel rounds up", at_cursor({0, 0, 1920, 1080}, {320.5, 10}), {101, 8}},
    {"negative half pixel rounds down", at_cursor({-1000, 0, 2000, 1080}, {119.5, 10}), {-101, 8}},
    {"cursor not a number", at_cursor({0, 0, 1920, 1040}, {NaN, NaN}), {0, 492}},
    {"cursor x not a number", at_cursor({0, 0, 1920, 1040}, {NaN, 10}), {0, 8}},
    {"work area beyond +2^31",
     at_cursor({3e9, 3e9, 1920, 1040}, {3e9 + 960, 3e9 + 1000}),
     {I32_MAX, I32_MAX}},
    {"work area beyond -2^31",
     at_cursor({-3e9, -3e9, 1920, 1040}, {-3e9 + 960, -3e9 + 1000}),
     {I32_MIN, I32_MIN}},
};

TEST(Placement, PlacesTheWindow)
{
    for (const auto& c : PLACE_CASES) {
        // Every case runs even after one fails, and each failure is tagged with its case's name.
        const Position p = place(c.input);
        EXPECT_EQ(p.x, c.expected.x) << c.name;
        EXPECT_EQ(p.y, c.expected.y) << c.name;
    }
}

struct EdgeCase {
    std::string name;
    Rect area;
    Point point;
    Edge expected;
};

TEST(Placement, NearestEdge)
{
    const Rect screen{0, 0, 1920, 1040};
    // Ties go to top, then bottom, then left, then right, as the tie cases show. With x not a
    // number, the bottom edge is chosen, as it is with both; with only y not a number, y 1000
    // still gives bottom and x 1900 gives right. An infinite distance still picks its own side.
    const EdgeCase cases[] = {
        {"below the area", screen, {1712, 1060}, Edge::bottom},
        {"right of the area", screen, {1930, 500}, Edge::right},
        {"left of the area", screen, {-1, 500}, Edge::left},
        {"above the area", screen, {500, -3}, Edge::top},
        {"centre of a square: all four equal", {0, 0, 1040, 1040}, {520, 520}, Edge::top},
        {"not a number", screen, {NaN, NaN}, Edge::bottom},
        {"x not a number", screen, {NaN, 1000}, Edge::bottom},
        {"y not a number", screen, {1900, NaN}, Edge::right},
        {"infinitely far below", screen, {500, INF}, Edge::bottom},
        {"infinitely far above", screen, {500, -INF}, Edge::top},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nearest_edge(c.area, c.point), c.expected) << c.name;
}

TEST(Placement, ClampOrMin)
{
    const struct {
        double value, lower, upper, expected;
    } cases[] = {
        {5, 0, 10, 5},   {-1, 0, 10, 0},   {11, 0, 10, 10},  {0, 0, 0, 0},     {5, 10, 0, 10},
        {-5, 10, 0, 10}, {-INF, 0, 10, 0}, {INF, 0, 10, 10}, {NaN, 10, 0, 10}, // no room: the lower bound
                                                                               // even for no number
    };
    for (const auto& c : cases)
        EXPECT_EQ(clamp_or_min(c.value, c.lower, c.upper), c.expected)
            << c.value << " in " << c.lower << ".." << c.upper;
    // When there is room, a NaN value passes through unchanged rather than being clamped.
    EXPECT_TRUE(std::isnan(clamp_or_min(NaN, 0, 10)));
}

TEST(Placement, RoundsHalvesAwayFromZeroAndSaturates)
{
    // Halves round away from zero, NaN gives 0, and anything beyond the int32 range saturates. For
    // example, 2147483646.5 rounds to 2147483647, the maximum, and -2147483648.5 goes to the
    // minimum.
    const struct {
        double value;
        std::int32_t expected;
    } cases[] = {
        {100.5, 101},
        {-100.5, -101},
        {100.49, 100},
        {0.5, 1},
        {-0.5, -1},
        {-0.4, 0},
        {NaN, 0},
        {2147483646.5, I32_MAX},
        {2147483647.0, I32_MAX},
        {2147483647.5, I32_MAX},
        {-2147483647.5, I32_MIN},
        {-2147483648.0, I32_MIN},
        {-2147483648.5, I32_MIN},
        {1e300, I32_MAX},
        {-1e300, I32_MIN},
        {INF, I32_MAX},
        {-INF, I32_MIN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(round_to_i32(c.value), c.expected) << c.value;
}

} // namespace
} // namespace tavro::gui
