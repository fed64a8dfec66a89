// The argument readers every session-script command shares: numbers, whole counts, the rest of
// the words as one text, on/off words, the active object a command names and a component on it,
// a file named relative to the script's folder, the full-screen ad on screen of one ad network,
// and a service call's answer turned into the command's error.
#pragma once

#include <string>
#include <vector>

#include "platform/engine/SceneObject.h"

namespace engine {
class Engine;
}
namespace services {
class AdStage;
struct Status;
}  // namespace services

namespace qa::args {

// A finite decimal number, the whole word.
bool Number(const std::string& word, double& out);
// A whole number >= 0, the whole word (one that overflows a long is refused).
bool Count(const std::string& word, long& out);
// A whole number of 32 bits, negative ones too, the whole word; otherwise `error` reads
// "\"WORD\" is not a 32-bit whole number".
bool Int32(const std::string& word, int& out, std::string& error);
// The longest time a script may wait for, as the command line's --seconds: a larger number
// would overflow the frame count (`wait 1e300` ran no frames at all).
constexpr double kMaxSeconds = 1e7;
// A number of seconds, 0 to kMaxSeconds.
bool Seconds(const std::string& word, double& out);
// A number of 0 or more; otherwise `error` reads "\"WORD\" is not a number of 0 or more".
bool NonNegative(const std::string& word, double& out, std::string& error);
// The words from index `from` on joined by single blanks; `fallback` when there are none.
std::string Rest(const std::vector<std::string>& words, size_t from, const std::string& fallback);
// "on" or "off" into `on`; otherwise `error` reads "expected on or off, not \"WORD\"".
bool OnOff(const std::string& word, bool& on, std::string& error);
// Three numbers (words from..from+2) into x, y, z; otherwise `error` names the word.
bool Vector(const std::vector<std::string>& words, size_t from, float& x, float& y, float& z,
            std::string& error);
// The active object named `name`; otherwise null with "no active object named \"NAME\"".
engine::SceneObject* ActiveObject(engine::Engine& engine, const std::string& name,
                                  std::string& error);
// The component T on the active object `name`; otherwise null with an error naming what is
// missing ("\"NAME\" has no LABEL").
template <class T>
T* ComponentOn(engine::Engine& engine, const std::string& name, const std::string& label,
               std::string& error) {
  engine::SceneObject* o = ActiveObject(engine, name, error);
  if (!o) return nullptr;
  T* c = o->GetComponent<T>();
  if (!c) error = "\"" + name + "\" has no " + label;
  return c;
}
// A file a script names by a path relative to its folder (scripts are the operator's input,
// but what they name stays in their folder): `relative` must not be absolute, have a ".."
// part, or lead outside `folder` through a symbolic link, and must be a regular file. On
// success `resolved` is the file's real path.
bool FileInFolder(const std::string& folder, const std::string& relative, std::string& resolved,
                  std::string& error);
// The ad stage when the full-screen ad on it is `network`'s ("admob", "max"); otherwise null
// with "no ad stage is running" or "no LABEL full-screen ad is on screen".
services::AdStage* FullScreenOf(engine::Engine& engine, const std::string& network,
                                const std::string& label, std::string& error);
// True for a success; otherwise the status's error becomes the command's.
bool Succeeded(const services::Status& status, std::string& error);

}  // namespace qa::args
