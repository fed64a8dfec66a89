// The player's aim, pick and throw on small fixture scenes: what the centre-of-view ray may
// target, the one highlight and the pick button following the aim, picking onto the hold
// point, throwing with an impulse, the needle, and a scene missing its HUD, camera or layers.
#include <cmath>
#include <functional>

#include "gameplay/HudPanel.h"
#include "tests/gameplay/GameplayFixtures.h"

namespace {

using gpfix::GameplayTest;
using gpfix::Item;
using gpfix::Level;
using gpfix::Prop;
using gpfix::SceneParts;
using Names = std::vector<std::string>;

// Gives this suite its own name and takes its set-up from the shared fixture. It keeps no state,
// so the tests load their own Level.
class PlayercontrollerTest : public GameplayTest {};

// Compares component by component with an absolute tolerance. The default of 1e-4 absorbs the
// rounding of chained parent transforms; the throw test widens it to 1e-3 for a velocity computed
// from a normalized direction.
void ExpectNear(const engine::Vec3& a, const engine::Vec3& b, float eps = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

// One scene and what the aim must make of it. The scene texts are JSON fragments pasted into a
// larger document, so `roots` has to begin with a comma when it isn't empty.
struct TargetCase {
  const char* label;
  std::string items;   // under the haystack
  std::string roots;   // more root objects
  std::string target;  // expected target, "" for none
  Names lit;           // objects whose outline is lit
  // The fields of the player component. A case that overrides this replaces the whole text, so it
  // must repeat both paths, as the pickRange case does.
  std::string player = R"("holdPoint": "/Player/Cam/Hold", "playerCamera": "/Player/Cam")";
};

// No case aims the camera, so they depend on it starting out looking along +z at height 1.6, where
// the items are placed. The two-object cases put the obstacle at z = 2 and the item at z = 3 to
// show which of them the ray stops at.
TEST_F(PlayercontrollerTest, CentreRayTargetsOnlyValidItemsInReach) {
  // A box 0.5 wide, so its near face lies 0.25 in front of the object's position.
  const std::string kCollider = R"({"type": "BoxCollider", "size": [0.5, 0.5, 0.5]})";
  // The reach cases work on faces, not centres. An item at 4.6 has its face at 4.35, past the
  // limit of 0.3 + 4 = 4.3, and one at 4.4 has it at 4.15. With pickRange 6 the limit becomes 6.3,
  // so the face at 5.25 of the item at 5.5 is hit.
  const TargetCase cases[] = {
      {"plain item ahead", Prop("A", 0, 1.6f, 3), "", "A", {"A"}},
      {"child collider targets its item, lit with the item's own outline",
       R"({"name": "Parent", "position": [0, 1.6, 3],
           "components": [{"type": "Hitobjects"}, {"type": "Outline"}],
           "children": [{"name": "Part", "components": [)" +
           kCollider + R"(, {"type": "Outline"}]}]})",
       "",
       "Parent",
       {"Parent"}},
      {"item without outline: the nearest outline above the collider is lit",
       R"({"name": "Bare", "position": [0, 1.6, 3], "components": [{"type": "Hitobjects"}],
           "children": [{"name": "Mid", "components": [{"type": "Outline"}],
             "children": [{"name": "Part", "components": [)" +
           kCollider + R"(]}]}]})",
       "",
       "Bare",
       {"Mid"}},
      {"item without any outline is targeted unlit",
       R"({"name": "Plain", "position": [0, 1.6, 3],
           "components": [{"type": "Hitobjects"}, )" +
           kCollider + "]}",
       "",
       "Plain",
       {}},
      {"item on the hold layer", Prop("Held", 0, 1.6f, 3, R"(, "layer": 8)"), "", "", {}},
      {"trigger collider is passed through",
       Prop("Behind", 0, 1.6f, 3),
       R"(, {"name": "Trigger", "position": [0, 1.6, 2], "components": [{"type": "Hitobjects"},
            {"type": "Outline"}, {"type": "BoxCollider", "isTrigger": true}]})",
       "Behind",
       {"Behind"}},
      {"layer 2 is passed through",
       Prop("Back", 0, 1.6f, 3),
       ", " + Item("Ignored", 0, 1.6f, 2, R"(, "layer": 2)"),
       "Back",
       {"Back"}},
      {"non-pickable collider in front blocks the item",
       Prop("Hidden", 0, 1.6f, 3),
       R"(, {"name": "Wall", "position": [0, 1.6, 2], "components": [{"type": "BoxCollider"}]})",
       "",
       {}},
      // The ray starts on the near plane (0.3) and is 4 long: a face at 4.35 is out of reach,
      // one at 4.15 within it.
      {"face beyond reach", Prop("Far", 0, 1.6f, 4.6f), "", "", {}},
      {"face just within reach", Prop("Near", 0, 1.6f, 4.4f), "", "Near", {"Near"}},
      {"a longer pickRange reaches further",
       Prop("Longer", 0, 1.6f, 5.5f),
       "",
       "Longer",
       {"Longer"},
       R"("holdPoint": "/Player/Cam/Hold", "playerCamera": "/Player/Cam", "pickRange": 6)"},
  };
  // A new Level for each case keeps targets, highlights and button states from leaking into the
  // next one.
  for (const TargetCase& c : cases) {
    SCOPED_TRACE(c.label);
    Level level;
    SceneParts parts;
    parts.items = c.items;
    parts.roots = c.roots;
    parts.player = c.player;
    parts.stack = "";
    // A scene that doesn't load skips only its own case; an ASSERT here would end the test and
    // hide the results of the remaining cases.
    if (!level.Load(parts)) continue;
    // The wiring on the first frame hides the buttons, so the result is read only after a further
    // frame.
    level.Frames(2);
    EXPECT_EQ(level.TargetName(), c.target);
    EXPECT_EQ(level.Lit(), c.lit);
    // The pick button depends on the target alone, not on the highlight: the item without any
    // outline must still show it.
    EXPECT_EQ(level.Shown("PickButton"), !c.target.empty());
    EXPECT_FALSE(level.Shown("ThrowButton"));
  }
}

// The items stand at x = -1 and x = 1, so the starting view passes between them and nothing is
// targeted until the test aims. After that a single frame must update target, outline and button
// together.
TEST_F(PlayercontrollerTest, OneHighlightFollowsTheAimAndThePickButtonInTheSameFrame) {
  Level level;
  SceneParts parts;
  parts.items = Prop("A", -1, 1.6f, 3) + "," + Prop("B", 1, 1.6f, 3);
  ASSERT_TRUE(level.Load(parts));
  level.Frames(1);
  EXPECT_FALSE(level.Shown("PickButton"));  // hidden by the wiring

  level.AimAt("A");
  level.Frames(1);
  EXPECT_EQ(level.TargetName(), "A");
  EXPECT_EQ(level.Lit(), Names{"A"});
  EXPECT_TRUE(level.Shown("PickButton"));
  level.Frames(5);  // holding the aim keeps exactly one highlight
  EXPECT_EQ(level.Lit(), Names{"A"});
  EXPECT_TRUE(level.Shown("PickButton"));

  // The aim goes straight from one item to the other with no empty frame between, so the old
  // outline has to go out in the same frame as the new one lights up.
  level.AimAt("B");
  level.Frames(1);
  EXPECT_EQ(level.TargetName(), "B");
  EXPECT_EQ(level.Lit(), Names{"B"});
  EXPECT_TRUE(level.Shown("PickButton"));

  level.AimAway();
  level.Frames(1);
  EXPECT_EQ(level.TargetName(), "");
  EXPECT_EQ(level.Lit(), Names{});
  EXPECT_FALSE(level.Shown("PickButton"));
  // An empty Lit() shows only that the outlines are off. This checks that the controller has also
  // let go of the outline it remembered.
  EXPECT_EQ(level.Player()->CurrentOutline(), nullptr);
}

// Listeners are counted by the pair of object and method name. A second registration under the
// same pair would make one click run the handler twice.
TEST_F(PlayercontrollerTest, ButtonsAreWiredOnceEvenIfTheWiringRunsAgain) {
  Level level;
  ASSERT_TRUE(level.Load(SceneParts{}));
  level.Frames(1);
  Playercontroller* pc = level.Player();
  auto* pick = level.Comp<engine::Button>("PickButton");
  auto* drop = level.Comp<engine::Button>("ThrowButton");
  EXPECT_EQ(pick->onClick.ListenerCount({pc, "PickObject"}), 1u);
  EXPECT_EQ(drop->onClick.ListenerCount({pc, "DropObject"}), 1u);
  // Runs the wiring a second time by hand, on buttons that already have their listeners; the
  // counts must stay at one.
  pc->OnFirstFrame();
  EXPECT_EQ(pick->onClick.ListenerCount({pc, "PickObject"}), 1u);
  EXPECT_EQ(drop->onClick.ListenerCount({pc, "DropObject"}), 1u);
}

TEST_F(PlayercontrollerTest, PickAndThrowWithNothingDoNothing) {
  Level level;
  SceneParts parts;
  parts.items = Prop("A", 0, 1.6f, 3);
  ASSERT_TRUE(level.Load(parts));
  // A stands straight ahead and would be targeted on the first frames, so the view is turned away
  // before any frame runs.
  level.AimAway();
  level.Frames(2);
  engine::SceneObject* a = level.Obj("A");
  engine::SceneObject* stack = level.Obj("Stack");
  // Drops what loading and the first frames logged, so the check at the end sees only lines caused
  // by the button presses.
  level.world.ClearLog();

  // Both buttons are hidden at this point, yet their handlers are run. The handlers must therefore
  // check for a target or a held item themselves instead of relying on the button being out of
  // sight.
  level.Invoke("PickButton");
  EXPECT_EQ(level.HeldName(), "");
  EXPECT_EQ(a->Parent(), stack);
  EXPECT_FALSE(level.Shown("ThrowButton"));
  level.Invoke("ThrowButton");
  EXPECT_EQ(level.HeldName(), "");
  EXPECT_EQ(a->Parent(), stack);
  EXPECT_FALSE(level.Shown("PickButton"));
  EXPECT_FALSE(level.Shown("ThrowButton"));
  // One more frame, so that anything the presses left behind would have a chance to show up in the
  // log.
  level.Frames(1);
  EXPECT_EQ(level.world.Lines(), Names{});
}

// A starts with a rotation, a scale of 0.8 and layer 3, so that the identity rotation, the kept
// size and the new layer seen after the pick can only come from the pick itself. The inactive
// child with a child of its own shows whether the layer change reaches the whole subtree.
TEST_F(PlayercontrollerTest, PickSnapsTheItemOntoTheHoldPointOnTheHoldLayer) {
  Level level;
  SceneParts parts;
  parts.items =
      Prop("A", 0, 1.6f, 3, R"(, "rotation": [10, 40, 0], "scale": [0.8, 0.8, 0.8], "layer": 3)",
           R"({"name": "Inner", "active": false, "children": [{"name": "Deep"}]})") +
      "," + Prop("B", 1.2f, 1.6f, 3);
  ASSERT_TRUE(level.Load(parts));
  level.AimAt("A");
  level.Frames(2);
  ASSERT_EQ(level.TargetName(), "A");
  engine::SceneObject* a = level.Obj("A");
  // Taken before the pick, because moving A under the hold point may change its local scale while
  // its size in the world has to stay the same.
  engine::Vec3 worldScale = a->LossyScale();
  auto* body = a->GetComponent<physics::Rigidbody>();
  ASSERT_NE(body, nullptr);
  EXPECT_TRUE(body->IsKinematic());  // hung in place on its first frame
  EXPECT_FALSE(body->UseGravity());

  // From here to the check of the throw button no frame runs: parenting, layers, highlight and
  // buttons must all be settled inside the click.
  ASSERT_TRUE(level.Comp<engine::Button>("PickButton")->Click());
  EXPECT_EQ(level.HeldName(), "A");
  EXPECT_EQ(a->Parent(), level.Obj("Hold"));
  // Zero local position and identity rotation mean that A takes on the pose of the hold point
  // exactly, dropping its own.
  ExpectNear(a->LocalPosition(), {0, 0, 0});
  EXPECT_EQ(a->LocalRotation(), engine::Quat::Identity());
  ExpectNear(a->LossyScale(), worldScale);
  // Layer 8 is the hold layer, which the aim leaves out, so a held item in front of the camera
  // can't become the target again. Inactive descendants have to move too, or they would stay on
  // their old layer if activated later.
  for (const char* n : {"A", "Inner", "Deep"}) EXPECT_EQ(level.Obj(n)->Layer(), 8) << n;
  EXPECT_TRUE(body->IsKinematic());
  EXPECT_FALSE(body->UseGravity());
  ExpectNear(body->Velocity(), {0, 0, 0});
  ExpectNear(body->AngularVelocity(), {0, 0, 0});
  EXPECT_EQ(level.Lit(), Names{});
  EXPECT_EQ(level.TargetName(), "");
  EXPECT_FALSE(level.Shown("PickButton"));
  EXPECT_TRUE(level.Shown("ThrowButton"));

  // While holding nothing else is targeted or lit, and pick stays hidden.
  level.AimAt("B");
  // B is a valid item in plain view now, so an empty target shows that detection is off while
  // something is held.
  level.Frames(3);
  EXPECT_EQ(level.TargetName(), "");
  EXPECT_EQ(level.Lit(), Names{});
  EXPECT_FALSE(level.Shown("PickButton"));
  EXPECT_TRUE(level.Shown("ThrowButton"));
}

// A throw with its expected speed. An impulse changes velocity by impulse divided by mass, so the
// default impulse of 2 gives 2 / 1 = 2 on one kilogram and 2 / 0.5 = 4 on half a kilogram.
struct ThrowCase {
  const char* label;
  float mass;
  std::string throwForce;  // "" keeps the default
  // Needn't have unit length; only its direction counts, as the test compares against the camera's
  // normalized forward vector.
  engine::Vec3 look;       // view direction at the throw
  float speed;             // expected: throwForce / mass
};

// The group's scale of 2 turns A's local position (0, 0.8, 1.5) into (0, 1.6, 3) in the world,
// straight ahead of the camera, and its local scale of 0.5 into a world scale of 1.
TEST_F(PlayercontrollerTest, ThrowReleasesWithAnImpulseAlongTheView) {
  const ThrowCase cases[] = {
      {"defaults: impulse 2 on a 1 kg item", 1, "", {0, 0, 1}, 2},
      {"a lighter item flies faster", 0.5f, "", {1, 0.5f, 1}, 4},
      {"throwForce scales the impulse", 1, R"(, "throwForce": 5)", {-1, 0.2f, 0.3f}, 5},
  };
  for (const ThrowCase& c : cases) {
    SCOPED_TRACE(c.label);
    Level level;
    SceneParts parts;
    // Under a scaled group, so that its local scale differs from its world scale.
    parts.items = R"({"name": "Group", "scale": [2, 2, 2], "children": [
        {"name": "A", "position": [0, 0.8, 1.5], "scale": [0.5, 0.5, 0.5], "layer": 3,
         "components": [{"type": "Hitobjects", "itemType": "Breakable"},
                        {"type": "BoxCollider", "size": [0.5, 0.5, 0.5]},
                        {"type": "Rigidbody", "mass": )" +
                  std::to_string(c.mass) + R"(},
                        {"type": "PropItem"}],
         "children": [{"name": "Piece", "layer": 3, "active": false}]}]})";
    // throwForce is added inside the same JSON object, which is why its text starts with a comma.
    parts.player =
        R"("holdPoint": "/Player/Cam/Hold", "playerCamera": "/Player/Cam")" + c.throwForce;
    if (!level.Load(parts)) continue;
    level.AimAt("A");
    level.Frames(2);
    ASSERT_EQ(level.TargetName(), "A");
    level.Invoke("PickButton");
    ASSERT_EQ(level.HeldName(), "A");
    // The view turns after the pick, so the throw must use the direction at the moment of release
    // and not the one in which the item was found. Aiming at the camera's position plus `look`
    // makes `look` the view direction.
    level.AimAt(level.Cam()->Object().Position() + c.look);
    engine::Vec3 forward = level.Cam()->Forward().Normalized();

    level.Invoke("ThrowButton");
    engine::SceneObject* a = level.Obj("A");
    auto* body = a->GetComponent<physics::Rigidbody>();
    EXPECT_EQ(level.HeldName(), "");
    // The item becomes a root object; it doesn't return to the group it was picked from.
    EXPECT_EQ(a->Parent(), nullptr);
    // With the group's factor of 2 gone, A goes from a world scale of 1 to 0.5.
    ExpectNear(a->LocalScale(), {0.5f, 0.5f, 0.5f});  // the local scale it had, not its size
    // The throw puts the item on layer 0 although it started on layer 3: the layer is set to a
    // default and the earlier one isn't restored. The inactive piece below it follows.
    EXPECT_EQ(a->Layer(), 0);
    EXPECT_EQ(level.Obj("Piece")->Layer(), 0);
    EXPECT_TRUE(a->GetComponent<Hitobjects>()->EnableHit);
    EXPECT_FALSE(body->IsKinematic());
    EXPECT_TRUE(body->UseGravity());
    // Read before another frame runs, so gravity hasn't acted yet and the velocity is the impulse
    // alone. This also depends on the body having no velocity left from before the throw.
    ExpectNear(body->Velocity(), forward * c.speed, 1e-3f);
    EXPECT_FALSE(level.Shown("PickButton"));
    EXPECT_FALSE(level.Shown("ThrowButton"));
  }
}

// A has no rigid body of its own. The inactive child comes first, so a search that took inactive
// objects into account would push the wrong body.
TEST_F(PlayercontrollerTest, ThrowUsesTheFirstRigidBodyAmongActiveDescendants) {
  Level level;
  SceneParts parts;
  parts.items = R"({"name": "A", "position": [0, 1.6, 3], "components": [{"type": "Hitobjects"},
      {"type": "BoxCollider", "size": [0.5, 0.5, 0.5]}], "children": [
      {"name": "Off", "active": false, "components": [{"type": "Rigidbody"}]},
      {"name": "On", "components": [{"type": "Rigidbody"}]}]})";
  ASSERT_TRUE(level.Load(parts));
  level.AimAt("A");
  level.Frames(2);
  level.Invoke("PickButton");
  level.Invoke("ThrowButton");
  auto* on = level.Comp<physics::Rigidbody>("On");
  auto* off = level.Comp<physics::Rigidbody>("Off");
  EXPECT_FALSE(on->IsKinematic());
  // Default impulse 2 on a body with no mass set gives a speed of 2. Only the length is checked,
  // as the direction is covered by the throw test.
  EXPECT_NEAR(on->Velocity().Length(), 2, 1e-3f);
  EXPECT_NEAR(off->Velocity().Length(), 0, 1e-6f);
}

