/*
 * Builds the single process-wide command table on its first use.
 */
#include "qa/CommandTable.h"

namespace qa {

CommandTable& CommandTable::Instance() {
  static CommandTable table;
  return table;
}

}  // namespace qa
