// The argument readers every session-script command shares: numbers, whole counts, the rest of
// the words as one text, the full-screen ad on screen of one ad network, and a service call's
// answer turned into the command's error.
#pragma once

#include <string>
#include <vector>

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
// The ad stage when the full-screen ad on it is `network`'s ("admob", "max"); otherwise null
// with "no ad stage is running" or "no LABEL full-screen ad is on screen".
services::AdStage* FullScreenOf(engine::Engine& engine, const std::string& network,
                                const std::string& label, std::string& error);
// True for a success; otherwise the status's error becomes the command's.
bool Succeeded(const services::Status& status, std::string& error);

}  // namespace qa::args
