/*
 * Turns scene JSON into live objects in two passes. LoadText gets a parsed document from a small
 * cache or from the parser, checks its top level, then lets Builder create the object tree depth
 * first while Reader fills the component fields from their JSON. References to other objects can
 * point further down the file, so Reader queues them as Deferred entries and LoadText resolves
 * them once the tree stands. Reader, Builder and LoadText share one optional error: the first
 * failure sets it and the remaining work stops. Success leaves the engine's batch open for the
 * caller to end, while a failure during building or resolving removes the new objects and aborts
 * the batch.
 */
#include "platform/engine/SceneLoader.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/Engine.h"
#include "platform/engine/InputLimits.h"

namespace engine {
namespace {

using nlohmann::json;

// The first problem found, with its JSON path such as "/objects/0/name". LoadText puts the file
// label in front of it when it forms the final message.
struct LoadError {
  std::string where;
  std::string what;
};

// A reference or event call whose target may not exist yet when its field is read. The closure
// holds raw pointers into the component being filled, so it must run while the built objects are
// still alive and in place.
struct Deferred {
  std::string where;                                        // JSON path, for errors
  std::string path;                                         // object path in the scene
  std::function<bool(SceneObject*, std::string&)> resolve;  // false + message on failure
};

// Feeds JSON to the fields that a component's reflect function visits. In the normal mode the node
// is an object and fields are looked up by name. In element mode the node is itself one list item,
// so names are ignored and the path stays that of the item, for example
// "/objects/0/components/1/targets/2". A missing key leaves the field at the value it already had.
class Reader final : public FieldVisitor {
 public:
  Reader(const json* node, std::string where, std::vector<Deferred>& deferred,
         std::optional<LoadError>& error, bool element = false)
      : node_(node),
        where_(std::move(where)),
        deferred_(deferred),
        error_(error),
        element_(element) {}

