// The first-person controller: nothing moves without the front end's input (headless keeps a
// script's aim), look turns the body and pitches the camera from wherever the view points, pitch
// stays within its limit, walking follows the view's heading, stops at the walk area's edge and
// at a blocker, and a time scale of 0 freezes it.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "platform/engine/Engine.h"
#include "platform/render/FirstPersonController.h"

namespace {

using render::FirstPersonController;

class FirstPersonControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FirstPersonController::ResetStatics();
    body = world.CreateObject("Player");
    eye = world.CreateObject("Eye", body);
    eye->SetLocalPosition({0, 1.6f, 0});
    eye->AddComponent<engine::Camera>();
    controller = body->AddComponent<FirstPersonController>();
  }
  void TearDown() override { FirstPersonController::ResetStatics(); }
  void Frame(double dt = 0.1) { world.Frame(dt); }
  void YawPitch(float& yaw, float& pitch) {
    FirstPersonController::YawPitchOf(eye->Forward(), yaw, pitch);
  }

  engine::Engine world;
  engine::SceneObject* body = nullptr;
  engine::SceneObject* eye = nullptr;
  FirstPersonController* controller = nullptr;
};

TEST_F(FirstPersonControllerTest, WithoutTheFrontEndNothingMovesAndAScriptsAimIsKept) {
  auto& in = FirstPersonController::Input();
  in.lookX = 100;
  in.moveForward = 1;
  eye->SetRotation(engine::Quat::Euler(10, 45, 0));  // aimed by a script
  Frame();
  float yaw = 0, pitch = 0;
  YawPitch(yaw, pitch);
  EXPECT_NEAR(yaw, 45, 1e-3);
  EXPECT_NEAR(pitch, 10, 1e-3);
  EXPECT_EQ(body->Position(), (engine::Vec3{0, 0, 0}));
}

TEST_F(FirstPersonControllerTest, LookStartsFromTheCurrentAimAndClampsPitch) {
  auto& in = FirstPersonController::Input();
  in.enabled = true;
  eye->SetRotation(engine::Quat::Euler(0, 90, 0));
  in.lookX = 20;  // 0.15 degrees per pixel
  in.lookY = 10;
  Frame();
  float yaw = 0, pitch = 0;
  YawPitch(yaw, pitch);
  EXPECT_NEAR(yaw, 93, 1e-3);
  EXPECT_NEAR(pitch, 1.5, 1e-3);
  float bodyYaw = 0, bodyPitch = 0;
  FirstPersonController::YawPitchOf(body->Forward(), bodyYaw, bodyPitch);
  EXPECT_NEAR(bodyYaw, 93, 1e-3);  // the body turns, only the eye pitches
  EXPECT_NEAR(bodyPitch, 0, 1e-3);
  EXPECT_EQ(in.lookX, 0.0f);  // consumed
  in.lookY = 10000;
  Frame();
  YawPitch(yaw, pitch);
  EXPECT_NEAR(pitch, controller->pitchLimit, 1e-2);
}

TEST_F(FirstPersonControllerTest, WalksAlongTheViewHeadingWithinItsArea) {
  auto& in = FirstPersonController::Input();
  in.enabled = true;
  eye->SetRotation(engine::Quat::Euler(30, 90, 0));  // facing +X, looking down
  in.moveForward = 1;
  Frame(0.5);
  EXPECT_NEAR(body->Position().x, controller->moveSpeed * 0.5f, 1e-4);
  EXPECT_NEAR(body->Position().z, 0, 1e-4);
  EXPECT_NEAR(body->Position().y, 0, 1e-6);  // stays on the ground plane
  controller->boundsMin = {-2, 0, -2};
  controller->boundsMax = {2, 0, 2};
  for (int i = 0; i < 20; ++i) Frame(0.5);
  EXPECT_NEAR(body->Position().x, 2 - controller->radius, 1e-4);
  in.moveForward = 0;
  in.moveRight = 1;  // right of +X is -Z
  Frame(0.2);
  EXPECT_NEAR(body->Position().z, -controller->moveSpeed * 0.2f, 1e-4);
}

TEST_F(FirstPersonControllerTest, BlockerStopsTheWalkAtTheBodyRadius) {
  auto& in = FirstPersonController::Input();
  in.enabled = true;
  // A wall across +Z at z = 1.
  FirstPersonController::SetBlockerQuery([](const engine::Vec3& origin, const engine::Vec3& dir,
                                            float maxDistance) -> std::optional<float> {
    if (dir.z <= 0) return std::nullopt;
    float d = (1 - origin.z) / dir.z;
    return d >= 0 && d <= maxDistance ? std::optional<float>(d) : std::nullopt;
  });
  in.moveForward = 1;
  in.moveRight = 1;  // diagonally: slides along the wall
  for (int i = 0; i < 10; ++i) Frame(0.1);
  EXPECT_NEAR(body->Position().z, 1 - controller->radius, 1e-4);
  EXPECT_GT(body->Position().x, 1.0f);
}

TEST_F(FirstPersonControllerTest, TimeScaleZeroFreezesWalkAndLook) {
  auto& in = FirstPersonController::Input();
  in.enabled = true;
  world.SetTimeScale(0);
  in.moveForward = 1;
  in.lookX = 50;
  Frame();
  float yaw = 0, pitch = 0;
  YawPitch(yaw, pitch);
  EXPECT_NEAR(yaw, 0, 1e-4);
  EXPECT_EQ(body->Position(), (engine::Vec3{0, 0, 0}));
}

}  // namespace
