// The component lifecycle: hook order on scene load and on late activation, parent changes,
// destruction and handles.
#include "tests/platform/engine/Recorder.h"

namespace enginetest {
namespace {

using ::testing::ElementsAre;

// Drives component hooks through small JSON scenes and checks what the Recorder components left in
// a shared journal as "id:hook" entries. A test loads a scene, runs frames or changes objects,
// then compares the journal, clearing it first where only the next step should count. Most tests
// use the tree below and pick objects by index: the engine's list follows the text depth first, so
// A is 0, B 1, C 2, Off 3 and D 4. Adding or moving an object in the text shifts these indexes.
const char* kTree = R"({
  "objects": [
    { "name": "A", "components": [ {"type": "Recorder", "id": "a1"}, {"type": "Recorder", "id": "a2"} ],
      "children": [
        { "name": "B", "components": [ {"type": "Recorder", "id": "b"} ],
          "children": [ { "name": "C", "components": [ {"type": "Recorder", "id": "c"} ] } ] },
        { "name": "Off", "active": false, "components": [ {"type": "Recorder", "id": "off"} ] }
      ] },
    { "name": "D", "components": [ {"type": "Recorder", "id": "d"} ] }
  ]
})";

TEST_F(EngineTest, SceneLoadRunsCreatesInFileOrderThenFirstFramesThenFrames) {
  ASSERT_TRUE(Load(kTree));
  // Creation happens inside the load, before any frame has run. "off" is absent because its object
  // starts inactive.
  EXPECT_THAT(Journal(), ElementsAre("a1:create", "a2:create", "b:create", "c:create", "d:create"));
  Journal().clear();
  Frames(1);
  // All first-frame hooks come before the first ordinary frame hook, so a frame hook can count on
  // every component created by the load having started.
  EXPECT_THAT(Journal(), ElementsAre("a1:first", "a2:first", "b:first", "c:first", "d:first",
                                     "a1:frame", "a2:frame", "b:frame", "c:frame", "d:frame"));
}

TEST_F(EngineTest, InactiveObjectIsCreatedAtActivationAndStartsNextFrame) {
  ASSERT_TRUE(Load(kTree));
  // Two frames take the active components past their first frame, so any later "first" entry can
  // only come from the newly activated object.
  Frames(2);
  Journal().clear();
  engine::SceneObject* off = e.Objects()[3];
  ASSERT_EQ(off->Name(), "Off");
  off->SetActive(true);
  // The create hook runs inside SetActive itself: no frame has passed since the journal was
  // cleared.
  EXPECT_THAT(Journal(), ElementsAre("off:create"));
  Journal().clear();
  Frames(1);
  // The other components write a frame entry here too. Filtering those out leaves the one-time
  // hooks.
  auto j = Without(":frame");
  EXPECT_THAT(j, ElementsAre("off:first"));
  // Deactivate and reactivate: no second create or first-frame.
  off->SetActive(false);
  off->SetActive(true);
  Journal().clear();
  Frames(1);
  EXPECT_THAT(Without(":frame"), ElementsAre());
}

TEST_F(EngineTest, ChildOfInactiveParentWaitsForTheParent) {
  ASSERT_TRUE(Load(R"({"objects": [ {"name": "P", "active": false,
      "children": [ {"name": "K", "components": [ {"type": "Recorder", "id": "k"} ]} ] } ]})"));
  Frames(2);
  // K is active in its own right, but it counts as inactive while its parent is, so not even its
  // create hook has run.
  EXPECT_TRUE(Journal().empty());
  e.Objects()[0]->SetActive(true);
  EXPECT_THAT(Journal(), ElementsAre("k:create"));
}

