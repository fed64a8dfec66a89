// Session-script commands of the menu:
//   expect-screen NAME              the menu's shown (top) screen is the one registered as NAME
//   expect-selection CATEGORY INDEX the category ("mode" or "SELECTED_MODE") has INDEX chosen
//                                   ("none" for nothing) and only that item's highlight is on
#pragma once

void RegisterShellScriptCommands();
