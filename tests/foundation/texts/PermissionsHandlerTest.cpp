/*
 * Checks how camera and photo library permission states become a yes or no. The tests program the
 * shared Permissions object with a status and the answer a prompt would give, run the check
 * through one helper and then compare the result and the number of prompts. Only an undetermined
 * status may prompt; an answer must arrive after the call has returned, on the main queue.
 */
#include "foundation/utilities/PermissionsHandler.h"

#include "platform/dispatch/Queue.h"
#include "platform/media/Permissions.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace orvanta {
namespace {

using platform::media::AuthorizationStatus;
using platform::media::Permissions;

class PermissionsHandlerTest : public testing::ManualClockTest {
protected:
    void SetUp() override {
        ManualClockTest::SetUp();
        Permissions::shared().reset();
    }
    void TearDown() override {
        Permissions::shared().reset();
        ManualClockTest::TearDown();
    }

    // Runs check and waits for its answer; records whether it came on the main queue.
    std::optional<bool> answer(void (*check)(std::function<void(bool)>)) {
        // Empty until the callback runs, which keeps "no answer yet" apart from a refusal.
        std::optional<bool> granted;
        bool onMain = false;
        check([&](bool value) {
            onMain = platform::dispatch::Queue::main().isCurrent();
            granted = value;
        });
        // A callback run inside check would already have set granted here.
        EXPECT_FALSE(granted.has_value()) << "answered inside the call";
        // The callback writes to locals of this function, so the function waits for it before
        // returning.
        EXPECT_TRUE(runUntil([&] { return granted.has_value(); }));
        EXPECT_TRUE(onMain);
        return granted;
    }
};

TEST_F(PermissionsHandlerTest, Camera) {
    struct Case {
        AuthorizationStatus status;
        bool promptAnswer;
        bool expected;
        int prompts;
    };
    // Where the status is already decided, the prompt answer is the opposite of the expected
    // result. For denied with a prompt answer of true, a needless prompt would show up both as a
    // wrong result and as a count of 1.
    const std::vector<Case> cases = {
        {AuthorizationStatus::authorized, false, true, 0},
        {AuthorizationStatus::notDetermined, true, true, 1},
        {AuthorizationStatus::notDetermined, false, false, 1},
        {AuthorizationStatus::denied, true, false, 0},
        {AuthorizationStatus::restricted, true, false, 0},
    };
    for (const auto& c : cases) {
        auto& permissions = Permissions::shared();
        // Clears the prompt count too, so every row counts from zero.
        permissions.reset();
        permissions.setCameraStatus(c.status);
        permissions.setCameraPromptAnswer(c.promptAnswer);
        EXPECT_EQ(answer(&PermissionsHandler::checkCameraPermission), c.expected);
        EXPECT_EQ(permissions.cameraPromptCount(), c.prompts);
    }
}

TEST_F(PermissionsHandlerTest, PhotoLibrary) {
    struct Case {
        AuthorizationStatus status;
        AuthorizationStatus promptAnswer;
        bool expected;
        int prompts;
    };
    // The photo prompt answers with a status instead of a bool, and just authorized grants access:
    // both denied and restricted after a prompt give false.
    const std::vector<Case> cases = {
        {AuthorizationStatus::authorized, AuthorizationStatus::denied, true, 0},
        {AuthorizationStatus::notDetermined, AuthorizationStatus::authorized, true, 1},
        {AuthorizationStatus::notDetermined, AuthorizationStatus::denied, false, 1},
        {AuthorizationStatus::notDetermined, AuthorizationStatus::restricted, false, 1},
        {AuthorizationStatus::denied, AuthorizationStatus::authorized, false, 0},
        {AuthorizationStatus::restricted, AuthorizationStatus::authorized, false, 0},
    };
    for (const auto& c : cases) {
        auto& permissions = Permissions::shared();
        permissions.reset();
        permissions.setPhotoLibraryStatus(c.status);
        permissions.setPhotoLibraryPromptAnswer(c.promptAnswer);
        EXPECT_EQ(answer(&PermissionsHandler::checkPhotosPermission), c.expected);
        EXPECT_EQ(permissions.photoLibraryPromptCount(), c.prompts);
    }
}

}  // namespace
}  // namespace orvanta
