/*
 * Checks a payload text and reduces it to one flat object of key values for a given device.
 * CheckPayload has to run first: EvaluatePayload reads names, expressions and values without
 * testing their types again. For a template, each condition's expression is split by Tokenise and
 * read by ConditionReader against the DeviceContext, and the order of the condition list then
 * decides which conditional value a parameter takes. A condition that cannot be read counts as
 * false and leaves a diagnostic. A payload without a "parameters" key passes through unchanged.
 */
#include "platform/services/remoteconfig/RemoteTemplate.h"

#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <set>

namespace services::remoteconfig {

using nlohmann::json;

// Hashes seed, '.' and install id into a percentage, so one install gets the same answer for a
// seed at every call, while another seed shuffles the installs anew. A change to any step here
// moves installs in or out of running percentage conditions.
double InstallPercent(const std::string& seed, const std::string& installId) {
  uint64_t h = 1469598103934665603ULL;  // FNV-1a offset basis
  auto mix = [&h](unsigned char c) {
    h ^= c;
    h *= 1099511628211ULL;  // FNV prime
  };
  for (unsigned char c : seed) mix(c);
  // The separator keeps the pairs "ab" + "c" and "a" + "bc" from hashing the same bytes.
  mix('.');
  for (unsigned char c : installId) mix(c);
  // splitmix64's finaliser spreads FNV's weak low bits over the whole word.
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9ULL;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebULL;
  h ^= h >> 31;
  // The remainder 0 to 99999999 plus 1 gives 0.000001 to 100: a remainder of 24999999 becomes
  // exactly 25. Since 0 cannot occur, "percent <= 0" holds for no install and "percent <= 100" for
  // every one.
  return static_cast<double>(h % 100000000ULL + 1) / 1e6;
}

namespace {

// Splits "1.10.0" into 1, 10 and 0. Each part needs at least one digit, so an empty text, "1.",
// ".1", "1..2" and "1.0-beta" give nullopt.
std::optional<std::vector<uint64_t>> VersionParts(const std::string& text) {
  std::vector<uint64_t> parts;
  uint64_t part = 0;
  int digits = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      // Eighteen digits stay below 10^18, which fits in uint64_t, so the sum below cannot
      // overflow.
      if (++digits > 18) return std::nullopt;
      part = part * 10 + static_cast<uint64_t>(c - '0');
    } else if (c == '.' && digits > 0) {
      parts.push_back(part);
      part = 0;
      digits = 0;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0) return std::nullopt;
  parts.push_back(part);
  return parts;
}

}  // namespace

