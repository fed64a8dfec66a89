// Registers this folder's component types with the engine's component registry, so that
// scene files can name them. Called once at start-up (app) and by tests.
#pragma once

void RegisterShellComponents();
