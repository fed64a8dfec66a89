/*
 * Holds the one command table, built on first use.
 */
#include "platform/engine/Commands.h"

namespace engine {

CommandTable& CommandTable::Instance() {
  static CommandTable table;
  return table;
}

}  // namespace engine
