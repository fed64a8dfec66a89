/*
 * Times loading, stepping and raycasting a scene of 10,000 kinematic crates and prints the
 * results, with no expectation of its own on them.
 */
#include <chrono>
#include "tests/platform/physics/PhysicsFixtures.h"
namespace {
using physfix::PhysicsTest;
TEST_F(PhysicsTest, Scratch) {
  std::string objects = physfix::kFloor;
  objects += R"(,{"name": "Haystack", "children": [)";
  for (int i = 0; i < 10000; ++i) {
    // Integer remainder and quotient lay out a 100 by 100 grid: i = 1234 gives x = 20.4, z = 7.2.
    float x = (i % 100) * 0.6f, z = (i / 100) * 0.6f;
    objects += (i ? "," : "") + physfix::Crate("P" + std::to_string(i), x, 1, z, R"(, "isKinematic": true)");
  }
  objects += "]}";
  auto t0 = std::chrono::steady_clock::now();
  Load(objects);
  auto t1 = std::chrono::steady_clock::now();
  // Timed apart from the loop below, so one-time costs of the first step stay out of that figure.
  Steps(1);
  auto t2 = std::chrono::steady_clock::now();
  for (int i = 0; i < 2000; ++i) world.engine().Physics()->Step(0.02f);
  auto t3 = std::chrono::steady_clock::now();
  physics::RaycastHit hit;
  // Each ray points down at crate Pi in the z = 0 row.
  for (int i = 0; i < 100; ++i) { world.engine().Frame(0.001); Cast({0.6f*i, 5, 0}, {0, -1, 0}, hit); }
  auto t4 = std::chrono::steady_clock::now();
  auto us = [](auto a, auto b) { return std::chrono::duration<double, std::micro>(b - a).count(); };
  printf("load %.0f us, first step %.0f us, step %.1f us, frame+ray %.1f us pairs %zu\n", us(t0,t1), us(t1,t2), us(t2,t3)/100, us(t3,t4)/100, Stats().broadphasePairs);
}
}