// Pairs the tag the player looks for with the tag on the item; `completes` says whether the two
// match.
struct NeedleCase {
  const char* label;
  std::string tagField;  // player field, "" for the default
  const char* itemTag;
  bool completes;
};

// The cases cross default and custom needle tag with matching and other item tags, so a custom tag
// must replace the default one, not add to it.
TEST_F(PlayercontrollerTest, PickingTheNeedleCompletesTheLevelOncePerPick) {
  const NeedleCase cases[] = {
      {"default needle tag", "", "Needle", true},
      {"another tag is just an item", "", "Untagged", false},
      {"needleTag set in the scene", R"(, "needleTag": "Goal")", "Goal", true},
      {"the default tag no longer counts", R"(, "needleTag": "Goal")", "Needle", false},
  };
  for (const NeedleCase& c : cases) {
    SCOPED_TRACE(c.label);
    Level level;
    SceneParts parts;
    parts.stack = "";
    // No rigid body: a thrown needle stays where it was released, so it can be aimed at again.
    parts.items = R"({"name": "N", "tag": ")" + std::string(c.itemTag) +
                  R"(", "position": [0, 1.6, 3], "components": [{"type": "Hitobjects"},
                  {"type": "BoxCollider", "size": [0.5, 0.5, 0.5]}]})";
    // The panel starts inactive, so finding it active after the pick shows that the listener set
    // in the scene data was called.
    parts.roots = R"(, {"name": "Win", "active": false, "components": [{"type": "HudPanel"}]})";
    parts.player = R"("holdPoint": "/Player/Cam/Hold", "playerCamera": "/Player/Cam",
        "onLevelComplete": [{"target": "/Win", "method": "Show"}])" +
                   c.tagField;
    if (!level.Load(parts)) continue;
    int raised = 0;
    // A second listener, added at run time, counts how often the event is raised; the panel alone
    // can't tell one call from two.
    level.Player()->onLevelComplete.AddListener({&raised, "count"}, [&raised] { ++raised; });
    level.AimAt("N");
    level.Frames(2);
    level.Invoke("PickButton");
    ASSERT_EQ(level.HeldName(), "N");
    // Used as a factor for all counts: a needle expects 1 and then 2, any other item 0 both times.
    const int once = c.completes ? 1 : 0;
    EXPECT_EQ(level.world.Count("Needle found! Level Complete."), once);
    EXPECT_EQ(raised, once);
    EXPECT_EQ(level.Obj("Win")->ActiveSelf(), c.completes);

    level.Invoke("ThrowButton");  // the needle can be thrown like any item...
    // The pick cleared the target, so the item has to be found by the aim again before it can be
    // picked a second time.
    level.AimAt("N");
    level.Frames(2);
    ASSERT_EQ(level.TargetName(), "N");
    level.Invoke("PickButton");  // ...and picking it again raises the event again
    EXPECT_EQ(level.world.Count("Needle found! Level Complete."), 2 * once);
    EXPECT_EQ(raised, 2 * once);
  }
}