// Compares part by part as numbers, giving -1, 0 or 1: "1.10" is above "1.9", and "1.2" equals
// "1.2.0" because missing parts count as 0. The result is nullopt, not 0, when either text is no
// dotted version.
std::optional<int> CompareVersions(const std::string& a, const std::string& b) {
  auto pa = VersionParts(a), pb = VersionParts(b);
  if (!pa || !pb) return std::nullopt;
  size_t n = std::max(pa->size(), pb->size());
  for (size_t i = 0; i < n; ++i) {
    uint64_t x = i < pa->size() ? (*pa)[i] : 0, y = i < pb->size() ? (*pb)[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// ---- The condition language ----

namespace {

// The kind keeps a quoted 'in' (Text, stored without its quotes) apart from the word in (Name),
// although both hold the same characters.
struct Token {
  enum Kind { Name, Text, Number, Op, End } kind = End;
  std::string text;
};

// Splits an expression into names (letters, digits, '_' and '.'), quoted texts, numbers and
// operators. False on a character that belongs to none.
bool Tokenise(const std::string& s, std::vector<Token>& out, std::string& error) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (std::isspace(c)) {
      ++i;
    } else if (std::isalpha(c) || c == '_') {
      // Dots stay inside a name, so app.version arrives as one token and Term can compare it
      // whole.
      size_t j = i;
      while (j < s.size() &&
             (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_' || s[j] == '.'))
        ++j;
      out.push_back({Token::Name, s.substr(i, j - i)});
      i = j;
    } else if (std::isdigit(c) || (c == '-' && i + 1 < s.size() &&
                                   std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      // A text such as 1.2.3 is taken as one number token here; ParseNumber refuses it later.
      size_t j = i + 1;
      while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == '.')) ++j;
      out.push_back({Token::Number, s.substr(i, j - i)});
      i = j;
    } else if (c == '\'' || c == '"') {
      // There are no escapes: the text ends at the next quote of the same kind, and the other kind
      // may stand inside, as in "it's".
      size_t j = s.find(static_cast<char>(c), i + 1);
      if (j == std::string::npos) {
        error = "a text is not closed";
        return false;
      }
      out.push_back({Token::Text, s.substr(i + 1, j - i - 1)});
      i = j + 1;
    } else {
      // Two-character operators come before their one-character prefixes; with ">" tried first,
      // ">=" would be split and its "=" rejected as an unexpected character.
      static const char* kOps[] = {"&&", "==", "!=", ">=", "<=", ">", "<", "[", "]", "(", ")", ","};
      bool found = false;
      for (const char* op : kOps) {
        size_t n = std::char_traits<char>::length(op);
        if (s.compare(i, n, op) == 0) {
          out.push_back({Token::Op, op});
          i += n;
          found = true;
          break;
        }
      }
      if (!found) {
        error = std::string("unexpected character '") + s[i] + "'";
        return false;
      }
    }
  }
  // ConditionReader relies on this last token to stop reading without testing for the end of the
  // vector.
  out.push_back({Token::End, ""});
  return true;
}

// True when both texts are equal ignoring case, compared byte by byte; neither text is changed.
bool Lower(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The whole text has to be one finite number: "1.2.3" leaves ".3" unread and "1e999" overflows to
// infinity, so both give nullopt.
std::optional<double> ParseNumber(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  double d = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(d)) return std::nullopt;
  return d;
}

// Only the sign of `order` matters, so versions and percentages share this. The last return takes
// whatever operator is left as "<=", which holds because callers test the token with IsComparison
// first; a new operator has to be added to both.
bool Compare(int order, const std::string& op) {
  if (op == "==") return order == 0;
  if (op == "!=") return order != 0;
  if (op == ">") return order > 0;
  if (op == ">=") return order >= 0;
  if (op == "<") return order < 0;
  return order <= 0;  // "<="
}

bool IsComparison(const Token& t) {
  return t.kind == Token::Op && (t.text == "==" || t.text == "!=" || t.text == ">" ||
                                 t.text == ">=" || t.text == "<" || t.text == "<=");
}

// A recursive-descent reader of `term ('&&' term)*`; every term is evaluated as it is read.
class ConditionReader {
 public:
  // The device and the error text are held by reference and must outlive the reader. The tokens
  // must end with an End token, as Tokenise leaves them.
  ConditionReader(std::vector<Token> tokens, const DeviceContext& device, std::string& error)
      : t_(std::move(tokens)), device_(device), error_(error) {}

  // A false term does not stop the reading, so a mistake further on is still reported: "false &&
  // foo" gives nullopt with a reason, not false.
  std::optional<bool> All() {
    bool value = true;
    for (;;) {
      auto term = Term();
      if (!term) return std::nullopt;
      value = value && *term;
      if (Peek().kind == Token::End) return value;
      if (!Accept("&&")) return Fail("expected && or the end");
    }
  }

 private:
  const Token& Peek() const { return t_[i_]; }
  // Stays on the last token instead of stepping past it, which keeps Peek in range. Accept may
  // advance freely because it only steps over an Op, and the last token is an End.
  const Token& Next() { return t_[i_ < t_.size() - 1 ? i_++ : i_]; }
  bool Accept(const char* op) {
    if (Peek().kind == Token::Op && Peek().text == op) {
      ++i_;
      return true;
    }
    return false;
  }
  // Keeps the first reason, so an outer failure does not overwrite a more exact inner one. The
  // returned nullopt converts to the optional result of whichever method fails.
  std::nullopt_t Fail(const std::string& what) {
    if (error_.empty()) error_ = what;
    return std::nullopt;
  }
  std::optional<std::string> Text() {
    if (Peek().kind != Token::Text) return std::nullopt;
    return Next().text;
  }

  // A text subject compared with ==, != or `in [...]` (ignoring case unless `exactCase`).
  std::optional<bool> TextTest(const std::string& subject, const std::string& what,
                               bool exactCase) {
    auto same = [exactCase](const std::string& a, const std::string& b) {
      return exactCase ? a == b : Lower(a, b);
    };
    if (Peek().kind == Token::Name && Peek().text == "in") {
      Next();
      if (!Accept("[")) return Fail(what + " in: expected [");
      bool found = false;
      // At least one text is required, so "in []" fails. After a match the rest of the list is
      // still read, both to check it and to leave the position behind the "]".
      for (;;) {
        auto item = Text();
        if (!item) return Fail(what + " in: expected a quoted text");
        found = found || same(subject, *item);
        if (Accept("]")) break;
        if (!Accept(",")) return Fail(what + " in: expected , or ]");
      }
      return found;
    }
    if (Peek().kind == Token::Op && (Peek().text == "==" || Peek().text == "!=")) {
      // For != `equal` is false, so the comparison below yields true just when the texts differ.
      bool equal = Next().text == "==";
      auto value = Text();
      if (!value) return Fail(what + ": expected a quoted text");
      return same(subject, *value) == equal;
    }
    return Fail(what + ": expected ==, != or in");
  }

  // Called once the word percent has been consumed. Conditions without a seed all see the same
  // percentage for an install, so their ranges can divide the installs into separate groups;
  // different seeds give separate draws.
  std::optional<bool> Percent() {
    std::string seed;
    if (Accept("(")) {
      auto s = Text();
      if (!s || !Accept(")")) return Fail("percent: expected ('SEED')");
      seed = *s;
    }
    double p = InstallPercent(seed, device_.installId);
    if (Peek().kind == Token::Name && Peek().text == "between") {
      Next();
      auto low = Peek().kind == Token::Number ? ParseNumber(Next().text) : std::nullopt;
      if (!low || !(Peek().kind == Token::Name && Peek().text == "and"))
        return Fail("percent between: expected A and B");
      Next();
      auto high = Peek().kind == Token::Number ? ParseNumber(Next().text) : std::nullopt;
      if (!high) return Fail("percent between: expected A and B");
      if (*low < 0 || *high > 100 || *low > *high)
        return Fail("percent between: expected 0 <= A <= B <= 100");
      // The lower bound is excluded and the upper one included, so neighbouring ranges do not
      // overlap: 10 falls in "between 0 and 10" but not in "between 10 and 20". As the percentage
      // is above 0, "between 0 and 100" covers every install.
      return p > *low && p <= *high;
    }
    if (IsComparison(Peek())) {
      std::string op = Next().text;
      auto bound = Peek().kind == Token::Number ? ParseNumber(Next().text) : std::nullopt;
      if (!bound || *bound < 0 || *bound > 100)
        return Fail("percent: expected a number from 0 to 100");
      return Compare(p < *bound ? -1 : (p > *bound ? 1 : 0), op);
    }
    return Fail("percent: expected between or a comparison");
  }

  std::optional<bool> Term() {
    // This reference stays valid while later tokens are read, because Next moves the index and
    // does not change the vector.
    const Token& t = Next();
    if (t.kind != Token::Name) return Fail("expected a condition");
    const std::string& name = t.text;
    if (name == "true") return true;
    if (name == "false") return false;
    if (name == "app.version") {
      if (!IsComparison(Peek())) return Fail("app.version: expected a comparison");
      std::string op = Next().text;
      auto text = Text();
      if (!text) return Fail("app.version: expected a quoted version");
      // Comparing the text with itself only tests that it can be read, so that the message can
      // tell a bad version in the expression from a bad application version.
      if (!CompareVersions(*text, *text))
        return Fail("app.version: \"" + *text + "\" is not a dotted version");
      auto order = CompareVersions(device_.appVersion, *text);
      if (!order)
        return Fail("the application version \"" + device_.appVersion +
                    "\" is not a dotted version");
      return Compare(*order, op);
    }
    // The three device texts ignore case, so 'de' matches "DE"; user properties below are compared
    // exactly.
    if (name == "device.os") return TextTest(device_.os, name, false);
    if (name == "device.language") return TextTest(device_.language, name, false);
    if (name == "device.country") return TextTest(device_.country, name, false);
    if (name == "app.userProperty") {
      if (!Accept("[")) return Fail("app.userProperty: expected ['NAME']");
      auto key = Text();
      if (!key || !Accept("]")) return Fail("app.userProperty: expected ['NAME']");
      auto it = device_.userProperties.find(*key);
      // An unset property matches no value: == is false, != is true.
      return TextTest(it == device_.userProperties.end() ? std::string("\x01unset") : it->second,
                      name, true);
    }
    if (name == "percent") return Percent();
    return Fail("unknown \"" + name + "\"");
  }

  std::vector<Token> t_;
  size_t i_ = 0;
  const DeviceContext& device_;
  std::string& error_;
};

}  // namespace

std::optional<bool> EvaluateCondition(const std::string& expression, const DeviceContext& device,
                                      std::string& diagnostic) {
  // Fail keeps a message that is already there, so text left from an earlier call would hide the
  // new reason.
  diagnostic.clear();
  std::vector<Token> tokens;
  if (!Tokenise(expression, tokens, diagnostic)) return std::nullopt;
  std::optional<bool> value = ConditionReader(std::move(tokens), device, diagnostic).All();
  if (!value && diagnostic.empty()) diagnostic = "not understood";
  return value;
}

// ---- Checking payloads ----

namespace {

constexpr int kMaxDepth = 64;  // nesting limit of a payload; the template form needs 5

// The root counts as level 1 and plain values count too, so {"a":{"b":1}} has depth 3. Beyond the
// limit the walk stops at the first node found, so such a result only says "too deep" and is not
// the full depth.
int Depth(const json& j) {
  // Iterative: a hostile payload must not recurse once per level.
  int deepest = 0;
  std::vector<std::pair<const json*, int>> stack{{&j, 1}};
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    deepest = std::max(deepest, depth);
    if (depth > kMaxDepth) return depth;
    if (node->is_structured())
      for (const json& child : *node) stack.push_back({&child, depth + 1});
  }
  return deepest;
}

// Returns false so that a check can report and leave in one statement. Paths start with a dot
// because the root's path is empty, giving for example "template .parameters: expected an object".
bool Fail(std::string& error, const std::string& path, const std::string& what) {
  error = "template " + path + ": " + what;
  return false;
}

// `j` must already be known to be an object, since the iterator's key() throws for a list. One
// unknown key rejects the whole payload, so a misspelt name is reported instead of ignored.
bool OnlyKeys(const json& j, const std::string& path, std::initializer_list<const char*> keys,
              std::string& error) {
  for (auto it = j.begin(); it != j.end(); ++it) {
    bool known = false;
    for (const char* k : keys) known = known || it.key() == k;
    if (!known) return Fail(error, path + "." + it.key(), "unknown key");
  }
  return true;
}

// A value text read as its type: BOOLEAN "true"/"false", NUMBER a finite decimal number,
// STRING any text.
std::optional<json> TypedValue(const std::string& text, const std::string& type) {
  if (type == "STRING") return json(text);
  if (type == "BOOLEAN") {
    if (text == "true") return json(true);
    if (text == "false") return json(false);
    return std::nullopt;
  }
  auto d = ParseNumber(text);
  if (!d) return std::nullopt;
  // Below 9e15, which is under 2^53, a double holds every whole number exactly, so the conversion
  // to int64_t loses nothing. The spelling decides as well: "5" becomes an integer, while "5.0"
  // and "5e0" stay floating point.
  if (*d == std::floor(*d) && std::fabs(*d) < 9e15 &&
      text.find_first_of(".eE") == std::string::npos)
    return json(static_cast<int64_t>(*d));
  return json(*d);
}

// Accepts either {"useInAppDefault": true} or {"value": "..."}, not both together. The value is a
// text for every type: with NUMBER, {"value": "5"} passes and {"value": 5} is refused.
bool CheckValue(const json& v, const std::string& path, const std::string& type,
                std::string& error) {
  if (!v.is_object()) return Fail(error, path, "expected an object");
  if (v.contains("useInAppDefault")) {
    if (!OnlyKeys(v, path, {"useInAppDefault"}, error)) return false;
    if (v["useInAppDefault"] != true)
      return Fail(error, path + ".useInAppDefault", "expected true");
    return true;
  }
  if (!OnlyKeys(v, path, {"value"}, error)) return false;
  if (!v.contains("value") || !v["value"].is_string())
    return Fail(error, path + ".value", "expected a text");
  if (!TypedValue(v["value"].get<std::string>(), type))
    return Fail(error, path + ".value",
                "\"" + v["value"].get<std::string>() + "\" is not a " + type);
  return true;
}

// Serves the top-level parameters and those of each group. `conditions` holds the names already
// collected from the condition list.
bool CheckParameters(const json& params, const std::string& path,
                     const std::set<std::string>& conditions, std::string& error) {
  if (!params.is_object()) return Fail(error, path, "expected an object");
  for (auto it = params.begin(); it != params.end(); ++it) {
    const std::string p = path + "." + it.key();
    const json& param = it.value();
    if (!param.is_object()) return Fail(error, p, "expected an object");
    if (!OnlyKeys(param, p, {"defaultValue", "conditionalValues", "valueType", "description"},
                  error))
      return false;
    // EvaluatePayload assumes the same type when valueType is absent; the two must agree, or a
    // value would be checked as one type and read as another.
    std::string type = "STRING";
    if (param.contains("valueType")) {
      if (!param["valueType"].is_string()) return Fail(error, p + ".valueType", "expected a text");
      type = param["valueType"].get<std::string>();
      if (type != "BOOLEAN" && type != "NUMBER" && type != "STRING")
        return Fail(error, p + ".valueType", "expected BOOLEAN, NUMBER or STRING");
    }
    if (param.contains("description") && !param["description"].is_string())
      return Fail(error, p + ".description", "expected a text");
    if (param.contains("defaultValue") &&
        !CheckValue(param["defaultValue"], p + ".defaultValue", type, error))
      return false;
    if (param.contains("conditionalValues")) {
      const json& cv = param["conditionalValues"];
      if (!cv.is_object()) return Fail(error, p + ".conditionalValues", "expected an object");
      for (auto c = cv.begin(); c != cv.end(); ++c) {
        const std::string cp = p + ".conditionalValues." + c.key();
        // EvaluatePayload looks values up by the listed conditions, so a value under an unlisted
        // name could not be chosen.
        if (!conditions.count(c.key())) return Fail(error, cp, "names no listed condition");
        if (!CheckValue(c.value(), cp, type, error)) return false;
      }
    }
  }
  return true;
}

// Conditions are checked first because they fill `names`, which the parameter checks need.
bool CheckTemplate(const json& t, std::string& error) {
  if (!OnlyKeys(t, "", {"conditions", "parameters", "parameterGroups", "version", "etag"}, error))
    return false;
  std::set<std::string> names;
  if (t.contains("conditions")) {
    const json& list = t["conditions"];
    if (!list.is_array()) return Fail(error, ".conditions", "expected a list");
    for (size_t i = 0; i < list.size(); ++i) {
      const std::string p = ".conditions[" + std::to_string(i) + "]";
      const json& c = list[i];
      if (!c.is_object()) return Fail(error, p, "expected an object");
      if (!OnlyKeys(c, p, {"name", "expression", "tagColor"}, error)) return false;
      if (!c.contains("name") || !c["name"].is_string() || c["name"].get<std::string>().empty())
        return Fail(error, p + ".name", "expected a non-empty text");
      if (!c.contains("expression") || !c["expression"].is_string())
        return Fail(error, p + ".expression", "expected a text");
      if (c.contains("tagColor") && !c["tagColor"].is_string())
        return Fail(error, p + ".tagColor", "expected a text");
      // Conditional values refer to a condition by its name alone, so a name may stand for one
      // expression only.
      if (!names.insert(c["name"].get<std::string>()).second)
        return Fail(error, p + ".name", "\"" + c["name"].get<std::string>() + "\" is listed twice");
    }
  }
  // Indexing a const object needs the key to be present; CheckPayload makes sure of it by calling
  // this only when IsTemplate holds.
  if (!CheckParameters(t["parameters"], ".parameters", names, error)) return false;
  if (t.contains("parameterGroups")) {
    const json& groups = t["parameterGroups"];
    if (!groups.is_object()) return Fail(error, ".parameterGroups", "expected an object");
    for (auto g = groups.begin(); g != groups.end(); ++g) {
      const std::string gp = ".parameterGroups." + g.key();
      if (!g.value().is_object()) return Fail(error, gp, "expected an object");
      if (!OnlyKeys(g.value(), gp, {"parameters", "description"}, error)) return false;
      if (g.value().contains("parameters") &&
          !CheckParameters(g.value()["parameters"], gp + ".parameters", names, error))
        return false;
    }
  }
  if (t.contains("version")) {
    const json& v = t["version"];
    if (!v.is_object()) return Fail(error, ".version", "expected an object");
    if (v.contains("versionNumber") && !v["versionNumber"].is_string())
      return Fail(error, ".version.versionNumber", "expected a text");
  }
  if (t.contains("etag") && !t["etag"].is_string()) return Fail(error, ".etag", "expected a text");
  return true;
}

}  // namespace

// The "parameters" key alone decides, so a plain key/value payload cannot use that key for a
// setting: {"parameters": 5} is checked as a template and refused.
bool IsTemplate(const json& checked) {
  return checked.is_object() && checked.contains("parameters");
}

// The size is tested before parsing and the depth before the template checks, so each step works
// on input the earlier ones have bounded. `out` is written only on success.
bool CheckPayload(const std::string& text, int64_t maxBytes, json& out, std::string& error) {
  if (static_cast<int64_t>(text.size()) > maxBytes) {
    error = "payload larger than " + std::to_string(maxBytes) + " bytes";
    return false;
  }
  // The JSON reader stops at a NUL as if the text ended there: whatever follows would pass
  // unread, so a NUL anywhere makes the payload invalid.
  if (text.find('\0') != std::string::npos) {
    error = "payload is not valid JSON (it holds a NUL byte)";
    return false;
  }
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded()) {
    error = "payload is not valid JSON";
    return false;
  }
  if (!j.is_object()) {
    error = "payload is not a JSON object";
    return false;
  }
  if (Depth(j) > kMaxDepth) {
    error = "payload is nested deeper than " + std::to_string(kMaxDepth) + " levels";
    return false;
  }
  if (IsTemplate(j) && !CheckTemplate(j, error)) return false;
  out = std::move(j);
  return true;
}