  void Value(const char* name, bool& v) override {
    if (const json* j = Get(name)) {
      if (j->is_boolean())
        v = j->get<bool>();
      else
        Fail(name, "expected true or false");
    }
  }
  // The range is tested as long long before narrowing, so 3000000000 is refused instead of
  // wrapping. A number written as 3.0 is refused too, since the parser stores it as a float.
  void Value(const char* name, int& v) override {
    if (const json* j = Get(name)) {
      if (j->is_number_integer() && j->get<long long>() >= INT32_MIN &&
          j->get<long long>() <= INT32_MAX)
        v = j->get<int>();
      else
        Fail(name, "expected a whole number");
    }
  }
  void Value(const char* name, float& v) override {
    if (const json* j = Get(name)) {
      if (j->is_number())
        v = j->get<float>();
      else
        Fail(name, "expected a number");
    }
  }
  void Value(const char* name, std::string& v) override {
    if (const json* j = Get(name)) {
      if (j->is_string())
        v = j->get<std::string>();
      else
        Fail(name, "expected a text");
    }
  }
  void Value(const char* name, Vec2& v) override {
    if (const json* j = Get(name)) {
      if (IsNumbers(*j, 2))
        v = {(*j)[0].get<float>(), (*j)[1].get<float>()};
      else
        Fail(name, "expected [x, y]");
    }
  }
  void Value(const char* name, Vec3& v) override {
    if (const json* j = Get(name)) {
      if (IsNumbers(*j, 3))
        v = {(*j)[0].get<float>(), (*j)[1].get<float>(), (*j)[2].get<float>()};
      else
        Fail(name, "expected [x, y, z]");
    }
  }
  void Value(const char* name, Color& v) override {
    if (const json* j = Get(name)) {
      if (!ParseColor(*j, v)) Fail(name, "expected [r, g, b], [r, g, b, a] or \"#rrggbb\"");
    }
  }
  // Null and the empty text both mean "no reference" and leave the field untouched. Anything else
  // is queued, because the object at that path may come later in the file.
  void Value(const char* name, Ref<SceneObject>& v) override {
    const json* j = Get(name);
    if (!j || j->is_null()) return;
    if (!j->is_string()) return Fail(name, "expected an object path like \"/Root/Child\"");
    std::string path = j->get<std::string>();
    if (path.empty()) return;
    // The closure runs after this call has returned, so it keeps the field's address rather than
    // the parameter.
    Ref<SceneObject>* slot = &v;
    deferred_.push_back({At(name), path, [slot](SceneObject* o, std::string&) {
                           *slot = o->Handle();
                           return true;
                         }});
  }
  void Component(const char* name, const ComponentSlot& slot) override {
    const json* j = Get(name);
    if (!j || j->is_null()) return;
    if (!j->is_string()) return Fail(name, "expected an object path like \"/Root/Child\"");
    std::string path = j->get<std::string>();
    if (path.empty()) return;
    // Copied because the closure outlives this call. At resolve time the target's components are
    // offered in order, and the first one that assign accepts is taken.
    ComponentSlot copy = slot;
    deferred_.push_back({At(name), path, [copy](SceneObject* o, std::string& msg) {
                           for (auto& c : o->Components())
                             if (copy.assign(c.get())) return true;
                           msg = "object " + o->Path() + " has no component of the field's type";
                           return false;
                         }});
  }
  // Checks the shape of the calls now and binds them later, when the target object and its
  // components exist. The order of the list is kept, since deferred entries are resolved in the
  // order they were queued.
  void Value(const char* name, Event& ev) override {
    const json* j = Get(name);
    if (!j || j->is_null()) return;
    if (!j->is_array()) return Fail(name, "expected a list of {\"target\", \"method\"} calls");
    for (size_t i = 0; i < j->size(); ++i) {
      const json& call = (*j)[i];
      std::string where = At(name) + "/" + std::to_string(i);
      if (!call.is_object() || !call.contains("target") || !call["target"].is_string() ||
          !call.contains("method") || !call["method"].is_string()) {
        SetError(where, "expected {\"target\": path, \"method\": name}");
        return;
      }
      // A misspelled key is an error here, because CheckUnknown looks at the keys of the component
      // or record and does not descend into these call objects.
      for (auto& [k, val] : call.items())
        if (k != "target" && k != "method" && k != "component" && k != "arg") {
          SetError(where + "/" + k, "unknown field");
          return;
        }
      MethodArg arg;
      if (call.contains("arg")) {
        const json& a = call["arg"];
        if (a.is_boolean())
          arg = {ArgKind::Bool, 0, 0, a.get<bool>(), {}};
        else if (a.is_number_integer())
          arg = {ArgKind::Int, a.get<int>(), a.get<float>(), false, {}};
        else if (a.is_number())
          arg = {ArgKind::Float, 0, a.get<float>(), false, {}};
        else if (a.is_string())
          arg = {ArgKind::String, 0, 0, false, a.get<std::string>()};
        else {
          SetError(where + "/arg", "expected a number, true/false or a text");
          return;
        }
      }
      std::string method = call["method"].get<std::string>();
      std::string component = call.value("component", std::string());
      Event* evp = &ev;
      deferred_.push_back(
          {where, call["target"].get<std::string>(),
           [evp, method, component, arg](SceneObject* o, std::string& msg) {
             // SetActive belongs to the object, not to a component, so it is bound directly. This
             // applies when no component is named and the argument is a boolean; otherwise the
             // registered handlers below are searched.
             if (method == "SetActive" && component.empty() && arg.kind == ArgKind::Bool) {
               bool on = arg.b;
               Event::PersistentCall pc;
               pc.method = method;
               pc.object = o->Handle();
               pc.objectCall = [on](SceneObject& target) { target.SetActive(on); };
               evp->AddPersistentCall(std::move(pc));
               return true;
             }
             // The first component with a method of the right name and argument kind gets the
             // call. Where a handler exists for both whole numbers and floats, the order of the
             // methods table decides.
             for (auto& c : o->Components()) {
               const ComponentType* t = ComponentRegistry::Instance().Find(*c);
               if (!t || (!component.empty() && t->name != component)) continue;
               for (const MethodEntry& m : t->methods) {
                 // A whole number may go to a float handler, so "arg": 5 fits both kinds. The
                 // reverse does not hold: 5.5 does not match a handler that takes an int.
                 bool kindOk =
                     m.arg == arg.kind || (m.arg == ArgKind::Float && arg.kind == ArgKind::Int);
                 if (m.name != method || !kindOk) continue;
                 auto callFn = m.call;
                 MethodArg a = arg;
                 if (m.arg == ArgKind::Float && a.kind == ArgKind::Int)
                   a.f = static_cast<float>(a.i);
                 Event::PersistentCall pc;
                 pc.target = c->Handle();
                 pc.method = method;
                 pc.call = [callFn, a](engine::Component& target) { callFn(target, a); };
                 evp->AddPersistentCall(std::move(pc));
                 return true;
               }
             }
             msg = "no handler \"" + method + "\" with that argument on " + o->Path();
             return false;
           }});
    }
  }
  // Null leaves the list as it is, while an empty array resizes it to zero.
  void List(const char* name, ListAccess& list) override {
    const json* j = Get(name);
    if (!j || j->is_null()) return;
    if (!j->is_array()) return Fail(name, "expected a list");
    // The full size is set before the elements are read. Deferred references keep the addresses of
    // element fields, and growing the list during the loop could move them.
    list.Resize(j->size());
    for (size_t i = 0; i < j->size() && !error_; ++i) {
      Reader sub(&(*j)[i], At(name) + "/" + std::to_string(i), deferred_, error_, true);
      // The name is empty because a reader in element mode ignores it and hands out the item
      // itself.
      list.VisitElement(i, sub, "");
    }
  }
  // Accepts a name from the list or its index: with names {"Low", "High"}, both "High" and 1 store
  // 1. Unlike references, lists and records, null is an error here, as it is neither a text nor a
  // number.
  void EnumValue(const char* name, int& v, std::span<const char* const> names) override {
    const json* j = Get(name);
    if (!j) return;
    if (j->is_string()) {
      for (size_t i = 0; i < names.size(); ++i)
        if (j->get<std::string>() == names[i]) {
          v = static_cast<int>(i);
          return;
        }
    } else if (j->is_number_integer() && j->get<long long>() >= 0 &&
               j->get<long long>() < static_cast<long long>(names.size())) {
      v = j->get<int>();
      return;
    }
    std::string all;
    for (auto* n : names) all += std::string(all.empty() ? "" : ", ") + n;
    Fail(name, "expected one of " + all);
  }
  void Record(const char* name, const std::function<void(FieldVisitor&)>& visit) override {
    const json* j = Get(name);
    if (!j || j->is_null()) return;
    if (!j->is_object()) return Fail(name, "expected an object");
    // The nested reader is in normal mode even when this one stands for a list item, so the
    // record's fields are found by name and its unknown keys are reported.
    Reader sub(j, element_ ? where_ : At(name), deferred_, error_);
    visit(sub);
    sub.CheckUnknown({});
  }