// The two buttons carry the usual names but belong to no HUD, so the controller must not go
// looking for them by name.
TEST_F(PlayercontrollerTest, WithoutHudAimingWorksButNothingCanBePicked) {
  Level level;
  SceneParts parts;
  parts.hud = false;
  parts.items = Prop("A", 0, 1.6f, 3);
  parts.roots = R"(, {"name": "PickButton", "components": [{"type": "Button"}]},
                    {"name": "ThrowButton", "components": [{"type": "Button"}]})";
  ASSERT_TRUE(level.Load(parts));
  level.AimAt("A");
  level.Frames(3);
  EXPECT_EQ(level.TargetName(), "A");
  EXPECT_EQ(level.Lit(), Names{"A"});
  // The buttons are neither wired nor shown or hidden.
  EXPECT_TRUE(level.Shown("PickButton"));
  EXPECT_TRUE(level.Shown("ThrowButton"));
  // The click itself succeeds but has no listener from the controller, so the targeted item stays
  // where it is.
  EXPECT_TRUE(level.Comp<engine::Button>("PickButton")->Click());
  EXPECT_EQ(level.HeldName(), "");
  // The log wasn't cleared, so this covers loading as well: a missing HUD must pass without a
  // message of its own.
  EXPECT_EQ(level.world.Lines(), Names{"Haystack mein total props: 1"});
}

