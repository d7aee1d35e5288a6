// A Texture gives its GPU object back exactly once, whatever moves it.
#include <gtest/gtest.h>

#include <vector>

#include "platform/texture.h"

namespace plume {
namespace {

// Hands out ids 1, 2, … in upload order and records every id given back, so the test can check
// which texture was freed and when.
class CountingUploader final : public TextureUploader {
public:
    Result<Texture> upload(const RgbaImage& image, const TextureOptions&) override {
        return Texture(this, ++last_, image.width, image.height);
    }
    std::vector<std::uintptr_t> released;

private:
    void release(std::uintptr_t id) override { released.push_back(id); }
    std::uintptr_t last_ = 0;
};

TEST(Texture, ReleasesOnceThroughMovesAndReplacement) {
    CountingUploader uploader;
    {
        Texture a = uploader.upload(RgbaImage(2, 3), {}).value();
        EXPECT_EQ(a.width(), 2u);
        Texture b = std::move(a);
        // The moved-from `a` holds nothing, so destroying it at the end of the scope must not
        // release id 1 a second time.
        EXPECT_FALSE(a);
        EXPECT_TRUE(b);
        b = uploader.upload(RgbaImage(1, 1), {}).value();  // replacing frees the first
        EXPECT_EQ(uploader.released, (std::vector<std::uintptr_t>{1}));
    }
    // Leaving the scope releases `b`'s id 2, and the empty `a` adds nothing, so each id appears
    // exactly once.
    EXPECT_EQ(uploader.released, (std::vector<std::uintptr_t>{1, 2}));
}

}  // namespace
}  // namespace plume
