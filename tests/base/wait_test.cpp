// The tests' one way to wait: its deadline follows PLUME_TEST_TIME_SCALE, it returns
// as soon as the state holds, and a wait that gives up says what it saw last.
#include "support/wait.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace plume {
namespace {

// Sets PLUME_TEST_TIME_SCALE for one scope and puts back what was there.
class ScaleSetting {
public:
    explicit ScaleSetting(const char* value) {
        if (const char* old = std::getenv("PLUME_TEST_TIME_SCALE")) before_ = old;
        if (value) {
            setenv("PLUME_TEST_TIME_SCALE", value, 1);
        } else {
            unsetenv("PLUME_TEST_TIME_SCALE");
        }
    }
    ~ScaleSetting() {
        if (before_) {
            setenv("PLUME_TEST_TIME_SCALE", before_->c_str(), 1);
        } else {
            unsetenv("PLUME_TEST_TIME_SCALE");
        }
    }
    ScaleSetting(const ScaleSetting&) = delete;
    ScaleSetting& operator=(const ScaleSetting&) = delete;

private:
    std::optional<std::string> before_;
};

TEST(Wait, TheDeadlineFollowsTheTimeScaleWhenItIsAPositiveNumber) {
    struct Case {
        const char* value;
        double scale;
    };
    for (const Case c : {Case{nullptr, 1.0}, Case{"", 1.0}, Case{"2", 2.0}, Case{"0.5", 0.5}, Case{"3.5", 3.5},
                         Case{"0", 1.0}, Case{"-2", 1.0}, Case{"fast", 1.0}, Case{"2x", 1.0}, Case{"nan", 1.0}}) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        ScaleSetting setting(c.value);
        // A sanitizer build is slower by a factor of its own, whatever the setting.
        const double scale = c.scale * testing::kBuildSlowness;
        EXPECT_DOUBLE_EQ(testing::time_scale(), scale);
        EXPECT_EQ(testing::wait_deadline(), std::chrono::milliseconds(std::int64_t(60000 * scale)));
        EXPECT_EQ(testing::scaled(std::chrono::milliseconds(200)), std::chrono::milliseconds(std::int64_t(200 * scale)));
    }
}

TEST(Wait, ReturnsOnceTheStateHolds) {
    int looks = 0;
    const testing::Waited waited = testing::wait_for("the third look", [&] { return ++looks == 3; });
    EXPECT_TRUE(waited);
    EXPECT_EQ(looks, 3);
    EXPECT_EQ(waited.message(), "");
}

TEST(Wait, AWaitThatGivesUpSaysWhatItWaitedForAndSawLast) {
    int looks = 0;
    const testing::Waited waited = testing::wait_for(
        "the door to open",
        [&](std::string& seen) {
            seen = "closed at look " + std::to_string(++looks);
            return false;
        },
        {std::chrono::milliseconds(30), std::chrono::milliseconds(5)});
    EXPECT_FALSE(waited);
    EXPECT_GE(looks, 2);
    const std::string& message = waited.message();
    EXPECT_NE(message.find("waiting for the door to open"), std::string::npos) << message;
    EXPECT_NE(message.find("last seen: closed at look " + std::to_string(looks)), std::string::npos) << message;
}

}  // namespace
}  // namespace plume