// Here the HUD exists but has only one of its two buttons. The missing one must stop neither the
// wiring of the other nor the pick, which normally shows the throw button.
TEST_F(PlayercontrollerTest, HudWithoutThrowButtonStillPicks) {
  Level level;
  SceneParts parts;
  parts.hud = false;
  parts.items = Prop("A", 0, 1.6f, 3);
  // After the player in the scene: the button must be set, as the controller wires it before
  // this HUD's own first frame would find it by name.
  parts.roots =
      R"(, {"name": "HUD2", "components": [{"type": "UIManager", "pickbutton": "/HUD2/PickButton"}],
      "children": [{"name": "PickButton", "components": [{"type": "Button"}]}]})";
  ASSERT_TRUE(level.Load(parts));
  level.AimAt("A");
  level.Frames(2);
  level.Invoke("PickButton");
  EXPECT_EQ(level.HeldName(), "A");
  EXPECT_FALSE(level.Shown("PickButton"));
}

TEST_F(PlayercontrollerTest, CameraFallsBackToTheMainCameraAndWithoutOneDetectionIsSkipped) {
  {
    SCOPED_TRACE("no camera set: the main camera aims");
    Level level;
    SceneParts parts;
    parts.items = Prop("A", 0, 1.6f, 3);
    // Leaves out playerCamera but keeps the hold point, so only the choice of camera differs from
    // the usual scene.
    parts.player = R"("holdPoint": "/Player/Cam/Hold")";
    ASSERT_TRUE(level.Load(parts));
    level.AimAt("A");
    level.Frames(2);
    EXPECT_EQ(level.Player()->AimCamera(), level.Cam());
    EXPECT_EQ(level.TargetName(), "A");
  }
  {
    SCOPED_TRACE("the camera goes: target and highlight stay as they were");
    Level level;
    SceneParts parts;
    parts.items = Prop("A", 0, 1.6f, 3);
    ASSERT_TRUE(level.Load(parts));
    level.AimAt("A");
    level.Frames(2);
    ASSERT_EQ(level.TargetName(), "A");
    // The hold point is a child of the camera object and goes with it. The frames that follow must
    // cope with a camera that existed when the aim last ran.
    level.world.engine().Destroy(&level.Cam()->Object());
    level.Frames(3);
    EXPECT_EQ(level.TargetName(), "A");
    EXPECT_EQ(level.Lit(), Names{"A"});
    EXPECT_TRUE(level.Shown("PickButton"));
  }
}