  // Reports the first key of this object that no field consumed.
  void CheckUnknown(const std::set<std::string>& allowed) {
    if (error_ || element_ || !node_->is_object()) return;
    for (auto& [k, v] : node_->items())
      if (std::find(found_.begin(), found_.end(), &v) == found_.end() && !allowed.count(k)) {
        SetError(where_ + "/" + k, "unknown field");
        return;
      }
  }

 private:
  const json* Get(const char* name) {
    // Once an error is set the fields look absent, so the rest of a reflect function runs through
    // without effect.
    if (error_) return nullptr;
    if (element_) return node_;
    auto it = node_->find(name);
    if (it == node_->end()) return nullptr;
    // Keeps the address of the value inside the document, which stays put because the document is
    // const and LoadText holds it for the whole load.
    found_.push_back(&*it);
    return &*it;
  }
  std::string At(const char* name) const { return element_ ? where_ : where_ + "/" + name; }
  void Fail(const char* name, const std::string& what) { SetError(At(name), what); }
  void SetError(const std::string& where, const std::string& what) {
    // The first error wins; later ones are often just its consequences.
    if (!error_) error_ = LoadError{where, what};
  }
  static bool IsNumbers(const json& j, size_t n) {
    if (!j.is_array() || j.size() != n) return false;
    for (auto& e : j)
      if (!e.is_number()) return false;
    return true;
  }
  // Takes 3 or 4 numbers, with alpha 1 when it is left out, or a hex text of 7 or 9 characters.
  // "#ff8000" gives r = 255, g = 128, b = 0 and a = 255, stored as 1, about 0.502, 0 and 1. The
  // color is written only once the whole value has proved valid.
  static bool ParseColor(const json& j, Color& c) {
    if (j.is_array() && (j.size() == 3 || j.size() == 4)) {
      for (auto& e : j)
        if (!e.is_number()) return false;
      c = {j[0].get<float>(), j[1].get<float>(), j[2].get<float>(),
           j.size() == 4 ? j[3].get<float>() : 1};
      return true;
    }
    if (j.is_string()) {
      std::string s = j.get<std::string>();
      if ((s.size() != 7 && s.size() != 9) || s[0] != '#') return false;
      // Reads two hex digits starting at `i`, or returns -1 for another character. "80" becomes 8
      // * 16 + 0 = 128. The length test above keeps the index inside the text.
      auto hex = [&](size_t i) -> int {
        int v = 0;
        for (size_t k = i; k < i + 2; ++k) {
          char ch = s[k];
          v *= 16;
          if (ch >= '0' && ch <= '9')
            v += ch - '0';
          else if (ch >= 'a' && ch <= 'f')
            v += ch - 'a' + 10;
          else if (ch >= 'A' && ch <= 'F')
            v += ch - 'A' + 10;
          else
            return -1;
        }
        return v;
      };
      int r = hex(1), g = hex(3), b = hex(5), a = s.size() == 9 ? hex(7) : 255;
      if (r < 0 || g < 0 || b < 0 || a < 0) return false;
      c = {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
      return true;
    }
    return false;
  }

  const json* node_;
  std::string where_;
  std::vector<Deferred>& deferred_;
  std::optional<LoadError>& error_;
  bool element_;
  // The values of this object that a field read (a key is consumed when a field of its name
  // was read): the unknown-field check looks for each key's value here, no name is copied.
  std::vector<const json*> found_;
};

// Creates objects depth first, parents before their children. A failed step returns null and
// leaves the objects made so far in the engine; LoadText removes them.
class Builder {
 public:
  Builder(Engine& e, std::vector<Deferred>& d, std::optional<LoadError>& err,
          std::map<std::string, SceneObject*>& paths)
      : engine_(e), deferred_(d), error_(err), paths_(paths) {}

