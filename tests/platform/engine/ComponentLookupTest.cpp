// ComponentLookup remembers the answer of GetComponent / GetComponentInParent for an object
// and must give the same answer as asking afresh after anything that can change it: a
// component added, destroyed (at once or at the end of the frame), an object re-parented or
// destroyed, or a different object asked about.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/SceneObject.h"

namespace {

class Marker : public engine::Component {
 public:
  explicit Marker(int n = 0) : id(n) {}
  int id;
};

class Other : public engine::Component {};

struct Scene {
  engine::Engine e;
  engine::SceneObject* parent;
  engine::SceneObject* child;
  engine::SceneObject* elsewhere;
  Scene() {
    engine::Console::SetStdout(false);
    parent = e.CreateObject("Parent");
    child = e.CreateObject("Child", parent);
    elsewhere = e.CreateObject("Elsewhere");
    child->AddComponent<Other>();
  }
};

struct Case {
  const char* name;
  std::function<void(Scene&)> before;  // the scene as it is when the answer is remembered
  std::function<void(Scene&)> change;  // what happens between the two lookups
};

int Id(const Marker* m) { return m ? m->id : -1; }

TEST(ComponentLookup, AnswersAsAFreshLookupAfterEveryChange) {
  const std::vector<Case> cases = {
      {"nothing changes", [](Scene& s) { s.child->AddComponent<Marker>(1); }, [](Scene&) {}},
      {"a component is added", [](Scene&) {}, [](Scene& s) { s.child->AddComponent<Marker>(2); }},
      {"the found component is destroyed (pending)",
       [](Scene& s) {
         s.child->AddComponent<Marker>(1);
         s.child->AddComponent<Marker>(2);
       },
       [](Scene& s) { s.e.Destroy(s.child->GetComponent<Marker>()); }},
      {"the found component is destroyed (removed at the end of the frame)",
       [](Scene& s) { s.child->AddComponent<Marker>(1); },
       [](Scene& s) {
         s.e.Destroy(s.child->GetComponent<Marker>());
         s.e.Frame(1.0 / 60);
       }},
      {"an ancestor's component is found after a re-parent",
       [](Scene& s) { s.elsewhere->AddComponent<Marker>(3); },
       [](Scene& s) { s.child->SetParent(s.elsewhere); }},
      {"the ancestor's component is lost by a re-parent",
       [](Scene& s) { s.parent->AddComponent<Marker>(4); },
       [](Scene& s) { s.child->SetParent(nullptr); }},
      {"the ancestor is being destroyed", [](Scene& s) { s.parent->AddComponent<Marker>(5); },
       [](Scene& s) { s.e.Destroy(s.parent); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    c.before(s);
    engine::ComponentLookup<Marker> own, inParent;
    EXPECT_EQ(Id(own.On(s.child)), Id(s.child->GetComponent<Marker>()));
    EXPECT_EQ(Id(inParent.InParent(s.child)), Id(s.child->GetComponentInParent<Marker>()));
    c.change(s);
    EXPECT_EQ(Id(own.On(s.child)), Id(s.child->GetComponent<Marker>()));
    EXPECT_EQ(Id(inParent.InParent(s.child)), Id(s.child->GetComponentInParent<Marker>()));
  }
}

TEST(ComponentLookup, FollowsTheObjectItIsAskedAbout) {
  Scene s;
  s.child->AddComponent<Marker>(1);
  s.elsewhere->AddComponent<Marker>(2);
  engine::ComponentLookup<Marker> lookup;
  EXPECT_EQ(Id(lookup.On(s.child)), 1);
  EXPECT_EQ(Id(lookup.On(s.elsewhere)), 2);
  EXPECT_EQ(Id(lookup.On(s.parent)), -1);  // none on the parent itself
  EXPECT_EQ(Id(lookup.InParent(s.parent)), -1);
  EXPECT_EQ(Id(lookup.InParent(s.child)), 1);  // its own comes before any ancestor's
  EXPECT_EQ(lookup.On(nullptr), nullptr);
}

}  // namespace