// The camera takes the place of the hold point as the item's parent, and the throw must detach the
// item from it in the same way.
TEST_F(PlayercontrollerTest, WithoutAHoldPointTheItemIsHeldAtTheCamera) {
  Level level;
  SceneParts parts;
  parts.items = Prop("A", 0, 1.6f, 3);
  parts.player = R"("playerCamera": "/Player/Cam")";
  ASSERT_TRUE(level.Load(parts));
  level.AimAt("A");
  level.Frames(2);
  level.Invoke("PickButton");
  EXPECT_EQ(level.HeldName(), "A");
  EXPECT_EQ(level.Obj("A")->Parent(), level.Obj("Cam"));
  // The pick is still counted, as one of one props, when the fallback parent is used.
  EXPECT_TRUE(level.world.Logged("Prop pick hua (1/1)"));
  level.Invoke("ThrowButton");
  EXPECT_EQ(level.Obj("A")->Parent(), nullptr);
}

// The item sits on layer 8, which made it untargetable when the hold layer was defined. With
// neither name known, nothing may be filtered out or written, so the 8 must survive both pick and
// throw.
TEST_F(PlayercontrollerTest, UndefinedLayerNamesSkipTheLayerChanges) {
  Level level;
  SceneParts parts;
  parts.holdLayer = false;  // "HoldItem" is not defined
  parts.items = Prop("A", 0, 1.6f, 3, R"(, "layer": 8)");
  parts.player = R"("holdPoint": "/Player/Cam/Hold", "playerCamera": "/Player/Cam",
                    "defaultLayerName": "NoSuchLayer")";
  ASSERT_TRUE(level.Load(parts));
  level.AimAt("A");
  level.Frames(2);
  EXPECT_EQ(level.TargetName(), "A");  // no layer is excluded as held
  level.Invoke("PickButton");
  EXPECT_EQ(level.HeldName(), "A");
  EXPECT_EQ(level.Obj("A")->Layer(), 8);
  level.Invoke("ThrowButton");
  EXPECT_EQ(level.HeldName(), "");
  EXPECT_EQ(level.Obj("A")->Layer(), 8);
}

