// Session-script queries on the player's hands, for end-to-end scripts:
//   expect-hold NAME|none     fails unless the player holds the object NAME (none: nothing)
//   expect-target NAME|none   fails unless the crosshair's current target is NAME (none: nothing)
// Added to engine::CommandTable by RegisterGameplayComponents.
#pragma once

void RegisterGameplayScriptCommands();