TEST_F(EngineTest, ParentChangeReachesTheObjectAndAllDescendants) {
  ASSERT_TRUE(Load(kTree));
  Frames(1);
  Journal().clear();
  engine::SceneObject* b = e.Objects()[1];
  engine::SceneObject* d = e.Objects()[4];
  ASSERT_EQ(b->Name(), "B");
  b->SetParent(d);
  // The moved object hears of the change before its descendant. C is told although its direct
  // parent is still B; the new parent D is not.
  EXPECT_THAT(Journal(), ElementsAre("b:parent", "c:parent"));
  EXPECT_EQ(b->Parent(), d);
  EXPECT_EQ(b->Path(), "/D/B");
}

TEST_F(EngineTest, ReparentKeepsWorldPoseOrLocalValues) {
  ASSERT_TRUE(Load(R"({"objects": [
      {"name": "Holder", "position": [1, 2, 3], "rotation": [0, 90, 0], "scale": [2, 2, 2]},
      {"name": "Item", "position": [4, 0, 0], "scale": [1, 1, 1]} ]})"));
  engine::SceneObject* holder = e.Objects()[0];
  engine::SceneObject* item = e.Objects()[1];
  item->SetParent(holder, true);
  // The world position stays at (4, 0, 0) although the holder is moved, turned and scaled, so the
  // local position must have been recomputed.
  EXPECT_NEAR(item->Position().x, 4, 1e-4);
  EXPECT_NEAR(item->Position().y, 0, 1e-4);
  EXPECT_NEAR(item->Position().z, 0, 1e-4);
  EXPECT_NEAR(item->LossyScale().x, 1, 1e-5);
  // The holder doubles sizes, so a world scale of 1 needs a local scale of 1 / 2 = 0.5.
  EXPECT_NEAR(item->LocalScale().x, 0.5, 1e-5);
  // Moving the holder moves the item with it.
  holder->SetPosition({1, 3, 3});
  // The holder rose from y = 2 to y = 3, and the item rises by the same 1, from 0 to 1.
  EXPECT_NEAR(item->Position().y, 1, 1e-4);
  // Back to the root keeps the world pose.
  item->SetParent(nullptr, true);
  EXPECT_NEAR(item->Position().y, 1, 1e-4);
  // With no parent scale left to undo, the local scale goes from 0.5 back to the world value of 1.
  EXPECT_NEAR(item->LocalScale().x, 1, 1e-5);
  // Without keeping the world, the local values stay.
  item->SetLocalPosition({0, 0, 0});
  item->SetParent(holder, false);
  // A local position of zero puts the item exactly on the holder, now at (1, 3, 3).
  EXPECT_NEAR(item->Position().x, 1, 1e-4);
  EXPECT_NEAR(item->Position().y, 3, 1e-4);
}

TEST_F(EngineTest, ReparentUnderOwnDescendantIsRefused) {
  ASSERT_TRUE(Load(kTree));
  engine::SceneObject* a = e.Objects()[0];
  engine::SceneObject* c = e.Objects()[2];
  a->SetParent(c);
  // C lies below A through B, so accepting the move would close a loop in the tree. A stays a
  // root.
  EXPECT_EQ(a->Parent(), nullptr);
}

TEST_F(EngineTest, DestroyIsDeferredAndHandlesReadAbsentAfterwards) {
  ASSERT_TRUE(Load(kTree));
  Frames(1);
  engine::SceneObject* b = e.Objects()[1];
  engine::Ref<engine::SceneObject> bRef = b->Handle();
  // This handle watches a component on B's child, which is never passed to Destroy, to show that
  // destruction reaches down the tree.
  engine::Ref<Recorder> cRef = e.Objects()[2]->GetComponent<Recorder>()->HandleAs<Recorder>();
  Journal().clear();
  e.Destroy(b);
  EXPECT_TRUE(bRef);  // still there until the end of the frame
  Frames(1);
  EXPECT_FALSE(bRef);
  EXPECT_FALSE(cRef);
  // b and c got no frame hook after the call, only their destroy.
  auto j = Journal();
  EXPECT_EQ(std::count(j.begin(), j.end(), "b:frame"), 0);
  EXPECT_EQ(std::count(j.begin(), j.end(), "c:frame"), 0);
  EXPECT_EQ(std::count(j.begin(), j.end(), "b:destroy"), 1);
  EXPECT_EQ(std::count(j.begin(), j.end(), "c:destroy"), 1);
  EXPECT_EQ(e.FindActiveObject("C"), nullptr);
  // A had two children, B and Off; only Off remains.
  EXPECT_EQ(e.Objects()[0]->ChildCount(), 1u);
}