// `checked` must come from CheckPayload, because get<std::string>() throws on a value of another
// type. `evaluation` is reset even for a plain payload, which is returned as it is.
json EvaluatePayload(const json& checked, const DeviceContext& device, Evaluation& evaluation) {
  evaluation = {};
  if (!IsTemplate(checked)) return checked;
  if (checked.contains("version") && checked["version"].contains("versionNumber"))
    evaluation.templateVersion = checked["version"]["versionNumber"].get<std::string>();
  // Every condition once, in list order.
  std::vector<std::pair<std::string, bool>> held;
  if (checked.contains("conditions")) {
    for (const json& c : checked["conditions"]) {
      const std::string name = c["name"].get<std::string>();
      std::string why;
      auto value = EvaluateCondition(c["expression"].get<std::string>(), device, why);
      if (!value) evaluation.diagnostics.push_back("condition \"" + name + "\" is false: " + why);
      // False conditions are kept too, and the position in `held` is the priority used when
      // choosing conditional values.
      held.push_back({name, value.value_or(false)});
      if (value.value_or(false)) evaluation.conditionsHeld.push_back(name);
    }
  }
  json values = json::object();
  auto apply = [&](const json& params) {
    for (auto it = params.begin(); it != params.end(); ++it) {
      const json& param = it.value();
      std::string type = param.value("valueType", std::string("STRING"));
      const json* chosen = param.contains("defaultValue") ? &param["defaultValue"] : nullptr;
      if (param.contains("conditionalValues")) {
        const json& cv = param["conditionalValues"];
        // The first true condition in list order wins, whatever the order inside
        // conditionalValues: with A listed before B, both true and both given a value, A's is
        // taken.
        for (const auto& [name, value] : held)
          if (value && cv.contains(name)) {
            chosen = &cv[name];
            break;
          }
      }
      // Leaving the key out lets a lookup fall back to the caller's default. A chosen
      // useInAppDefault does this even when the parameter has a defaultValue.
      if (!chosen || chosen->contains("useInAppDefault")) continue;
      if (auto v = TypedValue((*chosen)["value"].get<std::string>(), type)) values[it.key()] = *v;
    }
  };
  // Top-level parameters come first and the groups after them, so a key present in both ends up
  // with the group's value if that group yields one.
  apply(checked["parameters"]);
  if (checked.contains("parameterGroups"))
    for (const json& g : checked["parameterGroups"])
      if (g.contains("parameters")) apply(g["parameters"]);
  return values;
}

}  // namespace services::remoteconfig
