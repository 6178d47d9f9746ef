// The board's built-in resources (icons under ":/UI/..."). A static library's
// resources are only registered when something calls in, so every user calls
// initBoardResources() before its first lookup; later calls cost nothing.
#pragma once

void initBoardResources();