  // `segment` is this object's last step of the JSON path ("/objects/3", "/children/0"); the
  // whole path is put together only for an error or a field reader, so that memory stays
  // linear in the depth of nesting.
  SceneObject* Build(const json& j, std::string segment, SceneObject* parent,
                     const std::string& parentPath) {
    // Pushed and popped around the whole build of one object, children included, so the segments
    // match the current nesting. BuildHere reports errors by returning, which means the pop is
    // reached after a failure too.
    segments_.push_back(std::move(segment));
    SceneObject* o = BuildHere(j, parent, parentPath);
    segments_.pop_back();
    return o;
  }

 private:
  std::string Where() const {
    std::string out;
    // Segments "/objects/3" and "/children/0" join to "/objects/3/children/0".
    for (const std::string& s : segments_) out += s;
    return out;
  }

  SceneObject* BuildHere(const json& j, SceneObject* parent, const std::string& parentPath) {
    if (error_) return nullptr;
    if (!j.is_object()) return Err(Where(), "expected an object");
    // Keys are checked up front against this list, so a new object field must be added here as
    // well as being read below.
    static const std::set<std::string> kKeys = {"name",       "tag",      "layer", "active",
                                                "position",   "rotation", "scale", "persistent",
                                                "components", "children"};
    for (auto& [k, v] : j.items())
      if (!kKeys.count(k)) return Err(Where() + "/" + k, "unknown field");
    if (!j.contains("name") || !j["name"].is_string() || j["name"].get<std::string>().empty())
      return Err(Where() + "/name", "expected a non-empty text");
    std::string name = j["name"].get<std::string>();
    // A slash separates the steps of an object path, so a name containing one would make
    // references ambiguous.
    if (name.find('/') != std::string::npos) return Err(Where() + "/name", "must not contain '/'");
    std::string path = parentPath + "/" + name;
    SceneObject* o = engine_.CreateObject(name, parent);
    if (!paths_.count(path)) paths_[path] = o;  // the first of equal paths wins
    if (j.contains("tag")) {
      if (!j["tag"].is_string()) return Err(Where() + "/tag", "expected a text");
      o->SetTag(j["tag"].get<std::string>());
    }
    if (j.contains("layer")) {
      const json& l = j["layer"];
      if (l.is_number_integer() && l.get<int>() >= 0 && l.get<int>() <= 31)
        o->SetLayer(l.get<int>());
      else if (l.is_string() && engine_.LayerFromName(l.get<std::string>()) >= 0)
        o->SetLayer(engine_.LayerFromName(l.get<std::string>()));
      else
        return Err(Where() + "/layer", "expected a layer index 0..31 or a defined layer name");
    }
    if (j.contains("position") || j.contains("rotation") || j.contains("scale")) {
      Vec3 v;
      // One reader serves the three transform fields. `v` is reset before rotation and scale so
      // that a value read earlier cannot carry over, and scale starts from 1.
      Reader r(&j, Where(), deferred_, error_);
      if (j.contains("position")) {
        r.Value("position", v);
        o->SetLocalPosition(v);
      }
      if (j.contains("rotation")) {
        v = {};
        r.Value("rotation", v);
        o->SetLocalRotation(Quat::Euler(v.x, v.y, v.z));
      }
      if (j.contains("scale")) {
        v = {1, 1, 1};
        r.Value("scale", v);
        o->SetLocalScale(v);
      }
    }
    // Value reports a wrong type through the shared error and not through a result, so it has to
    // be tested here.
    if (error_) return nullptr;
    if (j.contains("persistent")) {
      if (!j["persistent"].is_boolean())
        return Err(Where() + "/persistent", "expected true or false");
      if (j["persistent"].get<bool>()) {
        if (parent)
          return Err(Where() + "/persistent", "only a root object can be kept across scene loads");
        engine_.KeepAcrossSceneLoads(o);
      }
    }
    if (j.contains("components")) {
      const json& cs = j["components"];
      if (!cs.is_array()) return Err(Where() + "/components", "expected a list");
      for (size_t i = 0; i < cs.size() && !error_; ++i) {
        std::string cw = Where() + "/components/" + std::to_string(i);
        const json& c = cs[i];
        if (!c.is_object() || !c.contains("type") || !c["type"].is_string())
          return Err(cw + "/type", "expected a component type name");
        const ComponentType* t = ComponentRegistry::Instance().Find(c["type"].get<std::string>());
        if (!t)
          return Err(cw + "/type",
                     "unknown component type \"" + c["type"].get<std::string>() + "\"");
        // The component is attached first and then filled in place, since the references queued by
        // reflect point into its fields.
        Component* comp = o->AddComponentInstance(t->create());
        Reader cr(&c, cw, deferred_, error_);
        t->reflect(*comp, cr);
        cr.CheckUnknown({"type"});
      }
    }
    if (j.contains("active")) {
      if (!j["active"].is_boolean()) return Err(Where() + "/active", "expected true or false");
      o->SetActive(j["active"].get<bool>());
    }
    if (j.contains("children")) {
      const json& ch = j["children"];
      if (!ch.is_array()) return Err(Where() + "/children", "expected a list");
      for (size_t i = 0; i < ch.size() && !error_; ++i)
        Build(ch[i], "/children/" + std::to_string(i), o, path);
    }
    // The results of the child builds are not looked at above, so an error inside a child turns
    // into null here.
    return error_ ? nullptr : o;
  }