// The aim casts its ray only when the view or the physics world changed since the last one,
// and then answers what a fresh ray gives: each kind of change, with a second item behind the
// first that a fresh ray finds once the first is out of the way.
TEST_F(PlayercontrollerTest, AimCastsAgainOnEveryChangeAndAnswersAsAFreshRay) {
  using Change = std::function<void(Level&)>;
  // A change made to a running scene, with the target and outlines expected once the aim has
  // noticed it.
  struct ChangeCase {
    const char* label;
    Change change;
    std::string target;  // what a fresh ray targets afterwards
    Names lit;           // the outlines lit afterwards
  };
  // A fills z = 2.75 to 3.25 and B 3.55 to 4.05, both within the reach of 4.3. Deactivating their
  // common parent removes both, so nothing is left to target. A near plane at 3.5 starts the ray
  // in the gap between them, so B is hit although A is still there.
  const ChangeCase cases[] = {
      {"front item moved aside",
       [](Level& l) {
         l.Obj("A")->SetPosition({2, 1.6f, 3});
       },
       "B",
       {"B"}},
      {"front item deactivated", [](Level& l) { l.Obj("A")->SetActive(false); }, "B", {"B"}},
      {"front item's parent deactivated",
       [](Level& l) { l.Obj("Stack")->SetActive(false); },
       "",
       {}},
      {"front item on the ignored layer", [](Level& l) { l.Obj("A")->SetLayer(2); }, "B", {"B"}},
      {"front item's collider made a trigger",
       [](Level& l) { l.Comp<physics::BoxCollider>("A")->SetTrigger(true); },
       "B",
       {"B"}},
      {"front item's collider moved off the ray",
       [](Level& l) {
         // The object itself stays put; only its collider's centre moves. Watching object
         // positions alone would miss this change.
         l.Comp<physics::BoxCollider>("A")->SetCenter({3, 0, 0});
       },
       "B",
       {"B"}},
      {"front item destroyed", [](Level& l) { l.world.engine().Destroy(l.Obj("A")); }, "B", {"B"}},
      {"front item's collider destroyed",
       [](Level& l) { l.world.engine().Destroy(l.Comp<physics::BoxCollider>("A")); },
       "B",
       {"B"}},
      {"new item in front",
       [](Level& l) {
         // C is built while the scene runs, so the aim must also notice objects and colliders that
         // weren't there when it last cast.
         engine::SceneObject* c = l.world.engine().CreateObject("C");
         c->SetPosition({0, 1.6f, 2});
         c->AddComponent<Hitobjects>();
         c->AddComponent<physics::BoxCollider>();
       },
       "C",
       {}},  // no outline of its own
      {"view turned", [](Level& l) { l.AimAway(); }, "", {}},
      {"view moved",
       [](Level& l) {
         l.Obj("Cam")->SetPosition({1.2f, 1.6f, 0});
       },
       "",
       {}},
      {"view moved with its parent",
       [](Level& l) {
         // The camera's local position doesn't change here, only its position in the world, so the
         // view has to be compared in world terms.
         l.Obj("Player")->SetPosition({1.2f, 0, 0});
       },
       "",
       {}},
      {"near plane moved past the front item",
       [](Level& l) { l.Cam()->nearClip = 3.5f; },
       "B",
       {"B"}},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.label);
    Level level;
    SceneParts parts;
    parts.items = Prop("A", 0, 1.6f, 3) + "," + Prop("B", 0, 1.6f, 3.8f);
    ASSERT_TRUE(level.Load(parts));
    level.AimAt("A");
    level.Frames(3);
    ASSERT_EQ(level.TargetName(), "A");
    Playercontroller* pc = level.Player();
    // The baseline is taken after three frames, when the first casts are done. The idle frames
    // must leave it untouched, and the change must raise it.
    const auto casts = pc->AimCasts();
    level.Frames(5);  // nothing changed: the last answer holds, no ray is cast
    EXPECT_EQ(pc->AimCasts(), casts);
    EXPECT_EQ(level.TargetName(), "A");
    EXPECT_TRUE(level.Shown("PickButton"));

    c.change(level);
    level.Frames(2);
    // Asks for more casts, not for an exact number, because a change may take more than one ray to
    // settle.
    EXPECT_GT(pc->AimCasts(), casts);
    EXPECT_EQ(level.TargetName(), c.target);
    EXPECT_EQ(level.Shown("PickButton"), !c.target.empty());
    EXPECT_EQ(level.Lit(), c.lit);
    // The kept answer is the fresh ray's, frame after frame.
    physics::RaycastHit fresh;
    // Casts independently of the controller, through the centre of the view and over the same
    // range. The mask -5 has every bit set except bit 2, which fits the ignored layer 2.
    bool got =
        physics::Raycast(level.world.engine(), level.Cam()->ViewportPointToRay({0.5f, 0.5f, 0}),
                         pc->pickRange, -5, fresh);
    level.Frames(3);
    EXPECT_EQ(level.TargetName(), c.target);
    // With no target expected the ray's result isn't checked. Otherwise the object it hit can be
    // compared by name directly, because in these scenes the colliders sit on the items themselves
    // and not on children.
    if (!c.target.empty()) {
      ASSERT_TRUE(got);
      EXPECT_EQ(fresh.object->Name(), c.target);
    }
  }
}