TEST_F(EngineTest, DestroyedComponentLeavesItsObject) {
  ASSERT_TRUE(Load(kTree));
  Frames(1);
  engine::SceneObject* a = e.Objects()[0];
  // A carries two recorders, and the lookup returns the first in file order, a1.
  Recorder* a1 = a->GetComponent<Recorder>();
  engine::Ref<Recorder> ref = a1->HandleAs<Recorder>();
  e.Destroy(a1);
  EXPECT_EQ(a->GetComponent<Recorder>()->id, "a2");  // a destroyed component is not found
  Frames(1);
  EXPECT_FALSE(ref);
  // The lookup skips the component right after the call, but the count is checked only after a
  // frame, when the removal has been carried out.
  EXPECT_EQ(a->Components().size(), 1u);
}

TEST_F(EngineTest, UncreatedComponentsGetNoDestroyHook) {
  ASSERT_TRUE(Load(kTree));
  Frames(1);
  Journal().clear();
  ASSERT_EQ(e.Objects()[3]->Name(), "Off");
  e.Destroy(e.Objects()[3]);  // never active
  Frames(1);
  // A destroy hook answers an earlier create hook. Off was never activated, so it was never
  // created and goes silently.
  EXPECT_TRUE(std::find(Journal().begin(), Journal().end(), "off:destroy") == Journal().end());
}

TEST_F(EngineTest, AppPauseAndQuitReachCreatedComponents) {
  ASSERT_TRUE(Load(kTree));
  Journal().clear();
  e.BroadcastAppPause(true);
  e.BroadcastAppQuit();
  auto j = Journal();
  EXPECT_EQ(std::count(j.begin(), j.end(), "a1:pause"), 1);
  // Off has not been created, so the broadcast passes it by.
  EXPECT_EQ(std::count(j.begin(), j.end(), "off:pause"), 0);
  EXPECT_EQ(std::count(j.begin(), j.end(), "d:quit"), 1);
}

TEST_F(EngineTest, TheApplicationQuitsOnce) {
  ASSERT_TRUE(Load(kTree));
  Journal().clear();
  EXPECT_FALSE(e.AppQuitBroadcast());
  e.BroadcastAppQuit();
  EXPECT_TRUE(e.AppQuitBroadcast());
  e.BroadcastAppQuit();  // the program's shutdown after a script's quit
  auto j = Journal();
  EXPECT_EQ(std::count(j.begin(), j.end(), "d:quit"), 1);
}

TEST_F(EngineTest, LookupsFollowTheHierarchy) {
  ASSERT_TRUE(Load(kTree));
  engine::SceneObject* c = e.Objects()[2];
  // The search upwards begins at the object itself, so C finds its own recorder before B's.
  EXPECT_EQ(c->GetComponentInParent<Recorder>()->id, "c");
  EXPECT_EQ(e.Objects()[0]->GetComponentInChildren<Recorder>()->id, "a1");
  std::vector<Recorder*> all;
  e.Objects()[0]->GetComponentsInChildren(all, false);
  // Inactive objects are left out: a1, a2, b and c make 4. Passing true below adds "off" for 5.
  EXPECT_EQ(all.size(), 4u);
  all.clear();
  e.Objects()[0]->GetComponentsInChildren(all, true);
  EXPECT_EQ(all.size(), 5u);
  EXPECT_EQ(e.FindActiveObject("Off"), nullptr);
  EXPECT_NE(e.FindActiveObject("C"), nullptr);
  EXPECT_EQ(e.LayerFromName("Ignore Raycast"), 2);
  EXPECT_EQ(e.LayerFromName("NoSuchLayer"), -1);
}

}  // namespace
}  // namespace enginetest