  // Returns null so that callers can record the error and leave in one statement.
  SceneObject* Err(const std::string& where, const std::string& what) {
    if (!error_) error_ = LoadError{where, what};
    return nullptr;
  }
  Engine& engine_;
  std::vector<Deferred>& deferred_;
  std::optional<LoadError>& error_;
  std::map<std::string, SceneObject*>& paths_;
  std::vector<std::string> segments_;  // the JSON path of the object being built, by steps
};

// The documents of the last few scene texts that passed the depth check and parsed: a game
// goes back and forth between the same scenes (the menu, the level), and loading the same
// text again builds from the document already parsed. Keyed by the whole text, so a changed
// file is parsed afresh. Only texts up to kMaxBytes are kept (the shipped scenes are far
// smaller; a generated scene of thousands of props is loaded once and not held). Scene loads
// may run on any thread: the list is locked.
class ParsedScenes {
 public:
  static constexpr size_t kKept = 4;
  static constexpr size_t kMaxBytes = 1u << 20;
  std::shared_ptr<const json> Find(const std::string& text) {
    if (text.size() > kMaxBytes) return nullptr;
    std::lock_guard lock(mutex_);
    for (auto it = kept_.begin(); it != kept_.end(); ++it)
      if (it->text == text) {
        // Moved out before the erase and put back in front, which keeps the list ordered by last
        // use. The returned pointer shares ownership, so a document dropped from the list stays
        // valid for a load still using it.
        Entry e = std::move(*it);
        kept_.erase(it);
        kept_.push_front(std::move(e));  // the most recent first
        return kept_.front().doc;
      }
    return nullptr;
  }
  void Keep(const std::string& text, std::shared_ptr<const json> doc) {
    if (text.size() > kMaxBytes) return;
    std::lock_guard lock(mutex_);
    kept_.push_front({text, std::move(doc)});
    // The entry at the back is the one unused for longest; a fifth text pushes it out.
    if (kept_.size() > kKept) kept_.pop_back();
  }