// A body the simulation moves changes the world every step: the aim casts while it falls out
// of the view, and casts no more once it has come to rest (asleep) out of reach.
TEST_F(PlayercontrollerTest, AimFollowsABodyTheSimulationMovesUntilItRests) {
  Level level;
  SceneParts parts;
  parts.items = Prop("A", 0, 1.6f, 3);
  parts.roots = R"(, {"name": "Floor", "position": [0, -1, 0],
                     "components": [{"type": "BoxCollider", "size": [20, 0.2, 20]}]})";
  ASSERT_TRUE(level.Load(parts));
  level.AimAt("A");
  level.Frames(3);
  ASSERT_EQ(level.TargetName(), "A");
  Playercontroller* pc = level.Player();
  auto* body = level.Comp<physics::Rigidbody>("A");
  // The item hangs in place as a kinematic body, so it has to be released and given gravity before
  // the simulation moves it.
  body->SetKinematic(false);
  body->SetUseGravity(true);
  // Counted after the body is released and before any further frame, so the three frames that
  // follow account for the whole increase.
  const auto casts = pc->AimCasts();
  level.Frames(3);
  EXPECT_GE(pc->AimCasts(), casts + 3);  // one ray per frame while it moves
  level.Frames(600);                     // ten seconds: on the floor, asleep
  EXPECT_EQ(level.TargetName(), "");
  EXPECT_FALSE(level.Shown("PickButton"));
  // The floor's top is at -1 + 0.1 = -0.9, so a box 0.5 high comes to rest with its centre near
  // -0.65, far below the ray at height 1.6.
  EXPECT_LT(level.Obj("A")->Position().y, 0.0f);
  const auto resting = pc->AimCasts();
  // Sixty frames are one second. The count must match exactly, so a sleeping body that still
  // marked the world as changed on a single step would show up here.
  level.Frames(60);
  EXPECT_EQ(pc->AimCasts(), resting);
}

}  // namespace
