// Limits on outside input, shared by every reader of files the player, the operator or a
// server can hand the game (settings, scenes, prefs, scripts, remote payloads and caches):
// a file reader that refuses a file over its size cap while reading (a huge file or the zero
// device is never read whole), and a nesting check that refuses JSON deeper than a limit
// before any recursive code sees it, naming the JSON path where the limit was passed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace engine {

// Nesting of JSON objects and arrays the game's readers accept; the shipped files stay far
// below (a scene's children nest two levels per object).
constexpr int kMaxJsonDepth = 64;

// Reads the whole file into `out` when it holds at most `maxBytes`. False with `error`
// ("PATH: cannot be read: REASON", "PATH: larger than 1 MiB") otherwise; at most
// maxBytes + 1 bytes are ever read.
bool ReadFileCapped(const std::string& path, size_t maxBytes, std::string& out, std::string& error);

// "1 MiB", "64 KiB", "1000 bytes": a size cap as error texts give it.
std::string SizeText(size_t bytes);

// Checks the nesting of a JSON text in one pass, in memory linear in the depth. True when no
// object or array lies deeper than `maxDepth`; otherwise false and `where` is the JSON path of
// the first one too deep ("/game/x/0/0"). Text that is not JSON is left for the parser to refuse.
bool CheckJsonDepth(std::string_view text, int maxDepth, std::string& where);

// The depth error as the readers word it: "/game/x/0/0: nested deeper than 64 levels".
std::string JsonDepthError(const std::string& where, int maxDepth);

}  // namespace engine