 private:
  struct Entry {
    std::string text;
    std::shared_ptr<const json> doc;
  };
  std::mutex mutex_;
  std::deque<Entry> kept_;
};

ParsedScenes& Parsed() {
  static ParsedScenes* parsed = new ParsedScenes;  // outlives every static scene load
  return *parsed;
}

}  // namespace

// The returns before BeginBatch need no cleanup, because no object has been created by then. From
// BeginBatch on, errors must go through the common exit at the end, which restores the scene id
// and aborts the batch.
SceneLoadResult SceneLoader::LoadText(Engine& engine, const std::string& text,
                                      const std::string& label, int sceneId) {
  SceneLoadResult result;
  std::shared_ptr<const json> parsed = Parsed().Find(text);
  if (!parsed) {
    // Nesting first: objects are built recursively, one call per level of children.
    std::string deep;
    if (!CheckJsonDepth(text, kMaxJsonDepth, deep)) {
      result.error = label + ": " + JsonDepthError(deep, kMaxJsonDepth);
      return result;
    }
    // The last argument turns off exceptions: bad JSON gives a discarded value, which is tested
    // next.
    auto fresh = std::make_shared<json>(json::parse(text, nullptr, false));
    if (fresh->is_discarded()) {
      result.error = label + ": not valid JSON";
      return result;
    }
    parsed = std::move(fresh);
    Parsed().Keep(text, parsed);
  }
  const json& doc = *parsed;
  if (!doc.is_object()) {
    result.error = label + ": /: expected an object with \"objects\"";
    return result;
  }
  for (auto& [k, v] : doc.items())
    if (k != "name" && k != "layers" && k != "objects") {
      result.error = label + ": /" + k + ": unknown field";
      return result;
    }
  // The fallback name is the label without folder and extension, so "scenes/level1.json" gives
  // "level1".
  result.name = std::filesystem::path(label).stem().string();
  if (doc.contains("name")) {
    if (!doc["name"].is_string()) {
      result.error = label + ": /name: expected a text";
      return result;
    }
    result.name = doc["name"].get<std::string>();
  }
  if (doc.contains("layers")) {
    const json& ls = doc["layers"];
    if (!ls.is_object()) {
      result.error = label + ": /layers: expected {\"8\": \"Name\"}";
      return result;
    }
    // Layer names are registered before the objects are built, because an object may give its
    // layer by name.
    for (auto& [k, v] : ls.items()) {
      int index = -1;
      try {
        size_t used = 0;
        index = std::stoi(k, &used);
        // stoi stops at the first character it cannot use. For "8a" it returns 8 with used = 1,
        // which differs from the length 2, so the key is refused.
        if (used != k.size()) index = -1;
      } catch (...) {
        index = -1;
      }
      if (index < 0 || index > 31 || !v.is_string()) {
        result.error = label + ": /layers/" + k + ": expected a layer index 0..31 and a name";
        return result;
      }
      engine.SetLayerName(index, v.get<std::string>());
    }
  }
  if (!doc.contains("objects") || !doc["objects"].is_array()) {
    result.error = label + ": /objects: expected a list of objects";
    return result;
  }
  std::vector<Deferred> deferred;
  std::optional<LoadError> error;
  std::map<std::string, SceneObject*> paths;
  int previous = engine.CurrentSceneId();
  // The new id must be active before the first object is created: the cleanup below finds the
  // scene's objects by it.
  engine.SetActiveSceneId(sceneId);
  engine.BeginBatch();
  Builder builder(engine, deferred, error, paths);
  const json& objs = doc["objects"];
  for (size_t i = 0; i < objs.size() && !error; ++i) {
    SceneObject* o = builder.Build(objs[i], "/objects/" + std::to_string(i), nullptr, "");
    if (o) result.roots.push_back(o);
  }
  // Runs after the whole tree is built, so a reference may point forward, backward or to its own
  // object. Paths are looked up among this scene's objects, not among those already in the engine.
  for (size_t i = 0; i < deferred.size() && !error; ++i) {
    auto it = paths.find(deferred[i].path);
    if (it == paths.end()) {
      error = LoadError{deferred[i].where, "no object at path \"" + deferred[i].path + "\""};
      break;
    }
    std::string msg;
    if (!deferred[i].resolve(it->second, msg)) error = LoadError{deferred[i].where, msg};
  }
  // Put back on success too; the caller decides when the new scene becomes the active one.
  engine.SetActiveSceneId(previous);
  if (error) {
    // Nothing of the scene stays: remove what was built without running any hook.
    std::vector<SceneObject*> roots;
    for (SceneObject* o : engine.Objects())
      if (!o->Parent() && o->SceneId() == sceneId && !o->IsDestroying()) roots.push_back(o);
    engine.DestroyObjectsNow(roots, false);
    engine.AbortBatch();
    result.roots.clear();
    result.error = label + ": " + error->where + ": " + error->what;
    return result;
  }
  result.ok = true;
  return result;
}

// The path doubles as the label, so it starts the error messages of LoadText and supplies the
// fallback scene name.
SceneLoadResult SceneLoader::LoadFile(Engine& engine, const std::string& path, int sceneId) {
  std::string text, error;
  if (!ReadFileCapped(path, kMaxSceneBytes, text, error)) {
    SceneLoadResult r;
    r.error = error;
    return r;
  }
  return LoadText(engine, text, path, sceneId);
}

}  // namespace engine
